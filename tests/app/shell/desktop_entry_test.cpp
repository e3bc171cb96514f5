/*
 * Compares the desktop entry built into the program with the one in the source tree, then runs the
 * system validator on that file and on the autostart entry derived from it. The autostart text is
 * first compared with the expected derivation, so a validator failure points at the content and
 * not at how it was written.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/services/xdg_autostart.h"
#include "app/shell/desktop_entry.h"
#include "platform/process_runner.h"
#include "support/temp_home.h"

namespace orvel::app {
namespace {

// Without the variable the path is relative to the current directory, so the tests then have to
// run from the source root.
std::string sourceFile(const char* relative) {
    const char* root = std::getenv("ORVEL_SOURCE_DIR");
    return std::string(root ? root : ".") + "/" + relative;
}

// The program's own copy is the installed file, byte for byte.
TEST(DesktopEntry, BuiltInEntryIsTheInstalledFileAndTheIconLoads) {
    const std::string installed = test::readFile(sourceFile("data/orvel.desktop"));
    EXPECT_EQ(DesktopEntry::text(), installed);
    // The leading newline ties each key to the start of a line. Keys that also end in a newline
    // must match their whole value; the others just have to be present.
    for (const char* key : {"\nName=Orvel\n", "\nGenericName=", "\nComment=", "\nExec=orvel\n", "\nIcon=orvel\n",
                            "\nCategories=", "\nStartupWMClass=orvel\n"})
        EXPECT_NE(installed.find(key), std::string::npos) << key;
    EXPECT_FALSE(DesktopEntry::icon().pixmap(48, 48).isNull());
}

// desktop-file-validate accepts the installed entry and the autostart entry
// written from it, whose only differences are Exec and the autostart key.
TEST(DesktopEntry, ValidatesAsInstalledAndAsTheAutostartEntry) {
    const char* tool = "/usr/bin/desktop-file-validate";
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "desktop-file-validate is not installed";
    test::TempHome home;
    // The path holds both a space and a percent sign, so quoting and percent doubling are
    // exercised together.
    XdgAutostartService service(XdgAutostartService::defaultEntryPath(), "/opt/Orvel App/100% orvel");
    service.registerItem();
    const std::string autostart = test::readFile(service.entryPath());
    EXPECT_EQ(autostart, DesktopEntry::withExec("\"/opt/Orvel App/100%% orvel\"", "X-GNOME-Autostart-enabled=true\n"));
    for (const std::string& file : {sourceFile("data/orvel.desktop"), service.entryPath()}) {
        platform::ProcessOptions options;
        options.argv = {tool, file};
        // The time limit keeps a hanging validator from blocking the test run.
        options.timeout = std::chrono::seconds(30);
        const platform::ProcessResult result = platform::runProcess(options);
        EXPECT_EQ(result.exitCode, 0) << file << "\n" << result.standardOutput << result.standardError;
    }
}

} // namespace
} // namespace orvel::app
