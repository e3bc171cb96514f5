/*
 * Checks how a detector turns the Trash of a home folder into at most one cleanup candidate plus
 * notes and refused paths. Tests build the state on disk inside a temporary home, through the real
 * trash-put command in the first one, then run the detector with a context that names the home and
 * compare what comes back. The temporary home has to exist before the platform code is asked for
 * the Trash folder, since the expected paths are taken from that answer.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/formatters.h"
#include "platform/trash.h"
#include "reclaim/scan/reclaim_engine.h"
#include "support/fake_home.h"
#include "reclaim/system/trash_detector.h"
#include "support/run_as_unprivileged.h"

using namespace orvel::reclaim;
using orvel::test::FakeHome;
using orvel::test::TempHome;

namespace {

ReclaimContext contextAt(const std::string& home) {
    return ReclaimContext{home, {}, std::chrono::system_clock::now(), {}, {}};
}

// The path is wrapped in single quotes for the shell, so it must not contain one itself. A failed
// ASSERT here leaves only this helper; the calling test carries on.
void trashPut(const std::string& path) {
    std::string command = "trash-put '" + path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

} // namespace

TEST(TrashDetector, ProposesEmptyingWhatTrashPutMoved) {
    TempHome home;
    FakeHome fake(home);
    TrashDetector detector;
    EXPECT_EQ(detector.id(), "system.trash");
    EXPECT_EQ(detector.title(), "Trash");
    EXPECT_EQ(detector.run(contextAt(home.home()), {}), DetectorResult{}); // no Trash folder yet

    fake.file("old/one.bin", 30'000).file("old/two.bin", 5'000).file("notes.txt", 100).file("pics/a/b.jpg", 9'000);
    trashPut(fake.path("old"));
    trashPut(fake.path("notes.txt"));
    trashPut(fake.path("pics"));
    const std::string files = orvel::platform::Trash().homeFilesFolder();
    // Measured separately so the size is not hard-coded. The dereference relies on the folder
    // existing, which the three trash-put calls have ensured.
    auto bytes = *ReclaimFS::allocatedSize(files);

    auto result = detector.run(contextAt(home.home()), {});
    ASSERT_EQ(result.candidates.size(), 1u);
    EXPECT_TRUE(result.notes.empty() && result.denied.empty());
    const auto& c = result.candidates[0];
    EXPECT_EQ(c.id, "trash.user");
    EXPECT_EQ(c.paths, std::vector<std::string>{files});
    EXPECT_EQ(c.bytes, bytes);
    // Top-level entries are counted here: old, notes.txt and pics make 3. The evidence text also
    // counts files at any depth: one.bin, two.bin, notes.txt and b.jpg make 4.
    EXPECT_EQ(c.itemCount, 3);
    EXPECT_EQ(c.action, ReclaimAction::emptyTrash);
    EXPECT_EQ(c.risk, ReclaimRisk::review);
    EXPECT_EQ(c.category, ReclaimCategory::trash);
    EXPECT_TRUE(c.lastUsed);
    EXPECT_EQ(c.evidence, (std::vector<std::string>{"Measured " + orvel::platform::byteCountFile(bytes) +
                                                        " in 4 files (3 top-level items)",
                                                    "Folder: ~/.local/share/Trash/files"}));
    ReclaimReport report;
    report.candidates = result.candidates;
    EXPECT_EQ(report.reclaimableBytes(ReclaimRisk::review), bytes);

    // Out of time: the bytes found so far, marked as a minimum.
    SystemDetectorConfig hurried;
    // With no time at all, the deadline has passed before the first entry is measured, so there is
    // a note but no candidate.
    hurried.budget = 0;
    auto late = TrashDetector(hurried).run(contextAt(home.home()), {});
    ASSERT_EQ(late.notes.size(), 1u);
    EXPECT_EQ(late.notes[0],
              "Stopped early while looking at the Trash: the time budget ran out, so sizes shown are a minimum.");
    EXPECT_TRUE(late.candidates.empty()); // nothing was counted before the deadline
}

TEST(TrashDetector, EmptyTrashAndOnlyAFinderFile) {
    TempHome home;
    const std::string files = orvel::platform::Trash().homeFilesFolder();
    FakeHome fake(files);
    // Creates the files folder itself, so this covers a Trash that exists but is empty, whereas
    // the first test starts with none.
    fake.folder(".");
    EXPECT_EQ(TrashDetector().run(contextAt(home.home()), {}), DetectorResult{});
    fake.file(".DS_Store", 6'000);
    auto result = TrashDetector().run(contextAt(home.home()), {});
    ASSERT_EQ(result.candidates.size(), 1u);
    // The Finder file adds to the file count and so still yields a candidate, but it is not an
    // item the user threw away: 1 file, 0 items.
    EXPECT_EQ(result.candidates[0].itemCount, 0);
    EXPECT_TRUE(result.candidates[0].evidence[0].ends_with(" in 1 files (0 top-level items)"));
}

TEST(TrashDetector, RefusedListingNeedsAccess) {
    TempHome home;
    const std::string data = FakeHome::sharedFolder(home, "data");
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        ::setenv("XDG_DATA_HOME", data.c_str(), 1);
        // The file is written first, because nothing can be added once the folder is made
        // unreadable.
        FakeHome(data).file("Trash/files/big.bin", 50'000).unreadable("Trash/files");
        if (::geteuid() == 0) GTEST_SKIP() << "nothing is refused to root";
        const std::string files = data + "/Trash/files";
        // The data folder doubles as the home here, which is why the evidence shortens the path to
        // ~/Trash/files.
        auto result = TrashDetector().run(contextAt(data), {});
        ASSERT_EQ(result.candidates.size(), 1u);
        const auto& c = result.candidates[0];
        EXPECT_EQ(c.id, "trash.needs-access");
        EXPECT_EQ(c.action, ReclaimAction::reportOnly);
        EXPECT_EQ(c.bytes, 0);
        // An unknown count is left unset; 0 would claim that the Trash had been listed and held no
        // items.
        EXPECT_EQ(c.itemCount, std::nullopt);
        EXPECT_EQ(c.evidence, (std::vector<std::string>{"The system refused to list ~/Trash/files (permission denied)",
                                                        "Size unknown: no permission"}));
        EXPECT_EQ(result.denied, std::vector<std::string>{files});
        EXPECT_EQ(result.notes.size(), 1u);
    }));
}

// A Trash whose files folder leads elsewhere is not measured or offered.
TEST(TrashDetector, ATrashWhoseFilesFolderIsALinkIsNotOffered) {
    TempHome home;
    FakeHome fake(home);
    // The info folder is made only so that Trash exists; files must stay absent, or symlink would
    // fail on an existing name.
    fake.file("Documents/thesis.pdf", 50'000).folder(".local/share/Trash/info");
    ASSERT_EQ(::symlink(fake.path("Documents").c_str(), orvel::platform::Trash().homeFilesFolder().c_str()), 0);
    auto result = TrashDetector().run(contextAt(home.home()), {});
    EXPECT_TRUE(result.candidates.empty());
    ASSERT_EQ(result.notes.size(), 1u);
    EXPECT_NE(result.notes[0].find("symbolic link"), std::string::npos) << result.notes[0];
}
