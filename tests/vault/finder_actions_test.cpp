/*
 * Exercises the search for large or long unopened files and the action that moves chosen vault
 * files to the Trash. The search tests build files with set sizes and access times and compare the
 * ranked names. The Trash tests pass paths to VaultActions::trash, which judges each one and hands
 * those it accepts to a TrashService; a recording service shows what got through, and the real one
 * is used where folders are swapped during the move. Each path yields one outcome, holding either
 * an error or the new place.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/iso_time.h"
#include "platform/trash.h"
#include "reclaim/execution/trash_mover.h"
#include "support/folder_flipper.h"
#include "support/private_mounts.h"
#include "vault/large_file_finder.h"
#include "vault/vault_actions.h"
#include "vault_fixture.h"

namespace orvel::vault {
namespace {

using namespace std::chrono_literals;
using test::writeFile;

// Splits each time into whole seconds and leftover nanoseconds, which works for times from 1970
// on, where the remainder is not negative. Call it after writing the file, since a write sets the
// modification time anew. The function returns void because ASSERT_EQ needs that; a failure leaves
// only this helper, not the calling test.
void setTimes(const std::string& path, TimePoint accessed, TimePoint modified) {
    const auto spec = [](TimePoint t) {
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
        return timespec{ns / 1000000000, ns % 1000000000};
    };
    // utimensat takes the access time first and the modification time second.
    const struct timespec times[2] = {spec(accessed), spec(modified)};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

std::vector<std::string> names(const std::vector<LargeFileItem>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item.name);
    return out;
}

TEST(LargeFileFinder, KeepsTheBiggestAndTheLongestUnopenedAfterTheFilters) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    const TimePoint now = *platform::parseIso("2026-06-01T00:00:00Z");
    const struct {
        const char* name;
        size_t size;
        int daysAgo;
    } files[] = {{"a.mov", 500, 400},  {"b.jpg", 300, 800}, {"c.pdf", 300, 10},
                 {"d.zip", 900, 1000}, {"e.txt", 50, 2000}, {"f.jpg", 700, 366}};
    for (const auto& f : files) {
        writeFile(v + "/" + f.name, std::string(f.size, 'x'));
        // The modification time is 5000 days back for each file, so a search that ranked by it
        // instead of by the access time would see six equal ages and give another order.
        setTimes(v + "/" + f.name, now - std::chrono::hours(24 * f.daysAgo), now - std::chrono::hours(24 * 5000));
    }

    LargeFileOptions options;
    options.topN = 3;
    // Drops e.txt with its 50 bytes from the results, yet it still counts as scanned, which is why
    // the count below is 6.
    options.minBytes = 100;
    LargeFileResult result = LargeFileFinder::find(v, {}, options, now);
    EXPECT_EQ(names(result.biggest), (std::vector<std::string>{"d.zip", "f.jpg", "a.mov"}));
    // Without notAccessedDays the second list is not filled.
    EXPECT_TRUE(result.notAccessed.empty());
    EXPECT_EQ(result.scanned, 6);

    // Four files of sufficient size are older than 365 days: d (1000), b (800), a (400) and f
    // (366). With topN at 3, f.jpg drops out. e.txt is older still, but too small.
    options.notAccessedDays = 365;
    result = LargeFileFinder::find(v, {}, options, now);
    EXPECT_EQ(names(result.notAccessed), (std::vector<std::string>{"d.zip", "b.jpg", "a.mov"}));
    EXPECT_EQ(names(result.biggest), (std::vector<std::string>{"d.zip", "f.jpg", "a.mov"}));

    options.topN = 0; // acts as 1
    options.notAccessedDays.reset();
    // Two files share the kind of x.jpg, b.jpg with 300 bytes and f.jpg with 700; the limit of one
    // keeps the bigger.
    options.kinds = std::set<core::CatalogKind>{core::Catalog::kind("x.jpg")};
    EXPECT_EQ(names(LargeFileFinder::find(v, {}, options, now).biggest), std::vector<std::string>{"f.jpg"});
    // An empty set lets no kind through, unlike an unset option, which does not filter by kind.
    options.kinds = std::set<core::CatalogKind>{};
    EXPECT_TRUE(LargeFileFinder::find(v, {}, options, now).biggest.empty());

    options = {};
    options.minBytes = 300;
    options.topN = 10;
    result = LargeFileFinder::find(v, {}, options, now);
    EXPECT_EQ(names(result.biggest), (std::vector<std::string>{"d.zip", "f.jpg", "a.mov", "b.jpg", "c.pdf"}))
        << "a file of exactly the minimum passes; equal sizes by path";
}

TEST(LargeFileItem, CountsWholeDaysSinceLastUse) {
    const TimePoint now = *platform::parseIso("2026-06-01T00:00:00Z");
    LargeFileItem item;
    // With neither time known there is no answer, rather than a zero.
    EXPECT_FALSE(item.daysSinceAccess(now));
    // The modification time stands in while the access time is unset: 49 hours make two whole
    // days.
    item.modified = now - 49h;
    EXPECT_EQ(item.daysSinceAccess(now), 2);
    // A known access time wins over the modification time, which would still give 2. Lying five
    // hours ahead, it yields 0 and not a negative number.
    item.accessed = now + 5h;
    EXPECT_EQ(item.daysSinceAccess(now), 0);
}

// Stands in for the Trash without touching the disk. It notes the path before it may throw, so a
// failed move also appears in calls, and it builds the returned place from the last path component
// alone.
class RecordingTrash : public TrashService {
public:
    std::optional<std::string> trash(const platform::JudgedItem& item) override {
        const std::string& path = item.path;
        calls.push_back(path);
        if (path.ends_with("fails.txt")) throw std::runtime_error("The Trash is full.");
        return "/trash/" + path.substr(path.rfind('/') + 1);
    }
    std::vector<std::string> calls;
};

TEST(VaultActions, RefusesProtectedPackagedAndChangedPathsAndMovesTheRestInOrder) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    for (const char* name : {"Private/a.txt", "Private/sub/b.txt", "PrivateStuff/c.txt", "Tool.app/Contents/bin",
                             "Lib.photoslibrary/d.jpg", "README.APP", "ok.txt", "fails.txt", "folder/x"})
        writeFile(v + "/" + name, "x");
    ::symlink((v + "/Private").c_str(), home.path("shortcut").c_str());
    ::symlink("ok.txt", (v + "/link.txt").c_str());

    // "PrivateStuff" shares only the first letters of the protected name and has to pass, while
    // the shortcut outside the vault leads into Private and has to be refused. README.APP is a
    // plain file, but its ending counts as a package in capitals too. link.txt points to a regular
    // file and is refused for being a link.
    const std::vector<std::string> paths{v + "/Private/a.txt",
                                         v + "/Private/sub/b.txt",
                                         home.path("shortcut/a.txt"),
                                         v + "/PrivateStuff/c.txt",
                                         v + "/Tool.app/Contents/bin",
                                         v + "/Lib.photoslibrary/d.jpg",
                                         v + "/README.APP",
                                         v + "/gone.txt",
                                         v + "/folder",
                                         v + "/link.txt",
                                         v + "/fails.txt",
                                         v + "/./ok.txt"};
    RecordingTrash service;
    // Only v/Private is protected; the other refusals come from the path or from what lies there.
    const auto outcomes = VaultActions::trash({paths}, {v + "/Private"}, service);
    // Must hold before the loop, which pairs outcomes, paths and expected texts by index.
    ASSERT_EQ(outcomes.size(), paths.size());
    // A null stands for success. The text after the refusals is the message of the exception
    // thrown by the service: it becomes the error of that one path, and the next path is still
    // handled.
    const char* expected[] = {VaultActions::kProtectedRefusal,
                              VaultActions::kProtectedRefusal,
                              VaultActions::kProtectedRefusal,
                              nullptr,
                              VaultActions::kPackageRefusal,
                              VaultActions::kPackageRefusal,
                              VaultActions::kPackageRefusal,
                              VaultActions::kNotPlainRefusal,
                              VaultActions::kNotPlainRefusal,
                              VaultActions::kNotPlainRefusal,
                              "The Trash is full.",
                              nullptr};
    for (size_t i = 0; i < paths.size(); ++i) {
        // The outcome repeats the path as it was asked for, "/./" included, although the service
        // receives the cleaned one.
        EXPECT_EQ(outcomes[i].path, paths[i]);
        EXPECT_EQ(outcomes[i].error, expected[i] ? std::optional<std::string>(expected[i]) : std::nullopt) << paths[i];
        EXPECT_EQ(outcomes[i].trashedTo.has_value(), expected[i] == nullptr) << paths[i];
    }
    // The service is handed each file as checked: through its real folder.
    EXPECT_EQ(service.calls, (std::vector<std::string>{v + "/PrivateStuff/c.txt", v + "/fails.txt", v + "/ok.txt"}));
    EXPECT_TRUE(VaultActions::trash({}, {}, service).empty());
}

// A protected folder shown inside the vault by a bind mount is the same
// folder: the file system gives it the same device and inode, whatever path
// leads there, so its files and those of its subfolders stay.
TEST(VaultActions, AProtectedFolderReachedThroughABindMountIsStillProtected) {
    orvel::test::TempHome home;
    const std::string v = home.path("V");
    writeFile(home.path("Protected/p.txt"), "p");
    writeFile(home.path("Protected/sub/q.txt"), "q");
    writeFile(v + "/ok.txt", "o");
    ::mkdir((v + "/bind").c_str(), 0700);
    const auto outcome = orvel::test::runWithPrivateMounts([&] {
        orvel::test::bindMount(home.path("Protected"), v + "/bind");
        RecordingTrash service;
        // The text of the first two paths has nothing in common with the protected path, so
        // comparing names would let them through.
        const auto outcomes = VaultActions::trash({{v + "/bind/p.txt", v + "/bind/sub/q.txt", v + "/ok.txt"}},
                                                  {home.path("Protected")}, service);
        ASSERT_EQ(outcomes.size(), 3u);
        EXPECT_EQ(outcomes[0].error, std::optional<std::string>(VaultActions::kProtectedRefusal));
        EXPECT_EQ(outcomes[1].error, std::optional<std::string>(VaultActions::kProtectedRefusal));
        EXPECT_EQ(service.calls, std::vector<std::string>{v + "/ok.txt"});
    });
    // An empty outcome means the mounts could not be made, so the test is skipped instead of
    // passing without having checked anything.
    if (!outcome) GTEST_SKIP() << "mounting is not allowed here";
    EXPECT_TRUE(*outcome);
}

// The file checked is the file moved: a vault folder swapped for a link to a
// protected folder after the check, or back and forth all through the check
// and the move, never sends a protected file to the Trash.
TEST(VaultActions, AFolderSwappedForALinkToAProtectedFolderSendsNothingOfItToTheTrash) {
    orvel::test::TempHome home;
    const std::string d = home.path("V/d");
    const std::string guarded = home.path("Protected");
    writeFile(guarded + "/p.txt", "protected");
    // Writes through the path of d, so d must be the real folder at that moment. Through the link
    // it would overwrite the protected file with "vault copy".
    auto fresh = [&] { writeFile(d + "/p.txt", "vault copy"); };
    fresh();

    // Swapped once, between the check and the move.
    class SwapFirst final : public TrashService {
    public:
        SwapFirst(std::string folder, std::string target) : folder_(std::move(folder)), target_(std::move(target)) {}
        // Runs after VaultActions has judged the path, so the swap falls between the judgement and
        // the real move that follows.
        std::optional<std::string> trash(const platform::JudgedItem& item) override {
            orvel::test::FolderFlipper::toLink(folder_, target_);
            return inner_.trash(item);
        }

    private:
        std::string folder_, target_;
        SystemTrash inner_;
    } swapping(d, guarded);
    const auto once = VaultActions::trash({{d + "/p.txt"}}, {guarded}, swapping);
    // Puts the real folder back before the loop below writes to it again.
    orvel::test::FolderFlipper::restore(d);
    ASSERT_EQ(once.size(), 1u);
    EXPECT_EQ(once[0].error, "A folder on the way to " + d +
                                 "/p.txt is now a symbolic link; Orvel never follows links, so it stays where it is");
    EXPECT_EQ(test::readFile(guarded + "/p.txt"), "protected");

    SystemTrash system;
    int moved = 0;
    for (int round = 0; round < 20; ++round) {
        // An earlier round may have moved the file away, so each round starts with a new copy.
        fresh();
        orvel::test::FolderFlipper flipper(d, guarded);
        const auto outcomes = VaultActions::trash({{d + "/p.txt"}}, {guarded}, system);
        // The swapping has to end before the protected file is read and before the next round
        // writes through d.
        flipper.stop();
        moved += outcomes[0].trashedTo ? 1 : 0;
        ASSERT_EQ(test::readFile(guarded + "/p.txt"), "protected") << "round " << round;
        for (const auto& entry : platform::Trash(std::vector<std::string>{}).list())
            ASSERT_EQ(entry.originalPath, d + "/p.txt") << "round " << round;
    }
    // Either outcome is allowed in a round, depending on when the swap hits, so the number of
    // moves is recorded and not asserted.
    RecordProperty("moved", moved);
}

} // namespace
} // namespace orvel::vault
