#pragma once
// A temporary home for one test: HOME, XDG_DATA_HOME, XDG_CONFIG_HOME and every
// store variable point into a fresh folder, restored and removed afterwards.
// Nothing a test does may touch the real home, nor the Trash of a mounted volume.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/trash.h"

namespace orvel::test {

class TempHome {
public:
    TempHome();
    ~TempHome();
    TempHome(const TempHome&) = delete;
    TempHome& operator=(const TempHome&) = delete;

    const std::string& root() const { return root_; }
    std::string home() const { return root_ + "/home"; }
    std::string dataHome() const { return root_ + "/home/.local/share"; }
    std::string configHome() const { return root_ + "/home/.config"; }
    std::string supportFolder() const { return dataHome() + "/Orvel"; }
    // A path below the temporary home; folders on the way are not created.
    std::string path(const std::string& relative) const { return home() + "/" + relative; }

private:
    void setEnv(const std::string& name, const std::optional<std::string>& value);

    std::string root_;
    std::map<std::string, std::optional<std::string>> saved_;
    platform::detail::ScopedTrashVolumes noVolumes_{{}};
};

// Writes text to a file, creating parent folders. For fixtures only.
void writeFile(const std::string& path, const std::string& contents);
std::string readFile(const std::string& path);
// The names in a folder that a store set aside (".corrupt-" in them).
std::vector<std::string> asideFiles(const std::string& folder);

} // namespace orvel::test
