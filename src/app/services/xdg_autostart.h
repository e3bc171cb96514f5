#pragma once
// The program's login item on Linux: an XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/orvel.desktop) that starts this executable.
#include <string>
#include <string_view>

#include "app/services/launch_at_login.h"

namespace orvel::app {

class XdgAutostartService : public LaunchAtLoginService {
public:
    // Defaults: the running executable and the user's autostart folder.
    XdgAutostartService();
    XdgAutostartService(std::string entryPath, std::string executable);

    // enabled while the entry exists and is not hidden; notFound when the
    // executable cannot be named.
    LaunchAtLoginStatus status() const override;
    void registerItem() override;
    // Removing an entry that is not there succeeds.
    void unregisterItem() override;

    const std::string& entryPath() const { return entryPath_; }
    static std::string defaultEntryPath();
    // The installed desktop entry's text, starting this executable (quoted for
    // the Exec key).
    static std::string entryText(std::string_view executable);
    // One Exec argument quoted and escaped as desktop entries require.
    static std::string quoteExecArgument(std::string_view argument);

private:
    std::string entryPath_;
    std::string executable_;
};

} // namespace orvel::app
