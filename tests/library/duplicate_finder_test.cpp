/*
 * Exercises the duplicate search from media items to report: items that share a size are hashed,
 * equal hashes form groups, and groups are ordered by the bytes they waste. Real files in a
 * temporary home back the items, while the claimed size can differ from the real one to steer what
 * becomes a candidate. The progress callback is recorded as pairs of done and total, and the
 * synchronous and the threaded entry points are both covered.
 */
#include "library/duplicate_finder.h"

#include <fcntl.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "platform/file_hash.h"
#include "support/temp_home.h"

namespace orvel::library {
namespace {

using test::writeFile;
using Calls = std::vector<std::pair<int, int>>;

class DuplicateFinderTest : public ::testing::Test {
protected:
    // A file of that content and an item for it claiming `size` bytes
    // (the content's size unless given).
    MediaItem file(const std::string& name, const std::string& content, int64_t size = -1) {
        // The claimed size alone goes into the item; the file on disk keeps its true length, and a
        // negative size means "use that length".
        const std::string at = home_.path("card/" + name);
        writeFile(at, content);
        return MediaItem::make(at, name, MediaKind::image, size < 0 ? static_cast<int64_t>(content.size()) : size,
                               TimePoint{}, 2020, 1, false, false);
    }

    static std::vector<std::string> names(const DuplicateGroup& group) {
        std::vector<std::string> out;
        for (const auto& item : group.items) out.push_back(item.fileName);
        return out;
    }

