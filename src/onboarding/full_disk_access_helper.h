#pragma once
// Whether Full Disk Access is in force, judged by trying to list protected
// folders of the user's Library, and the opener of its settings pane. Orvel
// never asks for the permission itself. On Linux neither folder normally
// exists, so the answer there is unknown.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvel::onboarding {

class FullDiskAccessHelper {
public:
    enum class Access { granted, denied, unknown };

    // true: the folder can be listed; false: it exists but cannot; none: nothing is there.
    // Both functions may be called from any thread.
    using Probe = std::function<std::optional<bool>(const std::string& path)>;
    // Opens a URL; answers whether it was opened.
    using Opener = std::function<bool(const std::string& url)>;

    static constexpr const char* settingsURL =
        "x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
    static constexpr const char* why =
        "macOS hides some folders, such as Finder iPhone backups, from apps by default. Full Disk Access lets Orvel "
        "read them so it can find and verify your backups. Orvel only reads. Nothing leaves this Mac, and there is no "
        "account or upload. You can turn it off again at any time in System Settings.";
    static constexpr const char* steps = "Open System Settings, go to Privacy & Security, then Full Disk Access. "
                                         "Switch Orvel on, then come back here.";

    FullDiskAccessHelper(std::vector<std::string> paths, Probe probe, Opener opener);

    // home + "/Library/Safari", then home + "/Library/Mail", joined as written.
    static std::vector<std::string> defaultPaths(const std::string& home);
    // None when nothing exists at the path; else whether its contents could be listed.
    static std::optional<bool> defaultProbe(const std::string& path);

    const std::vector<std::string>& paths() const { return paths_; }

    // Blocking: the first listable folder gives granted; otherwise a withheld
    // one gives denied, and none at all unknown.
    Access check() const;
    bool openSettings() const;

private:
    std::vector<std::string> paths_;
    Probe probe_;
    Opener opener_;
};

} // namespace orvel::onboarding
