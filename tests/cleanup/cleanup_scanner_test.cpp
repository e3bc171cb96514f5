/*
 * Checks how cleanup items are measured, listed, chosen and summed. The scanner takes an
 * allowlist, measures the accepted children of each usable root and returns candidates together
 * with issues for roots it could not use. Those tests run on real files in a temporary home, with
 * `du` as the independent reference for sizes. Selection and arithmetic work on candidates alone,
 * so their tests build items in memory with `cacheItem` and touch no disk.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>

#include "cleanup/cleanup_scanner.h"
#include "cleanup_fixture.h"
#include "support/file_times.h"
#include "support/run_as_unprivileged.h"

using namespace orvel::cleanup;
using namespace orvel::test;

namespace {

// Reads the leading number of du's output. A pipe that fails to open or output without a number
// gives -1, which no measured size should equal, so the comparison fails. The path goes into
// single quotes and must not contain one.
int64_t du(const std::string& path) {
    FILE* pipe = ::popen(("du -s -l -B1 '" + path + "'").c_str(), "r");
    long long bytes = -1;
    if (pipe) {
        if (std::fscanf(pipe, "%lld", &bytes) != 1) bytes = -1;
        ::pclose(pipe);
    }
    return bytes;
}

// A whole-second time, as the clock's time_t has no fraction. A negative argument gives a time
// ahead: -86400 is tomorrow. The clock is read anew on each call, so ages tested against an
// earlier `now` need a few seconds of margin.
TimePoint secondsAgo(int64_t seconds) {
    return TimePoint(std::chrono::seconds(std::chrono::system_clock::to_time_t(Clock::now()) - seconds));
}

// Describes an item without creating it. The name is what follows the last slash; without a slash,
// npos + 1 wraps to 0 and the whole string is used.
CleanupCandidate cacheItem(const std::string& path, int64_t bytes = 0, std::optional<TimePoint> modified = {}) {
    return {"user-caches", "User caches", CleanupKind::cache, path, path.substr(path.rfind('/') + 1), bytes,
            modified,      false,         std::nullopt};
}

} // namespace

// Every entry's blocks, hard links at each name, links as links: what du -s -l -B1 says.
TEST(CleanupScanner, MeasureAgreesWithDuAndFindsTheNewestFile) {
    TempHome temp;
    FakeHome home(temp);
    // Each entry catches a different way to miscount. `b` has three names, so it counts three
    // times in `tree` and twice in `tree/sub`; the sparse file is 50 MB long but occupies few
    // blocks; following the link would add the whole of /usr.
    home.file("tree/a", 10'000)
        .file("tree/sub/b", 70'000)
        .sparse("tree/sub/sparse", 50'000'000)
        .hardLink("tree/sub/b2", "tree/sub/b")
        .hardLink("tree/b3", "tree/sub/b")
        .link("tree/link", "/usr")
        .folder("tree/empty/deeper")
        .folder("lonely");
    const auto now = Clock::now();
    setModified(home.path("tree/a"), now - std::chrono::hours(48));
    setModified(home.path("tree/sub/b"), now - std::chrono::hours(24 * 30));
    setModified(home.path("tree/sub/sparse"), now + std::chrono::hours(24 * 3)); // future
    setModified(home.path("tree/link"), now - std::chrono::hours(1));
    setModified(home.path("lonely"), now - std::chrono::hours(24 * 5));

    for (const char* item : {"tree", "tree/sub", "tree/a", "tree/link", "lonely", "tree/empty"})
        EXPECT_EQ(CleanupScanner::measure(home.path(item)).bytes, du(home.path(item))) << item;

    const auto tree = CleanupScanner::measure(home.path("tree"));
    ASSERT_TRUE(tree.modified);
    const auto future = std::chrono::duration_cast<std::chrono::seconds>(*tree.modified - now).count();
    // The file is dated three days ahead; asking for more than two leaves room for the dropped
    // fraction of a second.
    EXPECT_GT(future, 24 * 3600 * 2); // the future-dated file is the newest
    EXPECT_EQ(tree.modified->time_since_epoch() % std::chrono::seconds(1), Clock::duration::zero());
    // A date in the future counts as age 0, not as a negative number of days.
    EXPECT_EQ(cacheItem("/x", 0, tree.modified).ageDays(now), 0);

    // An empty folder carries its own date; a link its own blocks and date.
    const auto lonely = CleanupScanner::measure(home.path("lonely"));
    EXPECT_EQ(cacheItem("/x", 0, lonely.modified).ageDays(now), 5);
    const auto link = CleanupScanner::measure(home.path("tree/link"));
    EXPECT_EQ(cacheItem("/x", 0, link.modified).ageDays(now), 0);
    // A path that does not exist measures as an empty value instead of throwing.
    EXPECT_EQ(CleanupScanner::measure(home.path("missing")), Measurement{});
}

// An item of the Trash carries when it was deleted (its .trashinfo), not
// when its content last changed; caches carry no such date.
TEST(CleanupScanner, TrashItemsCarryTheirDeletionDate) {
    TempHome temp;
    FakeHome(temp).file(".cache/c", 10);
    const std::string trash = temp.dataHome() + "/Trash/";
    for (const char* name : {"dated.txt", "undated.txt", "no-info.txt"}) writeFile(trash + "files/" + name, "x");
    writeFile(trash + "info/dated.txt.trashinfo",
              "[Trash Info]\nPath=/home/a/dated.txt\nDeletionDate=2024-03-05T14:30:00\n");
    writeFile(trash + "info/undated.txt.trashinfo", "[Trash Info]\nPath=/home/a/undated.txt\n");

    std::map<std::string, std::optional<TimePoint>> deleted;
    for (const auto& c : CleanupScanner(homeAllowlist(temp.home())).scan().candidates) deleted[c.name] = c.deletedAt;
    // This count must come first: operator[] below inserts an empty date for an absent name, so an
    // item the scan missed would otherwise pass the nullopt checks.
    ASSERT_EQ(deleted.size(), 4u);
    // The DeletionDate has no zone and is read as local time. tm counts years from 1900 and months
    // from 0, so 2 is March, and tm_isdst = -1 lets mktime work out daylight saving.
    std::tm local{};
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 14;
    local.tm_min = 30;
    local.tm_isdst = -1;
    EXPECT_EQ(deleted["dated.txt"], Clock::from_time_t(std::mktime(&local)));
    EXPECT_EQ(deleted["undated.txt"], std::nullopt);
    EXPECT_EQ(deleted["no-info.txt"], std::nullopt);
    EXPECT_EQ(deleted["c"], std::nullopt);
}

TEST(CleanupScanner, ScanListsAcceptedChildrenLargestFirstAndReportsRefusedRoots) {
    TempHome temp;
    FakeHome home(temp);
    const std::string h = temp.home();
    home.file(".cache/b", 4096)
        .file(".cache/a", 4096)
        .file(".cache/big/x", 100'000)
        .file(".cache/Cookies/x", 100'000) // protected: left out silently
        .link(".cache/ln", h + "/elsewhere")
        .file("elsewhere/huge", 500'000)
        .file("real-npm/pkg", 10)
        .link(".npm/_cacache", h + "/real-npm") // a linked root is an issue
        .file(".local/share/Trash/files/old.txt", 20'000);
    // A name that is not text is skipped.
    FakeHome(h + "/.cache").file(std::string("bad\xff"), 1);

    const auto scan = CleanupScanner(homeAllowlist(h)).scan();
    std::vector<std::string> names;
    for (const auto& c : scan.candidates) names.push_back(c.name);
    // `a` and `b` have the same size, so their order comes from the name, although `b` was created
    // first. The link is last with only its own blocks, not the 500,000 bytes behind it.
    EXPECT_EQ(names, (std::vector<std::string>{"big", "old.txt", "a", "b", "ln"}));
    EXPECT_EQ(scan.issues,
              std::vector<CleanupError>{CleanupError::rootRejected(h + "/.npm/_cacache", "is a symbolic link")});
    EXPECT_FALSE(scan.trashIssue());

    const auto& ln = scan.candidates.back();
    EXPECT_TRUE(ln.isSymlink);
    EXPECT_EQ(ln.path, h + "/.cache/ln");
    EXPECT_LT(ln.sizeBytes, 4096);
    const auto trash = scan.candidatesOf(CleanupKind::trash);
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0].rootID, "trash");
    EXPECT_EQ(trash[0].path, temp.dataHome() + "/Trash/files/old.txt");
    EXPECT_EQ(scan.candidatesOf(CleanupKind::cache).size(), 4u);

    // With none of the root folders created, the scan stays silent: a missing root is no issue
    // here, though validate refuses paths below one.
    TempHome bare;
    const auto none = CleanupScanner(homeAllowlist(bare.home())).scan();
    EXPECT_TRUE(none.candidates.empty());
    EXPECT_TRUE(none.issues.empty());
}

TEST(CleanupScanner, ClassifiesListingFailures) {
    const CleanupRoot cache{"user-caches", "User caches", "/h/c", "", CleanupKind::cache};
    const CleanupRoot trash{"trash", "Trash", "/h/t", "", CleanupKind::trash};
    // The error depends on both errno and the root's kind: a refused permission becomes
    // trashPermissionDenied only for the Trash, while EIO there, or EACCES on a cache, is plain
    // `unreadable` with the system's text.
    EXPECT_EQ(CleanupScanner::classify(EACCES, trash), CleanupError::trashPermissionDenied("/h/t"));
    EXPECT_EQ(CleanupScanner::classify(EPERM, trash), CleanupError::trashPermissionDenied("/h/t"));
    EXPECT_EQ(CleanupScanner::classify(EIO, trash), CleanupError::unreadable("/h/t", "Input/output error"));
    EXPECT_EQ(CleanupScanner::classify(EACCES, cache), CleanupError::unreadable("/h/c", "Permission denied"));
    EXPECT_TRUE(CleanupMath::isPermissionMessage(CleanupError::trashPermissionDenied("/t").errorDescription()));
}

TEST(CleanupScanner, UnreadableTrashAndCacheRootAreIssuesOthersStillScan) {
    TempHome temp;
    const std::string shared = FakeHome::sharedFolder(temp);
    EXPECT_TRUE(runAsUnprivileged([&] {
        FakeHome home(shared);
        home.file(".cache/keep", 10).unreadable("trash/files").unreadable(".npm/_cacache");
        // Root ignores permission bits, so the unreadable folders would list normally. The skip,
        // like the ASSERT further down, returns from this lambda only.
        if (::geteuid() == 0) GTEST_SKIP() << "nothing is refused to root";
        auto roots = CleanupRoot::standard(shared, shared + "/.cache", shared + "/trash/files");
        const auto scan = CleanupScanner(CleanupAllowlist(shared, roots)).scan();
        // Issues come in the order of the roots, npm before Trash.
        EXPECT_EQ(scan.issues,
                  (std::vector<CleanupError>{CleanupError::unreadable(shared + "/.npm/_cacache", "Permission denied"),
                                             CleanupError::trashPermissionDenied(shared + "/trash/files")}));
        EXPECT_EQ(scan.trashIssue(), CleanupError::trashPermissionDenied(shared + "/trash/files"));
        ASSERT_EQ(scan.candidates.size(), 1u);
        EXPECT_EQ(scan.candidates[0].name, "keep");
    }));
}

TEST(CleanupSelection, ChoosesOnlyCacheItems) {
    const auto now = Clock::now();
    // Ages round down to whole days: 604,805 s is 7 days, while `six` at 604,740 s is one minute
    // short and counts as 6. The sizes double from 10 to 160, so a total identifies exactly which
    // items were added.
    const auto seven = cacheItem("/c/seven", 10, secondsAgo(7 * 86400 + 5));
    const auto six = cacheItem("/c/six", 20, secondsAgo(7 * 86400 - 60));
    const auto undated = cacheItem("/c/undated", 40);
    const auto future = cacheItem("/c/future", 80, secondsAgo(-86400));
    auto trashItem = cacheItem("/t/item", 160, secondsAgo(100 * 86400));
    trashItem.kind = CleanupKind::trash;
    const std::vector<CleanupCandidate> all{seven, six, undated, future, trashItem};

    CleanupSelection selection;
    selection.toggle(trashItem);
    EXPECT_TRUE(selection.paths().empty());
    selection.toggle(future); // chosen by hand, kept by selectOlder
    // selectOlder adds to the selection rather than replacing it. `six` is too young, `undated`
    // has no age to compare, and the old Trash item is passed over because of its kind.
    selection.selectOlder(7, all, now);
    EXPECT_EQ(selection.paths(), (std::set<std::string>{"/c/seven", "/c/future"}));
    EXPECT_EQ(selection.total(all), 90);
    // Chosen items keep the order of the list given, not the sorted order of paths(), where
    // "/c/future" comes first.
    EXPECT_EQ(selection.chosen(all), (std::vector<CleanupCandidate>{seven, future}));

    CleanupSelection everything;
    everything.selectOlder(0, all, now);
    // A limit of 0 days takes in the undated and future items as well; only the Trash item stays
    // out.
    EXPECT_EQ(everything.paths().size(), 4u);
    // prune keeps the chosen paths still present in the list and adds nothing, so the Trash item
    // does not slip in.
    everything.prune({six, trashItem});
    EXPECT_EQ(everything.paths(), std::set<std::string>{"/c/six"});
    everything.toggle(six);
    EXPECT_TRUE(everything.paths().empty());
    EXPECT_EQ(cacheItem("/x", 0, secondsAgo(36 * 3600)).ageDays(now), 1);
    EXPECT_EQ(undated.ageDays(now), std::nullopt);
}

TEST(CleanupMath, SumsAndCaps) {
    EXPECT_EQ(CleanupMath::total({}), 0);
    // A negative first amount is raised to 0, and the difference also stops at 0 instead of
    // becoming -3; with 10 and 3 it is 7.
    EXPECT_EQ(CleanupMath::reclaimed(-5, 3), (Reclaimed{0, 3, 0}));
    EXPECT_EQ(CleanupMath::reclaimed(10, 3), (Reclaimed{10, 3, 7}));
    // Paths that match no item, such as "/z", add nothing.
    EXPECT_EQ(CleanupMath::remaining({cacheItem("/a", 5), cacheItem("/b", 7)}, {"/b", "/z"}), 7);
    EXPECT_EQ(CleanupMath::freeGain(10, std::nullopt), std::nullopt);
    // Free space may shrink, so 4 - 10 stays -6 and is not raised to 0. An unknown second reading
    // gives no answer at all.
    EXPECT_EQ(CleanupMath::freeGain(10, 4), -6);
    for (const char* text : {"Allow access in Privacy settings", "Operation not permitted", "Cannot read /x"})
        EXPECT_TRUE(CleanupMath::isPermissionMessage(text)) << text;
    EXPECT_FALSE(CleanupMath::isPermissionMessage("Input/output error"));
    // Duplicates go before the cap applies: a, b, a, c becomes a, b, c; two are kept and 1 is
    // reported as left out. A negative cap acts like 0.
    EXPECT_EQ(CleanupMath::capPaths({"a", "b", "a", "c"}, 2), (CappedPaths{{"a", "b"}, 1}));
    EXPECT_EQ(CleanupMath::capPaths({"a", "b", "a", "c"}, 0), (CappedPaths{{}, 3}));
    EXPECT_EQ(CleanupMath::capPaths({"a"}, -4), (CappedPaths{{}, 1}));
}
