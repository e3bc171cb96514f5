/*
 * Exercises the file system helpers on real files in a temporary home: moves that refuse an
 * occupied name, exclusive creation, folder chains that refuse links, tree removal and measuring,
 * and copying inside the kernel. Races are run with threads and again with processes, then judged
 * by who reports winning and by what the files hold. Expected refusals come back as plain results,
 * while other failures arrive as SystemError, which errorCode turns into a number to compare. The
 * deep removal runs in a forked child because it lowers a limit that holds for a whole process.
 */
#include "platform/counted_removal.h"
#include "platform/fs_ops.h"
#include "platform/posix_error.h"
#include "platform/tree_walk.h"
#include "support/deep_tree.h"
#include "support/forked.h"
#include "support/temp_home.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace orvel::platform {
namespace {

using test::readFile;
using test::TempHome;
using test::writeFile;

// Gives the code of the SystemError that body throws, or 0 if it returns normally, so expecting
// ENOENT also fails when nothing was thrown. Other exception types pass through to the test.
int errorCode(const std::function<void()>& body) {
    try {
        body();
    } catch (const SystemError& error) {
        return error.code();
    }
    return 0;
}

// Many movers race onto one name: exactly one wins, its bytes are what the
// name holds, and every loser still has its own file.
void raceOntoOneName(const std::function<bool(const std::string&, const std::string&)>& move) {
    TempHome home;
    const std::string target = home.path("target");
    constexpr int kMovers = 16;
    // Each source holds different bytes, so the target's contents tell which mover put them there.
    for (int i = 0; i < kMovers; ++i) writeFile(home.path("source-" + std::to_string(i)), "mover " + std::to_string(i));

    std::atomic<bool> go = false;
    // Ints rather than bools: vector<bool> packs its elements into shared words, and threads
    // writing neighbouring ones would race. Here each thread writes its own element, read only
    // after the joins.
    std::vector<int> won(kMovers, 0);
    std::vector<std::thread> movers;
    for (int i = 0; i < kMovers; ++i) {
        // The index is captured by value because the loop goes on changing it while the threads
        // run; the rest is shared by reference and outlives them through the joins below.
        movers.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            won[i] = move(home.path("source-" + std::to_string(i)), target) ? 1 : 0;
        });
    }
    go = true;
    for (auto& mover : movers) mover.join();

    int winners = 0;
    for (int i = 0; i < kMovers; ++i) {
        const std::string source = home.path("source-" + std::to_string(i));
        if (won[i]) {
            ++winners;
            EXPECT_EQ(readFile(target), "mover " + std::to_string(i));
            EXPECT_FALSE(lexists(source));
        } else {
            EXPECT_EQ(readFile(source), "mover " + std::to_string(i));
        }
    }
    EXPECT_EQ(winners, 1);
}

TEST(RenameNoReplace, ExactlyOneOfManyConcurrentMovesWins) {
    raceOntoOneName([](const std::string& from, const std::string& to) { return renameNoReplace(from, to); });
}

// The fallback is called directly, so its own guarantee is tested even where the kernel's
// no-replace rename works.
TEST(RenameNoReplace, LinkFallbackAlsoLetsExactlyOneWin) {
    raceOntoOneName([](const std::string& from, const std::string& to) { return detail::linkThenUnlink(from, to); });
}

