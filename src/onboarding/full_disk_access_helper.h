#pragma once
// Whether Orvel may read the folders it looks into, judged by trying to list
// protected folders of the user's Library. Linux has no permission beyond the
// folders' own modes: neither folder exists there, so the answer is "not
// needed", and a folder that exists but cannot be listed is one the user's
// permissions keep out; it is shown in the file manager, never a settings pane.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel::onboarding {

class FullDiskAccessHelper {
public:
    enum class Access { granted, denied, notNeeded };

    // true: the folder can be listed; false: it exists but cannot; none: nothing is there.
    // Both functions may be called from any thread.
    using Probe = std::function<std::optional<bool>(const std::string& path)>;
    // Opens a URL; answers whether it was opened.
    using Opener = std::function<bool(const std::string& url)>;

    static constexpr const char* why =
        "Linux asks for no extra permission: Orvel reads what your user may read. Orvel only reads. Nothing leaves "
        "this computer, and there is no account or upload.";
    static constexpr const char* steps = "Your user may not read these folders. Their permissions decide who may "
                                         "read them; Show in Folder opens the folder that holds them.";

    FullDiskAccessHelper(std::vector<std::string> paths, Probe probe, Opener opener);

    // home + "/Library/Safari", then home + "/Library/Mail", joined as written.
    static std::vector<std::string> defaultPaths(const std::string& home);
    // None when nothing exists at the path; else whether its contents could be listed.
    static std::optional<bool> defaultProbe(const std::string& path);

    const std::vector<std::string>& paths() const { return paths_; }

    // Blocking: the first listable folder gives granted; otherwise a withheld
    // one gives denied, and none at all notNeeded.
    Access check() const;
    // Blocking: the folders that exist but could not be listed.
    std::vector<std::string> withheld() const;
    // Opens the folder holding the first withheld folder in the file manager;
    // false when none is withheld or nothing handled the URL.
    bool showWithheldFolder() const;

private:
    std::vector<std::string> paths_;
    Probe probe_;
    Opener opener_;
};

} // namespace orvel::onboarding
