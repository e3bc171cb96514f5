/*
 * Exercises the small pieces the vault code builds on: running work on several threads while
 * taking results in index order, reading a file's kind, size and time, drawing repeatable numbers
 * from a seed, and wording errors. The cases share no state. Those about files use real ones in a
 * temporary home, and one check runs unprivileged because permission bits do not stop root.
 * Generator and message cases compare with fixed values, so a change in either output fails here.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/posix_error.h"
#include "support/run_as_unprivileged.h"
#include "vault/file_stat.h"
#include "vault/ordered_work.h"
#include "vault/seeded_generator.h"
#include "vault/vault_error.h"
#include "vault_fixture.h"

namespace orvel::vault {
namespace {

using test::writeFile;

TEST(RunInOrder, TakesEveryResultOnceInOrderOnOneThreadAtATime) {
    // Uneven work on eight threads: results finish out of order and several
    // workers announce finishes while another is taking results.
    constexpr size_t count = 3000;
    // A plain vector with no lock: it relies on runInOrder calling the second callback on one
    // thread at a time.
    std::vector<size_t> taken;
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<uint64_t> sink{0};
    runInOrder(
        count, 8, {},
        [&](size_t i) {
            uint64_t x = i;
            // The loop length jumps about with the index: 0 rounds for index 0, 2919 for 1, 838
            // for 2 and 3757 for 3, so index 2 tends to finish before index 1. Adding x to sink
            // keeps the loop from being optimized away.
            for (size_t n = 0; n < (i * 7919) % 5000; ++n) x = x * 6364136223846793005u + 1;
            sink += x;
        },
        [&](size_t i) {
            // fetch_add returns the value before the addition, so a nonzero result means another
            // thread was still inside this callback.
            if (inside.fetch_add(1) != 0) overlapped = true;
            taken.push_back(i);
            inside.fetch_sub(1);
        });
    ASSERT_EQ(taken.size(), count);
    for (size_t i = 0; i < count; ++i) ASSERT_EQ(taken[i], i);
    EXPECT_FALSE(overlapped);
}

TEST(RunInOrder, StopsTakingAtTheFirstIndexThatNeverRan) {
    const auto cancel = platform::CancelFlag::make();
    std::vector<size_t> taken;
    std::atomic<size_t> ran{0};
    runInOrder(
        1000, 4, cancel,
        [&](size_t i) {
            ++ran;
            if (i == 100) cancel.cancel();
            // A later index that started first waits for the cancel: the thread
            // holding index 100 may be held up while the others run through the rest.
            while (i > 100 && !cancel.isCancelled()) std::this_thread::yield();
        },
        [&](size_t i) { taken.push_back(i); });
    ASSERT_LT(ran.load(), 1000u);
    ASSERT_FALSE(taken.empty());
    for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], i);
    // An index can run without being taken, when an earlier one never ran, but none can be taken
    // without having run.
    EXPECT_LE(taken.size(), ran.load());
}

TEST(FileStat, RoundsTimesToTheNearestMillisecondAndNeverFollowsALink) {
    orvel::test::TempHome home;
    const std::string file = home.path("f"), link = home.path("link");
    writeFile(file, "12345");
    ASSERT_EQ(::symlink("f", link.c_str()), 0);

    // At one second plus 500000 ns the time is 1000.5 ms and rounds up to 1001; one nanosecond
    // less stays at 1000. The zero row comes last because the comparison after the loop expects
    // the file at exactly 1000 ms.
    const struct {
        long nanoseconds;
        int64_t expected;
    } times[] = {{500000, 1001}, {499999, 1000}, {0, 1000}};
    for (const auto& t : times) {
        const struct timespec set[2] = {{1, t.nanoseconds}, {1, t.nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), set, 0), 0);
        EXPECT_EQ(FileStat::of(file).mtimeMs, t.expected) << t.nanoseconds;
    }
    EXPECT_EQ(FileStat::of(file), (FileStat{FileStat::Kind::regular, 5, 1000}));
    const FileStat linkStat = FileStat::of(link);
    EXPECT_EQ(linkStat.kind, FileStat::Kind::symlink);
    EXPECT_EQ(linkStat.size, 1) << "the link's own size";
    EXPECT_EQ(FileStat::of(home.home()).kind, FileStat::Kind::directory);
    // The exact time is -600 ms. Adding the half millisecond used for rounding gives -599.5, which
    // truncation turns into -599.
    EXPECT_EQ(millisecondsOf(-1, 400000000), -599) << "before 1970 the quotient is truncated toward zero";
}

TEST(FileStat, TellsMissingFromUnreadable) {
    orvel::test::TempHome home;
    writeFile(home.path("plain"), "x");
    const auto failure = [](const std::string& path) {
        try {
            FileStat::of(path);
        } catch (const FileStat::Failure& f) {
            return f.kind();
        }
        // Reached only when nothing was thrown, so success does not pass for a failure kind.
        return FileStat::Failure::Kind{-1};
    };
    EXPECT_EQ(failure(home.path("none")), FileStat::Failure::Kind::missing);
    EXPECT_EQ(failure(home.path("plain/below")), FileStat::Failure::Kind::missing) << "ENOTDIR";

    // Placed directly under the root folder, so opening that one folder to other users is enough
    // for the unprivileged check to reach it.
    const std::string locked = home.root() + "/locked";
    ::mkdir(locked.c_str(), 0700);
    writeFile(locked + "/f", "x");
    ::chmod(home.root().c_str(), 0755);
    ::chmod(locked.c_str(), 0600); // no search permission
    EXPECT_TRUE(orvel::test::runAsUnprivileged(
        [&] { EXPECT_EQ(failure(locked + "/f"), FileStat::Failure::Kind::unreadable); }));
    ::chmod(locked.c_str(), 0700);
}

TEST(SeededGenerator, IsSplitMix64) {
    SeededGenerator zero(0);
    const uint64_t expected[] = {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL, 0x06c45d188009454fULL,
                                 0xf88bb8a8724c81ecULL};
    for (uint64_t value : expected) EXPECT_EQ(zero.next(), value);

    SeededGenerator a(42), b(42);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(a.below(7), b.below(7));
    SeededGenerator draws(7);
    std::vector<uint64_t> pinned;
    for (int i = 0; i < 5; ++i) pinned.push_back(draws.below(10));
    // Pins how below() maps raw draws into a range, which the next() values above cannot show.
    EXPECT_EQ(pinned, (std::vector<uint64_t>{3, 0, 9, 5, 4}));
}

TEST(VaultError, CarriesTheFolderAsGiven) {
    // The ".." must survive into the message: the user sees the path as it was given, not a
    // resolved one.
    EXPECT_STREQ(VaultError::rootUnavailable("/Volumes/x/../y").what(),
                 "The folder /Volumes/x/../y is not available (is the drive connected?). Nothing was checked.");
    EXPECT_STREQ(VaultError::rootProtected("/p").what(), "/p is a protected location, so Orvel will not scan it.");
    EXPECT_EQ(VaultError::noBaseline().kind(), VaultError::Kind::noBaseline);
}

} // namespace
} // namespace orvel::vault