TEST(RenameNoReplace, ExactlyOneOfManyProcessesWins) {
    TempHome home;
    const std::string target = home.path("target");
    constexpr int kMovers = 8;
    std::vector<pid_t> children;
    for (int i = 0; i < kMovers; ++i) writeFile(home.path("source-" + std::to_string(i)), std::to_string(i));
    // Every child waits until the parent closes the pipe, so all start together.
    int gate[2];
    ASSERT_EQ(::pipe(gate), 0);
    for (int i = 0; i < kMovers; ++i) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child must leave through _exit: returning would carry on the test in a second
        // process and run the home's destructor under the parent. Its exit status is the only
        // report: 0 for won, 1 for refused, 2 for an exception.
        if (child == 0) {
            ::close(gate[1]);
            char byte;
            // The read returns 0 only when the last write end is closed. Each child therefore
            // closes its inherited copy first, and the parent closes its own after the last fork.
            // A signal may interrupt the wait, hence the retry.
            while (::read(gate[0], &byte, 1) < 0 && errno == EINTR) {}
            bool won = false;
            try {
                won = renameNoReplace(home.path("source-" + std::to_string(i)), target);
            } catch (...) {
                ::_exit(2);
            }
            ::_exit(won ? 0 : 1);
        }
        children.push_back(child);
    }
    ::close(gate[0]);
    ::close(gate[1]);
    int winners = 0;
    std::string winner;
    for (int i = 0; i < kMovers; ++i) {
        int status = 0;
        // Waiting for each child by its own id ties the exit status to source i, which the checks
        // below rely on.
        ASSERT_EQ(::waitpid(children[i], &status, 0), children[i]);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_NE(WEXITSTATUS(status), 2);
        if (WEXITSTATUS(status) == 0) {
            ++winners;
            winner = std::to_string(i);
        } else {
            EXPECT_EQ(readFile(home.path("source-" + std::to_string(i))), std::to_string(i));
        }
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(readFile(target), winner);
}

TEST(RenameNoReplace, AnythingAtTheTargetRefusesTheMove) {
    TempHome home;
    const std::string source = home.path("source.txt");
    writeFile(source, "new");
    writeFile(home.path("file"), "old");
    ASSERT_EQ(::mkdir(home.path("folder").c_str(), 0755), 0);
    // The link leads nowhere, so a check that followed it would call the name free. It must still
    // count as occupied.
    ASSERT_EQ(::symlink("/nonexistent/target", home.path("dangling").c_str()), 0);

    for (const char* occupied : {"file", "folder", "dangling"}) {
        SCOPED_TRACE(occupied);
        EXPECT_FALSE(renameNoReplace(source, home.path(occupied)));
        // Both ways of moving must refuse and leave the source in place, which also lets the next
        // round use it again.
        EXPECT_FALSE(detail::linkThenUnlink(source, home.path(occupied)));
        EXPECT_EQ(readFile(source), "new");
    }
    EXPECT_EQ(readFile(home.path("file")), "old");
    char buffer[64] = {};
    // readlink adds no terminator. The zeroed buffer and the one byte held back supply it for the
    // string comparison.
    ASSERT_GT(::readlink(home.path("dangling").c_str(), buffer, sizeof buffer - 1), 0);
    EXPECT_STREQ(buffer, "/nonexistent/target");
}

TEST(RenameNoReplace, MovesFoldersAndReportsOtherFailures) {
    TempHome home;
    writeFile(home.path("album/photo.jpg"), "jpeg");
    EXPECT_TRUE(renameNoReplace(home.path("album"), home.path("moved")));
    EXPECT_EQ(readFile(home.path("moved/photo.jpg")), "jpeg");

    // False is kept for an occupied target; a missing source is an error and throws.
    EXPECT_EQ(errorCode([&] { renameNoReplace(home.path("missing"), home.path("x")); }), ENOENT);
}

