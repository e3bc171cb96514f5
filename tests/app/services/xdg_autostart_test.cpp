/*
 * Checks how the login entry is written, read back and removed as a desktop file under the
 * temporary config folder. The status is worked out from the file's presence and content together
 * with the program path given to the service.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "app/services/xdg_autostart.h"
#include "support/temp_home.h"

using orvel::app::LaunchAtLoginStatus;
using orvel::app::XdgAutostartService;

TEST(XdgAutostart, ExecArgumentQuoting) {
    // A space or special character brings surrounding quotes, while a percent sign is just
    // doubled. Escaping happens twice, once for the quoted argument and once for the file's string
    // value: a dollar sign gets two backslashes before it, and one backslash becomes four.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/usr/bin/orvel", "/usr/bin/orvel"},           {"/opt/My Apps/orvel", "\"/opt/My Apps/orvel\""},
        {"/opt/a$b/orvel", "\"/opt/a\\\\$b/orvel\""},   {"/opt/100%/orvel", "/opt/100%%/orvel"},
        {"/opt/x\"y/orvel", "\"/opt/x\\\\\"y/orvel\""}, {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(XdgAutostartService::quoteExecArgument(path), expected);
}

TEST(XdgAutostart, RegisterWritesTheEntryUnregisterRemovesIt) {
    orvel::test::TempHome home;
    EXPECT_EQ(XdgAutostartService::defaultEntryPath(), home.configHome() + "/autostart/orvel.desktop");
    XdgAutostartService service(XdgAutostartService::defaultEntryPath(), "/opt/Orvel App/orvel");
    EXPECT_EQ(service.status(), LaunchAtLoginStatus::disabled);
    service.registerItem();
    EXPECT_EQ(service.status(), LaunchAtLoginStatus::enabled);
    EXPECT_NE(orvel::test::readFile(service.entryPath()).find("Exec=\"/opt/Orvel App/orvel\"\n"), std::string::npos);
    service.unregisterItem();
    service.unregisterItem(); // already gone
    EXPECT_EQ(service.status(), LaunchAtLoginStatus::disabled);

    // An entry that exists but is marked hidden counts as disabled. With an empty program path the
    // same file gives notFound instead.
    orvel::test::writeFile(service.entryPath(), "[Desktop Entry]\nExec=orvel\nHidden=true\n");
    EXPECT_EQ(service.status(), LaunchAtLoginStatus::disabled);
    EXPECT_EQ(XdgAutostartService(service.entryPath(), "").status(), LaunchAtLoginStatus::notFound);
}
