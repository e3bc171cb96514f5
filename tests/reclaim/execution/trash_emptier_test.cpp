#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/process_runner.h"
#include "platform/trash.h"
#include "reclaim/support/fake_home.h"
#include "reclaim/execution/trash_emptier.h"
#include "support/temp_home.h"

using namespace orvel::reclaim;
using orvel::platform::lexists;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

struct EmptierTest : ::testing::Test {
    TempHome temp;
    FakeHome home{temp};
    orvel::platform::Trash trash{std::vector<std::string>{}};
    std::string files = trash.homeFilesFolder();

    std::string trashed(const std::string& relative, int64_t bytes = 10) {
        home.file(relative, bytes);
        return trash.moveToTrash(home.path(relative)).trashedPath;
    }
};

TEST_F(EmptierTest, ListsByNameWithSizesAndIdentities) {
    TrashEmptier emptier;
    EXPECT_EQ(emptier.list(), TrashListing{});
    trashed("b.txt", 5000);
    trashed("A.txt");
    home.file("folder/inner", 9000);
    trash.moveToTrash(home.path("folder"));
    home.file(".local/share/Trash/files/.DS_Store");
    ASSERT_EQ(::symlink("/etc", (files + "/link").c_str()), 0);
    auto listing = emptier.list();
    std::vector<std::string> names;
    for (const auto& e : listing.entries) names.push_back(orvel::platform::lastComponent(e.path));
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", "folder", "link"}));
    EXPECT_TRUE(listing.entries[2].isDirectory);
    EXPECT_GE(listing.entries[2].bytes, 9000);
    EXPECT_EQ(listing.entries[3].bytes, 0);
    EXPECT_FALSE(listing.entries[3].isDirectory);
    EXPECT_FALSE(listing.entries[0].identity.empty());
    EXPECT_FALSE(listing.needsFullDiskAccess);
}

TEST_F(EmptierTest, RefusesAnythingOutsideTheTrash) {
    trashed("keep.txt");
    home.folder("outside");
    ASSERT_EQ(::symlink(home.path("outside").c_str(), (files + "/out").c_str()), 0);
    ASSERT_EQ(::symlink((files + "/keep.txt").c_str(), (files + "/in").c_str()), 0);
    // A sibling that only differs in letter case is another folder on Linux.
    home.file(".local/share/trash/files/x");
    TrashEmptier emptier;
    struct Case {
        std::string path;
        std::optional<std::string> reason;
    };
    const Case cases[] = {
        {"relative", "Not an absolute path"},
        {files + "/a/../keep.txt", "Path is not normalised"},
        {files + "//keep.txt", "Path is not normalised"},
        {files, "Outside your Trash"},
        {temp.path(".local/share/trash/files/x"), "Outside your Trash"},
        {files + "/out/x", "A folder on this path leads outside the Trash"},
        {files + "/gone", "No longer exists"},
        {files + "/out", "Symbolic link that points outside the Trash"},
        {files + "/in", std::nullopt},
        {files + "/keep.txt", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(emptier.refusal(c.path), c.reason) << c.path;
}

TEST_F(EmptierTest, EmptiesOnlyWhatWasListed) {
    trashed("one.txt", 4096);
    trashed("two.txt");
    trashed("three.txt");
    TrashEmptier emptier(std::make_shared<SystemPermanentDeleter>(), [] { return TimePoint{}; });
    auto listing = emptier.list();
    ASSERT_EQ(listing.entries.size(), 3u);
    // two.txt is put back and another two.txt trashed while the sheet is open.
    trash.putBack(files + "/two.txt", home.path("two.txt"));
    home.file("elsewhere/two.txt");
    ASSERT_EQ(trash.moveToTrash(home.path("elsewhere/two.txt")).trashedPath, files + "/two.txt");
    auto items = listing.entries;
    items.push_back(items[0]);
    items.push_back({files + "/../etc", 0, false, ""});
    auto receipt = emptier.empty(items);
    EXPECT_EQ(receipt.requested, 4);
    EXPECT_EQ(receipt.deletedCount, 2);
    EXPECT_GE(receipt.bytesFreed, 4096);
    ASSERT_EQ(receipt.failures.size(), 2u);
    EXPECT_EQ(receipt.failures[0], (TrashFailure{files + "/two.txt", "Changed since the list was made"}));
    EXPECT_EQ(receipt.failures[1].reason, "Path is not normalised");
    EXPECT_TRUE(lexists(files + "/two.txt"));
    EXPECT_FALSE(lexists(files + "/one.txt"));
    // Their info files go with them, so other Trash tools list only what is left.
    EXPECT_FALSE(lexists(temp.dataHome() + "/Trash/info/one.txt.trashinfo"));
    EXPECT_TRUE(receipt.summary().starts_with("Permanently deleted 2 of 4 item(s), freeing "));
    EXPECT_TRUE(receipt.summary().ends_with(". 2 could not be deleted.")) << receipt.summary();
}

TEST_F(EmptierTest, AgreesWithTrashCli) {
    if (!lexists("/usr/bin/trash-list")) GTEST_SKIP() << "trash-cli is not installed";
    auto run = [](std::vector<std::string> argv) {
        orvel::platform::ProcessOptions options;
        options.argv = std::move(argv);
        options.timeout = std::chrono::seconds(30);
        return orvel::platform::runProcess(options).standardOutput;
    };
    trashed("ours.txt");
    trashed("emptied.txt");
    home.file("theirs.txt");
    run({"/usr/bin/trash-put", home.path("theirs.txt")});
    TrashEmptier emptier;
    auto listing = emptier.list();
    ASSERT_EQ(listing.entries.size(), 3u);
    auto receipt = emptier.empty({listing.entries[0], listing.entries[2]}); // emptied.txt, theirs.txt
    EXPECT_EQ(receipt.deletedCount, 2);
    const std::string listed = run({"/usr/bin/trash-list"});
    EXPECT_NE(listed.find(home.path("ours.txt")), std::string::npos) << listed;
    EXPECT_EQ(listed.find("emptied.txt"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("theirs.txt"), std::string::npos) << listed;
}

} // namespace