TEST(CreateExclusive, CreatesOnlyWhereNothingExistsAndNeverFollowsLinks) {
    TempHome home;
    const std::string outside = home.path("outside.txt");
    writeFile(outside, "keep");
    writeFile(home.path("existing"), "keep");
    ASSERT_EQ(::symlink(outside.c_str(), home.path("link-to-file").c_str()), 0);
    ASSERT_EQ(::symlink(home.path("would-be-created").c_str(), home.path("dangling").c_str()), 0);

    UniqueFd fresh(createExclusive(home.path("fresh"), 0600));
    ASSERT_TRUE(fresh.valid());
    struct stat info;
    ASSERT_EQ(::fstat(fresh.get(), &info), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    // The name fresh is in the list because the call above has just created it. A taken name gives
    // -1 instead of an exception, whatever holds it.
    for (const char* taken : {"existing", "link-to-file", "dangling", "fresh"}) {
        SCOPED_TRACE(taken);
        EXPECT_EQ(createExclusive(home.path(taken), 0600), -1);
    }
    EXPECT_EQ(readFile(outside), "keep");
    // Opening a dangling link for creation without exclusivity would make the file it points to.
    EXPECT_FALSE(lexists(home.path("would-be-created")));
    EXPECT_EQ(errorCode([&] { createExclusive(home.path("no-folder/file"), 0600); }), ENOENT);
}

TEST(LexistsAndLstat, DanglingLinkExistsAsALink) {
    TempHome home;
    ASSERT_EQ(::symlink("/nonexistent", home.path("dangling").c_str()), 0);
    EXPECT_TRUE(lexists(home.path("dangling")));
    auto info = lstatPath(home.path("dangling"));
    ASSERT_TRUE(info);
    EXPECT_TRUE(S_ISLNK(info->st_mode));
    EXPECT_FALSE(lexists(home.path("missing")));
    EXPECT_FALSE(lstatPath(home.path("missing")));
}

TEST(MakeFolderChainNoFollow, CreatesMissingFoldersAndRefusesLinksFilesAndDots) {
    TempHome home;
    const std::string root = home.path("vault");
    ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
    makeFolderChainNoFollow(root, "People/Ann/2024");
    makeFolderChainNoFollow(root, "People/Ann/2024/05"); // existing part is fine
    auto made = lstatPath(root + "/People/Ann/2024/05");
    ASSERT_TRUE(made);
    EXPECT_TRUE(S_ISDIR(made->st_mode));

    const std::string elsewhere = home.path("elsewhere");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0755), 0);
    ASSERT_EQ(::symlink(elsewhere.c_str(), (root + "/People/link").c_str()), 0);
    writeFile(root + "/People/file", "x");

    struct Case {
        const char* relative;
        int error;
    };
    // A link is refused with ELOOP even as the last part, and a file in the way with ENOTDIR. Dot
    // parts are rejected as invalid, including a leading one that would change nothing.
    for (const Case& c : {Case{"People/link/sub", ELOOP}, Case{"People/link", ELOOP}, Case{"People/file/sub", ENOTDIR},
                          Case{"People/../escape", EINVAL}, Case{"./People", EINVAL}}) {
        SCOPED_TRACE(c.relative);
        EXPECT_EQ(errorCode([&] { makeFolderChainNoFollow(root, c.relative); }), c.error);
    }
    // Had the link been followed, People/link/sub would have been made here.
    EXPECT_FALSE(lexists(elsewhere + "/sub"));
    EXPECT_FALSE(lexists(home.path("escape")));
}

TEST(RemoveTree, RemovesReadOnlyFoldersButNotWhatLinksPointAt) {
    TempHome home;
    const std::string outside = home.path("outside");
    writeFile(outside + "/keep.txt", "keep");
    const std::string tree = home.path("tree");
    writeFile(tree + "/locked/inner/file.txt", "x");
    // The link has to be made before the modes change, since adding an entry needs write
    // permission on its folder. Removing one needs it too, so for an ordinary user removeTree must
    // first restore that permission on both folders.
    ASSERT_EQ(::symlink(outside.c_str(), (tree + "/locked/link").c_str()), 0);
    ASSERT_EQ(::chmod((tree + "/locked/inner").c_str(), 0555), 0);
    ASSERT_EQ(::chmod((tree + "/locked").c_str(), 0500), 0);

    removeTree(tree);
    EXPECT_FALSE(lexists(tree));
    EXPECT_EQ(readFile(outside + "/keep.txt"), "keep");
    removeTree(tree); // already gone
}