    test::TempHome home_;
};

TEST_F(DuplicateFinderTest, GroupsBySizeThenContentLargestWasteFirst) {
    const std::vector<MediaItem> items = {
        file("c10.jpg", "0123456789"),
        file("a10.jpg", "0123456789"),
        file("b10.jpg", "0123456789"),
        file("x15.jpg", "fifteen bytes!!"),
        file("y15.jpg", "fifteen bytes!!"),
        file("same-size-1.jpg", "aaaaaaaaaaaaaaaaaaaaaaaa"),
        file("same-size-2.jpg", "bbbbbbbbbbbbbbbbbbbbbbbb"),
        file("empty-1.jpg", ""),
        file("empty-2.jpg", ""),
        file("unique.jpg", "only one of this size"),
    };
    // Candidates are the three 10-byte, two 15-byte and two 24-byte files, 7 in all. The 24-byte
    // pair differs in content, so it is hashed but forms no group.
    Calls calls;
    const auto report = DuplicateFinder::findSync(items, false, {}, [&](int d, int t) { calls.push_back({d, t}); });
    ASSERT_EQ(report.groups.size(), 2u);
    // The items went in as c, a, b, so the order inside a group does not depend on the input
    // order.
    EXPECT_EQ(names(report.groups[0]), (std::vector<std::string>{"a10.jpg", "b10.jpg", "c10.jpg"}));
    // One copy counts as needed and the rest as waste: three files of 10 bytes waste 2 x 10 = 20,
    // and the 15-byte pair wastes 15.
    EXPECT_EQ(report.groups[0].wastedBytes(), 20);
    // A group is identified by the hash its members share, so the id can be checked by hashing one
    // member directly.
    EXPECT_EQ(report.groups[0].id(), *platform::sha256IfWhole(AT_FDCWD, items[0].sourcePath));
    EXPECT_EQ(report.groups[1].wastedBytes(), 15);
    EXPECT_EQ(report.wastedBytes(), 35);
    EXPECT_EQ(report.hashedFiles, 7); // same sizes only; empty files never
    EXPECT_EQ(report.hashes.size(), 7u);
    EXPECT_FALSE(report.hashes.contains(items[9].id));
    // With 7 candidates no tenth file is reached, so the closing call is the only one.
    EXPECT_EQ(calls, (Calls{{7, 7}}));
    EXPECT_FALSE(report.cancelled);

    // Asking for every hash adds the file with a size of its own: 10 items less the 2 empty ones
    // make 8. The groups stay the same.
    const auto all = DuplicateFinder::findSync(items, true, {});
    EXPECT_EQ(all.hashedFiles, 8);
    EXPECT_TRUE(all.hashes.contains(items[9].id));
    EXPECT_EQ(all.groups, report.groups);
}

TEST_F(DuplicateFinderTest, EqualWasteIsOrderedByHash) {
    // Both pairs waste 4 bytes, so waste cannot order them; the hash breaks the tie and keeps the
    // report stable between runs.
    const std::vector<MediaItem> items = {file("a1", "aaaa"), file("a2", "aaaa"), file("b1", "bbbb"),
                                          file("b2", "bbbb")};
    const auto report = DuplicateFinder::findSync(items, false, {});
    ASSERT_EQ(report.groups.size(), 2u);
    EXPECT_LT(report.groups[0].hash, report.groups[1].hash);
}

// Two folders, or two files whose reads fail, claim the same size: neither has
// a hash, so they are never reported as copies of each other.
TEST_F(DuplicateFinderTest, WhatCannotBeReadJoinsNoGroup) {
    std::filesystem::create_directories(home_.path("card/Folder A.jpg"));
    std::filesystem::create_directories(home_.path("card/Folder B.jpg"));
    auto claim = [&](const std::string& name) {
        return MediaItem::make(home_.path("card/" + name), name, MediaKind::image, 4096, {}, 2020, 1, false, false);
    };
    // All four claim 4096 bytes and so become candidates, though only ok.jpg can be read.
    const std::vector<MediaItem> items = {claim("Folder A.jpg"), claim("Folder B.jpg"), claim("gone.jpg"),
                                          file("ok.jpg", std::string(4096, 'o'))};
    const auto report = DuplicateFinder::findSync(items, false, {});
    EXPECT_TRUE(report.groups.empty());
    // hashedFiles counts attempts, failed ones included, while hashes holds just the successes: 4
    // against 1.
    EXPECT_EQ(report.hashedFiles, 4);
    EXPECT_EQ(report.hashes.size(), 1u);
}

TEST_F(DuplicateFinderTest, ProgressEveryTenthAndLast) {
    std::vector<MediaItem> items;
    // All 25 files share size and content, so each one is a candidate and the total is 25.
    for (int i = 0; i < 25; ++i) items.push_back(file("f" + std::to_string(100 + i), "same"));
    Calls calls;
    DuplicateFinder::findSync(items, false, {}, [&](int d, int t) { calls.push_back({d, t}); });
    EXPECT_EQ(calls, (Calls{{10, 25}, {20, 25}, {25, 25}}));

    calls.clear();
    // With no items the callback is not called at all, not even with a total of zero.
    const auto none = DuplicateFinder::findSync({}, true, {}, [&](int d, int t) { calls.push_back({d, t}); });
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(none.hashes.empty());
    EXPECT_EQ(none.hashedFiles, 0);
}

// A run cancelled before its first candidate hashes nothing; one with no
// candidate is never cancelled; the task on a thread of its own hashes all.
TEST_F(DuplicateFinderTest, Cancellation) {
    // The first two share a size of 5 bytes; the third has 3 and becomes a candidate only when
    // every hash is asked for.
    const std::vector<MediaItem> items = {file("a.jpg", "12345"), file("b.jpg", "abcde"), file("c.jpg", "xyz")};
    auto cancelled = platform::CancelFlag::make();
    cancelled.cancel();
    const auto report = DuplicateFinder::findSync(items, true, cancelled);
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.hashedFiles, 0);
    EXPECT_TRUE(report.groups.empty());
    EXPECT_TRUE(report.hashes.empty());

    // The same flag, already set, is passed again, but a lone file has no size partner and there
    // is no work to cut short.
    const auto nothingToDo = DuplicateFinder::findSync({items[2]}, false, cancelled);
    EXPECT_FALSE(nothingToDo.cancelled);

    auto task = DuplicateFinder::find(items, true);
    const auto done = task.get();
    EXPECT_EQ(done.hashes.at(items[2].id), *platform::sha256IfWhole(AT_FDCWD, items[2].sourcePath));
    EXPECT_EQ(done.hashedFiles, 3);
}

} // namespace
} // namespace orvel::library
