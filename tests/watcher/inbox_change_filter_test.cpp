/*
 * Checks which paths an inbox watcher should care about. A name test rejects temporary and partial
 * files, and a path test accepts only direct children of the watched roots that are not hidden,
 * protected or the vault. Roots are resolved when the filter is built, so different spellings of
 * one folder become a single root.
 */
#include "watcher/inbox_change_filter.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/temp_home.h"

namespace orvel::watcher {
namespace {

namespace fs = std::filesystem;

TEST(InboxChangeFilter, IgnoredNames) {
    // The last extension decides, in either case: archive.PART is ignored, while tmp-notes.txt
    // merely starts with such a word. The "~$" prefix needs both characters, so ~Report.docx
    // passes.
    const std::vector<std::pair<const char*, bool>> cases = {
        {"", true},
        {".DS_Store", true},
        {"~$Report.docx", true},
        {"movie.mp4.crdownload", true},
        {"archive.PART", true},
        {"notes.Tmp", true},
        {"x.download", true},
        {"x.partial", true},
        {"x.temp", true},
        {"x.opdownload", true},
        {"tmp-notes.txt", false},
        {"report.pdf", false},
        {"~Report.docx", false},
        {"no extension", false},
    };
    for (const auto& [name, ignored] : cases) EXPECT_EQ(InboxChangeFilter::isIgnoredName(name), ignored) << name;
}

TEST(InboxChangeFilter, AcceptsDirectChildrenOutsideProtectedPathsAndTheVault) {
    test::TempHome home;
    const std::string downloads = home.path("Downloads");
    fs::create_directories(downloads + "/Vault");
    fs::create_directories(downloads + "/Folder");
    fs::create_directories(home.path("Desktop"));
    fs::create_symlink(downloads, home.path("Inbox link"));

    // A root through a link, the same root again, and the root written with "..".
    const InboxChangeFilter filter({home.path("Inbox link"), downloads, home.path("Desktop/../Downloads")},
                                   {downloads + "/Private"}, downloads + "/Vault");
    // Three spellings of Downloads collapse into one root; otherwise the same folder would be
    // watched three times.
    ASSERT_EQ(filter.roots().size(), 1u);
    EXPECT_EQ(filter.roots()[0], fs::canonical(downloads).string());

    // Neither report.pdf nor Private is created on disk, so the answers depend on the path and not
    // on the entry existing. Desktop is refused because it appeared only as a step in
    // "Desktop/../Downloads", which resolves to Downloads.
    const std::vector<std::pair<std::string, bool>> cases = {
        {downloads + "/report.pdf", true},
        {downloads + "/Folder", true},
        {downloads + "/Folder/", true},
        {downloads + "/Folder/inside.pdf", false}, // two levels below the root
        {downloads + "/Folder/../report.pdf", true},
        {home.path("Inbox link") + "/report.pdf", true},
        {downloads + "/.hidden", false},
        {downloads + "/Private", false},
        {downloads + "/Vault", false},
        {downloads, false},
        {home.path("Desktop/report.pdf"), false},
    };
    for (const auto& [path, accepted] : cases) EXPECT_EQ(filter.accepts(path), accepted) << path;

    const InboxChangeFilter noVault({downloads}, {}, std::string());
    // The same folder was refused above, so that refusal came from the vault setting and not from
    // the folder's name.
    EXPECT_TRUE(noVault.accepts(downloads + "/Vault"));
}

TEST(InboxChangeFilter, FromSettingsTakesEnabledSourcesOnly) {
    core::OrganizerSettings settings;
    settings.sources = {{"/in/a", true}, {"/in/b", false}, {"/in/c", true}};
    settings.protectedPaths = {"/in/a/keep"};
    settings.vaultPath = "/vault";
    const InboxChangeFilter filter(settings);
    // The disabled /in/b drops out and the others keep their order. These folders need not exist
    // for the filter to list them.
    EXPECT_EQ(filter.roots(), (std::vector<std::string>{"/in/a", "/in/c"}));
    EXPECT_EQ(filter.protectedPaths(), settings.protectedPaths);
    EXPECT_EQ(filter.vaultPath(), settings.vaultPath);
}

} // namespace
} // namespace orvel::watcher
