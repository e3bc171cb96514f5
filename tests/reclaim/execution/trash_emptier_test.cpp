/*
 * Tests listing and permanently deleting Trash items on real files under a temporary home. Items
 * are trashed through the platform Trash or planted by hand, listed by the emptier, and then
 * passed back to it for deletion. Each item is checked again at that point, because the Trash may
 * have changed since it was listed. Several tests also ask the executor for the Trash size or let
 * it empty the Trash, since both views have to agree.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/process_runner.h"
#include "platform/trash.h"
#include "reclaim/execution/reclaim_executor.h"
#include "reclaim/execution/trash_emptier.h"
#include "reclaim/execution/trash_mover.h"
#include "support/fake_home.h"
#include "support/temp_home.h"

using namespace orvel::reclaim;
using orvel::platform::lexists;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

// Members are built in the order they are declared: the temporary home comes before everything
// that looks up paths in it, and `files` needs `trash`.
struct EmptierTest : ::testing::Test {
    TempHome temp;
    FakeHome home{temp};
    orvel::platform::Trash trash{std::vector<std::string>{}};
    std::string files = trash.homeFilesFolder();

    // Creates the file in the home and moves it to the Trash. The result is the path where it
    // landed, which can differ from the original name if that was taken.
    std::string trashed(const std::string& relative, int64_t bytes = 10) {
        home.file(relative, bytes);
        return trash.moveToTrash(home.path(relative)).trashedPath;
    }
};

TEST_F(EmptierTest, ListsByNameWithSizesAndIdentities) {
    TrashEmptier emptier;
    // A Trash that does not exist yet lists as empty, with no note and no complaint about access.
    EXPECT_EQ(emptier.list(), TrashListing{});
    trashed("b.txt", 5000);
    trashed("A.txt");
    home.file("folder/inner", 9000);
    trash.moveToTrash(home.path("folder"));
    // Put straight into the files folder; the expected names below show that it is left out of the
    // listing.
    home.file(".local/share/Trash/files/.DS_Store");
    // Must be listed as the link it is: 0 bytes and no folder, although /etc is one. Following it
    // would count files that are not in the Trash.
    ASSERT_EQ(::symlink("/etc", (files + "/link").c_str()), 0);
    auto listing = emptier.list();
    std::vector<std::string> names;
    for (const auto& e : listing.entries) names.push_back(orvel::platform::lastComponent(e.path));
    EXPECT_EQ(names, (std::vector<std::string>{"A.txt", "b.txt", "folder", "link"}));
    EXPECT_TRUE(listing.entries[2].isDirectory);
    // A lower bound only, because a size taken from disk blocks can be larger than the bytes
    // written.
    EXPECT_GE(listing.entries[2].bytes, 9000);
    EXPECT_EQ(listing.entries[3].bytes, 0);
    EXPECT_FALSE(listing.entries[3].isDirectory);
    EXPECT_FALSE(listing.entries[0].identity.empty());
    EXPECT_FALSE(listing.needsFullDiskAccess);
}

TEST_F(EmptierTest, RefusesAnythingOutsideTheTrash) {
    trashed("keep.txt");
    home.folder("outside");
    // Two links that differ only in their target. The one leading outside is refused, both as an
    // item and as a folder on the way to another; the one staying inside may be deleted.
    ASSERT_EQ(::symlink(home.path("outside").c_str(), (files + "/out").c_str()), 0);
    ASSERT_EQ(::symlink((files + "/keep.txt").c_str(), (files + "/in").c_str()), 0);
    // A sibling that only differs in letter case is another folder on Linux.
    home.file(".local/share/trash/files/x");
    TrashEmptier emptier;
    struct Case {
        std::string path;
        // Unset means the path may be deleted.
        std::optional<std::string> reason;
    };
    // The text of the path is judged first: files/a/../keep.txt would end at an allowed item and
    // is refused all the same. The files folder itself is not an item in the Trash. For
    // files/out/x the link on the way is reported, although x does not exist behind it either, so
    // where a path leads is checked before whether it exists.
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
    // Sorted by name: one.txt, three.txt, two.txt. The identities noted here are what the later
    // deletion is compared with.
    ASSERT_EQ(listing.entries.size(), 3u);
    // two.txt is put back and another two.txt trashed while the sheet is open.
    trash.putBack(files + "/two.txt", home.path("two.txt"));
    home.file("elsewhere/two.txt");
    // The newcomer must land on the very same path. Otherwise two.txt would simply be missing, and
    // the check for a changed item would not be reached.
    ASSERT_EQ(trash.moveToTrash(home.path("elsewhere/two.txt")).trashedPath, files + "/two.txt");
    auto items = listing.entries;
    // A duplicate of one.txt. It must be counted and deleted once; a second attempt would fail
    // because the file is gone.
    items.push_back(items[0]);
    items.push_back({files + "/../etc", 0, false, "", ""});
    auto receipt = emptier.empty(items);
    // Five entries went in and the duplicate was dropped, leaving 4: one.txt and three.txt are
    // deleted, two.txt and the path with ".." fail.
    EXPECT_EQ(receipt.requested, 4);
    EXPECT_EQ(receipt.deletedCount, 2);
    EXPECT_GE(receipt.bytesFreed, 4096);
    ASSERT_EQ(receipt.failures.size(), 2u);
    EXPECT_EQ(receipt.failures[0], (TrashFailure{files + "/two.txt", "Changed since the list was made"}));
    EXPECT_EQ(receipt.failures[1].reason, "Path is not normalised");
    // The replaced item shares name and path with the listed one but was never shown to the user,
    // so it has to survive.
    EXPECT_TRUE(lexists(files + "/two.txt"));
    EXPECT_FALSE(lexists(files + "/one.txt"));
    // Their info files go with them, so other Trash tools list only what is left.
    EXPECT_FALSE(lexists(temp.dataHome() + "/Trash/info/one.txt.trashinfo"));
    EXPECT_TRUE(receipt.summary().starts_with("Permanently deleted 2 of 4 item(s), freeing "));
    EXPECT_TRUE(receipt.summary().ends_with(". 2 could not be deleted.")) << receipt.summary();
}

TEST_F(EmptierTest, AgreesWithTrashCli) {
    // Skipped where the tool is not installed, since the test compares against a real second
    // implementation.
    if (!lexists("/usr/bin/trash-list")) GTEST_SKIP() << "trash-cli is not installed";
    auto run = [](std::vector<std::string> argv) {
        orvel::platform::ProcessOptions options;
        options.argv = std::move(argv);
        options.timeout = std::chrono::seconds(30);
        // Only the output is returned; the exit status and a timeout are not looked at.
        return orvel::platform::runProcess(options).standardOutput;
    };
    trashed("ours.txt");
    trashed("emptied.txt");
    home.file("theirs.txt");
    // Trashed by the other tool, so the emptier must cope with an item and info file it did not
    // create.
    run({"/usr/bin/trash-put", home.path("theirs.txt")});
    TrashEmptier emptier;
    auto listing = emptier.list();
    ASSERT_EQ(listing.entries.size(), 3u);
    auto receipt = emptier.empty({listing.entries[0], listing.entries[2]}); // emptied.txt, theirs.txt
    EXPECT_EQ(receipt.deletedCount, 2);
    const std::string listed = run({"/usr/bin/trash-list"});
    // The item left alone must still be listed, which also shows that the two missing names below
    // are not due to empty output.
    EXPECT_NE(listed.find(home.path("ours.txt")), std::string::npos) << listed;
    EXPECT_EQ(listed.find("emptied.txt"), std::string::npos) << listed;
    EXPECT_EQ(listed.find("theirs.txt"), std::string::npos) << listed;
}

// A Trash whose files folder leads elsewhere (here to ~/Documents) is no
// Trash: nothing there is listed, counted or deleted, and the user is told.
TEST_F(EmptierTest, ATrashWhoseFilesFolderIsALinkIsNoTrash) {
    trashed("real.txt");
    home.file("Documents/thesis.pdf", 5000);
    // The real folder is moved aside so that the link can take its name.
    std::filesystem::rename(files, files + ".old");
    ASSERT_EQ(::symlink(home.path("Documents").c_str(), files.c_str()), 0);
    TrashEmptier emptier;
    auto listing = emptier.list();
    EXPECT_TRUE(listing.entries.empty());
    ASSERT_EQ(listing.notes.size(), 1u);
    EXPECT_NE(listing.notes[0].find("is a symbolic link"), std::string::npos) << listing.notes[0];
    // Built by hand, because the listing is empty. As text the path lies inside the Trash, so only
    // the check of the files folder itself protects the document.
    auto receipt = emptier.empty({{files + "/thesis.pdf", 5000, false, "", ""}});
    EXPECT_EQ(receipt.deletedCount, 0);
    EXPECT_TRUE(lexists(home.path("Documents/thesis.pdf")));
    // Why, in words.
    ASSERT_EQ(receipt.failures.size(), 1u);
    EXPECT_EQ(receipt.failures[0].reason, "The Trash at " + orvel::platform::parentPath(files) +
                                              " is left alone: its \u201cfiles\u201d folder is a symbolic link, so "
                                              "nothing in it is deleted");
    ReclaimExecutor executor(temp.home(), {}, std::nullopt, nullptr, std::make_shared<SystemTrasher>(),
                             [] { return int64_t{0}; });
    const auto size = executor.trashSize();
    // The executor gives no size and repeats the listing's note word for word, so the user reads
    // one explanation in both places.
    EXPECT_FALSE(size.bytes);
    EXPECT_EQ(size.explanation, listing.notes[0]);
}

// An item moved to the Trash of another volume is listed with that volume,
// counted, and emptied both ways, like the home Trash's.
TEST_F(EmptierTest, EveryVolumesTrashIsListedCountedAndEmptied) {
    const std::string volume = temp.root() + "/volume";
    // The per-user folder at the top of a volume, named after the user id as in the
    // freedesktop.org Trash specification.
    const std::string volumeTrash = volume + "/.Trash-" + std::to_string(::geteuid());
    // Has to be in place before the first listing and stay alive until the end, so the plain
    // folder counts as a volume throughout.
    orvel::platform::detail::ScopedTrashVolumes volumes({volume});
    // Writes both halves of a trashed item, the file and its info file. Path is relative here, as
    // that specification has it for Trash folders on other volumes.
    auto plant = [&](const std::string& name) {
        FakeHome(volumeTrash).file("files/" + name, 3000);
        orvel::test::writeFile(volumeTrash + "/info/" + name + ".trashinfo",
                               "[Trash Info]\nPath=" + name + "\nDeletionDate=2026-01-01T00:00:00\n");
    };
    plant("movie.mkv");
    plant("song.mp3");
    trashed("home.txt");
    TrashEmptier emptier;
    auto listing = emptier.list();
    ASSERT_EQ(listing.entries.size(), 3u);
    // The home Trash comes first and has an empty volume name; the two planted items follow,
    // sorted by name.
    EXPECT_EQ(listing.entries[0].volume, "");
    EXPECT_EQ(listing.entries[1].path, volumeTrash + "/files/movie.mkv");
    EXPECT_EQ(listing.entries[1].volume, volume);
    EXPECT_GE(listing.entries[1].bytes, 3000);
    ReclaimExecutor executor(temp.home(), {}, std::nullopt, nullptr, std::make_shared<SystemTrasher>(),
                             [] { return int64_t{0}; });
    EXPECT_EQ(executor.trashSize().itemCount, 3);
    // The executor's total must cover the other volume too, so it cannot be smaller than the sum
    // of the listing.
    EXPECT_GE(*executor.trashSize().bytes, listing.totalBytes());

    auto receipt = emptier.empty({listing.entries[1]});
    EXPECT_EQ(receipt.deletedCount, 1);
    EXPECT_FALSE(lexists(volumeTrash + "/files/movie.mkv"));
    EXPECT_FALSE(lexists(volumeTrash + "/info/movie.mkv.trashinfo"));

    ReclaimCandidate trash;
    trash.id = "trash";
    // Only the home Trash folder is named and approved, yet the step also empties the volume's
    // Trash: song.mp3 is gone below.
    trash.paths = {executor.trashFolderPath()};
    trash.action = ReclaimAction::emptyTrash;
    ReclaimApproval approval;
    approval.candidates = {trash};
    approval.approvedPaths = {trash.paths[0]};
    approval.allowPermanent = true;
    auto step = executor.execute(approval, {});
    ASSERT_EQ(step.results.size(), 1u);
    EXPECT_EQ(step.results[0].outcome.kind(), StepOutcome::Kind::deleted) << step.results[0].outcome.text();
    EXPECT_FALSE(lexists(volumeTrash + "/files/song.mp3"));
    // A Trash known to be empty has 0 bytes, 0 items and no explanation, unlike one that could not
    // be read, which has no byte count.
    EXPECT_EQ(executor.trashSize(), (TrashSizeResult{0, 0, std::nullopt}));
}

} // namespace