// A chain far deeper than the descriptors a process may hold is removed
// whole and counted as a walk measures it; one with a mount deep inside
// keeps the mount and the folders holding it, and loses all else.
TEST(RemoveTree, ADeepChainUnderTheUsualDescriptorLimit) {
    // On a memory file system where there is one: on a busy disk, making and
    // removing some 25,000 folders takes minutes.
    const char* tmp = std::getenv("TMPDIR");
    // Copied into a string because setenv may invalidate the pointer getenv returned.
    const std::optional<std::string> saved = tmp ? std::optional<std::string>(tmp) : std::nullopt;
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 1);
    TempHome home;
    // Put back as soon as the home exists, so later code in this process sees the old setting, or
    // none if there was none.
    saved ? ::setenv("TMPDIR", saved->c_str(), 1) : ::unsetenv("TMPDIR");
    // Deep enough that the folders above the mount were closed and opened again.
    constexpr int depth = 20'000, mountedDepth = 3'000, mountedAt = 2'000;
    for (const auto& [name, levels] : {std::pair{"counted", depth}, std::pair{"mounted", mountedDepth}}) {
        ASSERT_EQ(::mkdir(home.path(name).c_str(), 0755), 0);
        test::buildDeepTree(home.path(name), levels);
    }
    std::string mount = home.path("mounted");
    for (int level = 0; level < mountedAt; ++level) mount += "/d";
    // What stays: the chain down to the mount, and all the mount holds.
    int64_t staying = mountedAt;
    // Counts the entries each level under the mount holds: 4 where the level divides by 7,
    // otherwise 2. Levels 2,000 to 2,999 include 143 multiples of 7, so 143 × 4 + 857 × 2 = 2,286
    // entries, and with the 2,000 folders leading down 4,286 must stay.
    for (int level = mountedAt; level < mountedDepth; ++level) staying += level % 7 == 0 ? 4 : 2;

    const int code = test::runForked(
        [] {
            struct rlimit limit {};
            ::getrlimit(RLIMIT_NOFILE, &limit);
            // Only the soft limit is lowered. With 1,024 descriptors, code that kept one open for
            // each of the 20,000 levels would run out long before the bottom.
            limit.rlim_cur = 1024;
            return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
        },
        [&] {
            // Measured before the removal, which leaves nothing to measure; the bytes counted as
            // freed must match it exactly.
            const int64_t measured = measureTree(home.path("counted")).allocatedBytes;
            UniqueFd folder(::open(home.home().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            int64_t freed = 0;
            removeTreeAtCounting(folder.get(), "counted", home.path("counted"), freed);
            EXPECT_FALSE(lexists(home.path("counted")));
            EXPECT_EQ(freed, measured);

            // While this object lives, the folder at that path is treated as a mount, so no real
            // one is needed. The removal reports EXDEV for it but still has to delete everything
            // outside the chain.
            const detail::ScopedForeignMounts mounts({mount});
            EXPECT_EQ(errorCode([&] { removeTree(home.path("mounted")); }), EXDEV);
            int64_t left = 0;
            // The callback sees each entry below the top folder once, and proceed lets the walk go
            // down into folders.
            walkTree(home.path("mounted"), {.entry = [&](const WalkEntry&) {
                         ++left;
                         return WalkStep::proceed;
                     }});
            EXPECT_EQ(left, staying);
        },
        "deep removal");
    EXPECT_EQ(code, 0);
    // The mount was declared only in the child, so here the rest of the tree goes whole.
    removeTree(home.path("mounted")); // the home's own clean-up would take minutes
    EXPECT_FALSE(lexists(home.path("mounted")));
}

TEST(MeasureTree, CountsLinksWithoutFollowingThemAndFilesOnTheirOwn) {
    TempHome home;
    const std::string root = home.path("tree");
    writeFile(root + "/a.bin", std::string(1000, 'a'));
    writeFile(root + "/sub/b.bin", std::string(234, 'b'));
    writeFile(root + "/.hidden", "");
    const std::string target = home.path("outside/big.bin");
    writeFile(target, std::string(50000, 'x'));
    ASSERT_EQ(::symlink(target.c_str(), (root + "/link").c_str()), 0);

    TreeSize size = measureTree(root);
    EXPECT_EQ(size.fileBytes, 1234); // the link's target is never counted
    // A link adds its own size, which is the length of the path it stores, and not the 50,000
    // bytes behind it.
    EXPECT_EQ(size.apparentBytes, 1234 + static_cast<int64_t>(target.size()));
    EXPECT_EQ(size.entries, 5); // a.bin, sub, sub/b.bin, .hidden, link
    EXPECT_EQ(size.files, 3);   // neither the folder nor the link is a file
    // A path that does not exist measures as all zeros instead of throwing.
    EXPECT_EQ(measureTree(home.path("missing")), TreeSize{});
}

TEST(MeasureTree, CountsAHardLinkedFileOnce) {
    TempHome home;
    writeFile(home.path("tree/a.bin"), std::string(1024 * 1024, 'x'));
    ASSERT_EQ(::link(home.path("tree/a.bin").c_str(), home.path("tree/b.bin").c_str()), 0);
    const auto size = measureTree(home.path("tree"));
    EXPECT_EQ(size.fileBytes, 1024 * 1024);
    EXPECT_EQ(size.apparentBytes, 1024 * 1024);
    EXPECT_EQ(size.entries, 2);
    // Both names count as entries but share one set of blocks. Allocation differs between file
    // systems, so only a bound is checked: counting the file twice would reach 2 MiB.
    EXPECT_LT(size.allocatedBytes, 2 * 1024 * 1024);
}

} // namespace
} // namespace orvel::platform

