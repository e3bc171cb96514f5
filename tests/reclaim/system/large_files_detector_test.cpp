/*
 * Runs the large files detector over real files in temporary homes and checks what it proposes, in
 * which order and with which wording. The tests cover the size threshold, skipped places, the
 * effect of age on risk, the candidate cap, early stops, other volumes and refused folders. Each
 * test plants files, sets their times last and passes a context to the detector. Tests that depend
 * on /dev/shm, mounting or an unprivileged user skip themselves where that is not available.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>

#include "platform/formatters.h"
#include "reclaim/support/detector_fixture.h"
#include "support/fake_home.h"
#include "reclaim/system/large_files_detector.h"
#include "support/run_as_unprivileged.h"

using namespace orvel::reclaim;
using orvel::test::allocate;
using orvel::test::contextAt;
using orvel::test::FakeHome;
using orvel::test::ids;
using orvel::test::setTimes;
using orvel::test::TempHome;

namespace {

constexpr int64_t MiB = 1024 * 1024;
// Taken once for the whole run, so the ages given to files and the "ago" texts expected in the
// evidence are counted from the same moment.
const auto kNow = std::chrono::system_clock::now();

std::chrono::system_clock::time_point daysAgo(int days) {
    return kNow - std::chrono::hours(24 * days);
}

// A folder on tmpfs, where an allocated size is exactly what was asked for.
struct MemoryFolder {
    // Stays empty when the folder cannot be made; the test then skips, and the destructor removes
    // nothing.
    std::string path;
    MemoryFolder() {
        // mkdtemp writes the final name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char name[] = "/dev/shm/orvel-large-XXXXXX";
        if (::mkdtemp(name)) path = name;
    }
    ~MemoryFolder() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
};

// Lowers the threshold to 1 MiB so the fixtures can stay small, and turns throttling off.
SystemDetectorConfig smallThreshold() {
    SystemDetectorConfig config;
    config.largeFileMinBytes = MiB;
    config.throttle = false;
    return config;
}

} // namespace

TEST(LargeFilesDetector, ProposesFilesFromTheThresholdOn) {
    MemoryFolder memory;
    if (memory.path.empty()) GTEST_SKIP() << "no /dev/shm";
    FakeHome fake(memory.path);
    // 524'288'000 bytes are 500 MiB, the default threshold, as the detector below gets no config.
    // A file of exactly that size must be proposed, while the next one, 4096 bytes smaller, must
    // not. The step is a whole page, so the allocated size really drops below the limit.
    allocate(fake.path("Downloads/exact.img"), 524'288'000);
    allocate(fake.path("Downloads/under.img"), 524'288'000 - 4096);
    setTimes(fake.path("Downloads/exact.img"), daysAgo(400), daysAgo(400));
    auto result = LargeFilesDetector().run(contextAt(memory.path, kNow), {});
    ASSERT_EQ(ids(result), std::vector<std::string>{"large:" + fake.path("Downloads/exact.img")});
    const auto& c = result.candidates[0];
    EXPECT_EQ(c.bytes, 524'288'000);
    EXPECT_EQ(c.risk, ReclaimRisk::review);
    EXPECT_EQ(c.action, ReclaimAction::moveToTrash);
    EXPECT_EQ(c.category, ReclaimCategory::largeFiles);
    EXPECT_EQ(c.evidence, (std::vector<std::string>{
                              "Size on disk: " + orvel::platform::byteCountFile(524'288'000),
                              "Location: ~/Downloads/exact.img", "Last modified: " + Fmt::ago(daysAgo(400), kNow),
                              "Last access recorded by the system: " + Fmt::ago(daysAgo(400), kNow) +
                                  " (the system does not always update this)",
                              "Untouched for more than 180 days"}));
    EXPECT_EQ(c.summary, "A " + orvel::platform::byteCountFile(524'288'000) +
                             " file in ~/Downloads/exact.img. Neither its age nor its size means it is unneeded: age "
                             "is only information, you decide.");
}

TEST(LargeFilesDetector, SkipsPlacesAndJudgesAge) {
    TempHome home;
    FakeHome fake(home);
    struct Row {
        const char* path;
        int64_t bytes;
        bool proposed;
    };
    // The proposed rows stand in falling size, 6, 5, 4 and 3 MiB, because the expected list is
    // built in row order and the detector answers biggest first. The rows skipped for their place
    // or name have 9 MiB, so one that slipped through would come out on top. small.bin lies in a
    // walked folder and fails on size alone, 4096 bytes under the limit.
    const std::vector<Row> rows{
        {"Movies/clip.MOV", 6 * MiB, true},
        {"proj/Library/big.bin", 5 * MiB, true}, // a Library deeper down is walked
        {"Downloads/disk.dmg", 4 * MiB, true},
        {"Downloads/recent.dmg", 3 * MiB, true},
        {"Downloads/small.bin", MiB - 4096, false},
        {"Library/big.bin", 9 * MiB, false},
        {"proj/node_modules/big.bin", 9 * MiB, false},
        {"proj/target/big.bin", 9 * MiB, false},
        {"Tool.app/Contents/big.bin", 9 * MiB, false},
        {"Pictures/P.photoslibrary/big.bin", 9 * MiB, false},
        {"Kit.Framework/big.bin", 9 * MiB, false},
        {".hidden/big.bin", 9 * MiB, false},
        {".big.bin", 9 * MiB, false},
        {"Vault/big.bin", 9 * MiB, false},
        {"Kept/big.bin", 9 * MiB, false},
        {"My KeePass/big.bin", 9 * MiB, false},
        {"Documents/keychain-copy.bin", 9 * MiB, false},
    };
    for (const auto& row : rows) allocate(fake.path(row.path), row.bytes);
    // A link in a walked folder to a big file in a skipped one. It has no row, so following it
    // would add an unexpected id.
    fake.link("linked.bin", fake.path("Library/big.bin"));
    setTimes(fake.path("Movies/clip.MOV"), daysAgo(2000), daysAgo(2000));
    setTimes(fake.path("Downloads/disk.dmg"), daysAgo(400), daysAgo(400));
    // Modified 400 days ago but opened 10 days ago: the later of the two decides, so this file
    // counts as recently used.
    setTimes(fake.path("Downloads/recent.dmg"), daysAgo(400), daysAgo(10));
    setTimes(fake.path("proj/Library/big.bin"), daysAgo(180), daysAgo(180)); // exactly 180 days: not stale

    auto context = contextAt(home.home(), kNow);
    // Vault and Kept are excluded through the context, so these two settings are what keeps their
    // 9 MiB files out.
    context.vaultPath = fake.path("Vault");
    context.protectedPaths = {fake.path("Kept")};
    auto result = LargeFilesDetector(smallThreshold()).run(context, {});
    std::vector<std::string> expected;
    for (const auto& row : rows)
        if (row.proposed) expected.push_back("large:" + fake.path(row.path));
    EXPECT_EQ(ids(result), expected); // biggest first
    // Places skipped on purpose are not reported as notes or as denied folders.
    EXPECT_TRUE(result.notes.empty() && result.denied.empty());

    const auto& clip = result.candidates[0];
    // At 2000 days this is the oldest file, yet it is careful and not review: looking like
    // personal content outweighs age.
    EXPECT_EQ(clip.risk, ReclaimRisk::careful);
    EXPECT_EQ(clip.evidence.back(), "Looks like a personal document, photo, video or audio file in your Movies folder");
    EXPECT_TRUE(clip.summary.ends_with("This looks like your own content, so Orvel never preselects it."));
    EXPECT_EQ(result.candidates[1].risk, ReclaimRisk::careful);
    EXPECT_EQ(result.candidates[1].evidence.back(), "Touched within the last 180 days, so it may be in use");
    // disk.dmg is the one proposed file that is both stale and not personal, hence the lower risk.
    EXPECT_EQ(result.candidates[2].risk, ReclaimRisk::review);
    const auto& recent = result.candidates[3];
    EXPECT_EQ(recent.risk, ReclaimRisk::careful);
    EXPECT_EQ(recent.lastUsed, daysAgo(10));
    EXPECT_TRUE(recent.summary.ends_with("It was used recently, so it may still be needed. You decide."));

    auto capped = smallThreshold();
    capped.largeFileMaxCandidates = 2;
    auto few = LargeFilesDetector(capped).run(context, {});
    EXPECT_EQ(ids(few), (std::vector<std::string>{expected[0], expected[1]}));
    // The note counts all 4 files found, not just the 2 kept, so the cap must apply after
    // counting.
    EXPECT_EQ(few.notes, std::vector<std::string>{"Found 4 large files; showing the biggest 2."});
}

TEST(LargeFilesDetector, StopsWithACountOfItemsLookedAt) {
    TempHome home;
    FakeHome fake(home);
    allocate(fake.path("a/big.bin"), 2 * MiB);
    fake.folder("many");
    // 5100 empty files take the walk past 5000 entries, where the progress line is due, but not as
    // far as a second line at 10000.
    for (int i = 0; i < 5100; ++i) {
        int fd = ::open(fake.path("many/f" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Cancelled from the progress line at 5000 entries.
    auto context = contextAt(home.home(), kNow);
    auto cancel = orvel::platform::CancelFlag::make();
    // The context gets a copy of the flag. The callback cancels through the local one, which works
    // because both copies share one state.
    context.cancel = cancel;
    std::vector<std::string> lines;
    auto result = LargeFilesDetector(smallThreshold()).run(context, [&](const std::string& line) {
        lines.push_back(line);
        cancel.cancel();
    });
    EXPECT_EQ(lines, std::vector<std::string>{"Looked at 5000 items for large files"});
    // The count equals the one in the progress line, so the detector has to notice the cancel
    // before it looks at another item.
    EXPECT_EQ(result.notes, std::vector<std::string>{SysFS::stopNote(StopReason::cancelled, "large files") +
                                                     " Looked at 5000 items."});

    auto late = smallThreshold();
    // With no time at all the walk stops before its first entry, so the count is 0. The whole
    // result is compared, which also rules out candidates and denied folders.
    late.budget = 0;
    EXPECT_EQ(
        LargeFilesDetector(late).run(contextAt(home.home()), {}),
        (DetectorResult{{}, {}, {SysFS::stopNote(StopReason::timeBudget, "large files") + " Looked at 0 items."}}));
}

TEST(LargeFilesDetector, OtherVolumesAreNotEntered) {
    TempHome home;
    FakeHome fake(home);
    fake.folder("mnt");
    // Mounting usually needs root. The tmpfs has to be in place before big.bin is written, or the
    // file would land on the home's own volume. MNT_DETACH later unhooks it even if it is busy, so
    // the home can be removed.
    if (::mount("none", fake.path("mnt").c_str(), "tmpfs", 0, "size=8m") != 0)
        GTEST_SKIP() << "mounting is not allowed here";
    allocate(fake.path("mnt/big.bin"), 2 * MiB);
    allocate(fake.path("here.bin"), 2 * MiB);
    auto result = LargeFilesDetector(smallThreshold()).run(contextAt(home.home()), {});
    ::umount2(fake.path("mnt").c_str(), MNT_DETACH);
    EXPECT_EQ(ids(result), std::vector<std::string>{"large:" + fake.path("here.bin")});
}

TEST(LargeFilesDetector, KeepsTheFirstTwentyRefusedFolders) {
    TempHome home;
    const std::string shared = FakeHome::sharedFolder(home);
    // Root ignores folder permissions, so the check runs as another user in a home that user can
    // reach.
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        FakeHome fake(shared);
        for (int i = 0; i < 25; ++i) fake.unreadable("locked/l" + std::to_string(i));
        if (::geteuid() == 0) GTEST_SKIP() << "nothing is refused to root";
        // 25 folders refuse to be read, but the list of denied ones stops at 20.
        EXPECT_EQ(LargeFilesDetector(smallThreshold()).run(contextAt(shared), {}).denied.size(), 20u);
    }));
}