namespace orvel::platform {
namespace {

// The descriptor form hands back the last folder; a write through it lands
// there even when the path is swapped for a link afterwards.
TEST(FsOps, FolderChainFromADescriptorReturnsTheLastFolder) {
    test::TempHome home;
    const std::string root = home.path("root");
    const std::string outside = home.path("outside");
    ::mkdir(root.c_str(), 0755);
    ::mkdir(outside.c_str(), 0755);
    UniqueFd rootFd(::open(root.c_str(), O_RDONLY | O_DIRECTORY));
    UniqueFd last = makeFolderChainNoFollow(rootFd.get(), root, "a/b");
    ASSERT_TRUE(last.valid());
    // The swap comes after the descriptor was handed out: the real folder moves aside and a link
    // to outside takes its name. From here on the path and the descriptor lead to different
    // places.
    ASSERT_EQ(::rename((root + "/a").c_str(), (root + "/moved").c_str()), 0);
    ASSERT_EQ(::symlink(outside.c_str(), (root + "/a").c_str()), 0);
    UniqueFd file(::openat(last.get(), "x", O_WRONLY | O_CREAT | O_EXCL, 0644));
    EXPECT_TRUE(file.valid());
    EXPECT_TRUE(lexists(root + "/moved/b/x"));
    EXPECT_FALSE(lexists(outside + "/b"));
    try {
        // The same call now meets the link at its first step. The error names root/a, the part
        // that was refused, not the whole chain.
        makeFolderChainNoFollow(rootFd.get(), root, "a/b");
        ADD_FAILURE() << "walked through a link";
    } catch (const SystemError& error) {
        EXPECT_EQ(error.code(), ELOOP);
        EXPECT_EQ(error.path(), root + "/a");
    }
    // An empty chain gives the root itself, shown by the equal inode numbers.
    UniqueFd same = makeFolderChainNoFollow(rootFd.get(), root, "");
    struct stat a, b;
    ::fstat(same.get(), &a);
    ::fstat(rootFd.get(), &b);
    EXPECT_EQ(a.st_ino, b.st_ino);
}

// The kernel copy takes a range from an offset, leaves the source's position
// alone, appends at the target's position and stops short, never throwing,
// at the end of the source or where the kernel refuses (a pipe, a bad fd).
TEST(CopyInKernel, CopiesTheRangeAndStopsShortAtTheEndOrARefusal) {
    TempHome home;
    writeFile(home.path("in"), "0123456789");
    UniqueFd in(::open(home.path("in").c_str(), O_RDONLY));
    UniqueFd out(::open(home.path("out").c_str(), O_RDWR | O_CREAT | O_EXCL, 0600));
    // Leaves the target's position at 2, where the first copy must go on.
    ASSERT_EQ(::write(out.get(), "ab", 2), 2);
    // Takes 3456 from offset 3. The next call asks for 100 bytes from offset 8 and gets the two
    // that remain, and one starting at the end gets 0, which makes ab345689 in all.
    EXPECT_EQ(copyInKernel(in.get(), 3, out.get(), 4), 4);
    EXPECT_EQ(::lseek(in.get(), 0, SEEK_CUR), 0);
    EXPECT_EQ(copyInKernel(in.get(), 8, out.get(), 100), 2);
    EXPECT_EQ(copyInKernel(in.get(), 10, out.get(), 5), 0);
    EXPECT_EQ(readFile(home.path("out")), "ab345689");

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    UniqueFd readEnd(pipeFds[0]), writeEnd(pipeFds[1]);
    // A pipe has no offsets to read from, so the kernel refuses and the result is 0 bytes, the
    // same as at the end of a file.
    EXPECT_EQ(copyInKernel(readEnd.get(), 0, out.get(), 4), 0);
    EXPECT_EQ(copyInKernel(-1, 0, out.get(), 4), 0);
    EXPECT_EQ(readFile(home.path("out")), "ab345689");
}

} // namespace
} // namespace orvel::platform
