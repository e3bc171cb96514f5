/*
 * Checks the arithmetic, wording and storage behind a disk-usage result. The first tests feed
 * hand-made buckets and capacities to Reconciliation::make and compare the sums, the order of
 * buckets and causes, and the exact texts. The cache tests then save results as JSON in a
 * temporary home, load them back, and look at which unreadable files are renamed and which stay in
 * place. A test that touches the disk makes its own TempHome, so no files pass from one test to
 * another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "platform/formatters.h"
#include "platform/iso_time.h"
#include "reclaim/explorer/explorer_cache.h"
#include "reclaim/explorer/explorer_result.h"
#include "support/temp_home.h"

using namespace orvel::reclaim;
using orvel::test::readFile;
using orvel::test::TempHome;
using orvel::test::writeFile;

namespace {

// The id and path are both derived from the name, so "a" gives "id:a" and "/a", and distinct names
// give distinct buckets.
ExplorerBucket bucket(const std::string& name, int64_t bytes) {
    return {"id:" + name, name, "/" + name, bytes, ExplorerGroup::home, true, false};
}

std::vector<std::string> causeIds(const Reconciliation& r) {
    std::vector<std::string> ids;
    for (const auto& cause : r.causes) ids.push_back(cause.id);
    return ids;
}

// Sorted because directory_iterator promises no order.
std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(ExplorerResult, CapacityFiguresNeverGoNegative) {
    // used() is the first figure minus the second and purgeable() the third minus the second, each
    // held at 0. With 100, 40, 70 that gives 60 used and 30 purgeable; with 100, 40, 30 the
    // purgeable part would be -10 and becomes 0.
    EXPECT_EQ((ExplorerCapacity{100, 120, 110}.used()), 0);
    EXPECT_EQ((ExplorerCapacity{100, 40, 30}.purgeable()), 0);
    EXPECT_EQ((ExplorerCapacity{100, 40, 70}.used()), 60);
    EXPECT_EQ((ExplorerCapacity{100, 40, 70}.purgeable()), 30);
    // No items are listed, so the 42 bytes of the smaller entries have to be part of the total by
    // themselves.
    EXPECT_EQ((ExplorerChildren{"/x", {}, 3, 42, {}, true}.totalBytes()), 42);
    // Buckets alone are not enough: without a capacity there is no used figure to compare them
    // with.
    ExplorerResult result;
    result.buckets = {bucket("a", 5)};
    EXPECT_FALSE(result.reconciliation());
}

TEST(ExplorerResult, ReconciliationTable) {
    struct Row {
        const char* label;
        int64_t used;
        std::vector<int64_t> sizes;
        int64_t purgeable;
        int snapshots;
        size_t denied;
        int64_t attributed, remainder;
        bool exceeds;
        std::vector<std::string> causes;
    };
    // Causes explain a remainder. In "over" the buckets sum to 110 of 100 used, so the remainder
    // stays at 0 and no cause is listed, unless folders were denied. In "all causes" 100 - 10
    // leaves 90, and the expected ids also fix the order in which causes are shown.
    const std::vector<Row> rows{
        {"over", 100, {60, 50}, 0, 0, 0, 110, 0, true, {}},
        {"over, denied", 100, {60, 50}, 5, 2, 1, 110, 0, true, {"denied"}},
        {"exact", 100, {60, 40}, 0, 0, 0, 100, 0, false, {}},
        {"negative bucket", 100, {60, -5}, 0, 0, 0, 60, 40, false, {"system", "users", "mounts"}},
        {"all causes",
         100,
         {10},
         7,
         3,
         2,
         10,
         90,
         false,
         {"snapshots", "purgeable", "system", "users", "mounts", "denied"}},
        {"negative used", -10, {}, -1, -1, 0, 0, 0, false, {}},
    };
    for (const auto& row : rows) {
        std::vector<ExplorerBucket> buckets;
        for (size_t i = 0; i < row.sizes.size(); ++i) buckets.push_back(bucket("b" + std::to_string(i), row.sizes[i]));
        // Only the number of denied paths matters to this table, so the same path is repeated.
        std::vector<std::string> denied(row.denied, "/x");
        auto r = Reconciliation::make(row.used, buckets, row.purgeable, row.snapshots, denied);
        EXPECT_EQ(r.attributed, row.attributed) << row.label;
        EXPECT_EQ(r.remainder, row.remainder) << row.label;
        EXPECT_EQ(r.attributedExceedsUsed, row.exceeds) << row.label;
        EXPECT_EQ(causeIds(r), row.causes) << row.label;
        // These matter for the last row, whose inputs of -10, -1 and -1 must be stored as 0.
        EXPECT_GE(r.used, 0);
        EXPECT_GE(r.purgeable, 0);
        EXPECT_GE(r.snapshotCount, 0);
    }
    // The bucket of -5 is itself stored as 0, not merely skipped in the sum. It comes last because
    // larger buckets go first, and the remainder is 100 - 60 = 40, or 40 percent.
    auto negative = Reconciliation::make(100, {bucket("a", 60), bucket("b", -5)}, 0, 0, {});
    EXPECT_EQ(negative.buckets.back().bytes, 0);
    EXPECT_DOUBLE_EQ(negative.percent(25), 25.0);
    EXPECT_DOUBLE_EQ(negative.remainderPercent(), 40.0);
    // With nothing used, both percentages are 0 instead of a division by zero.
    auto empty = Reconciliation::make(0, {}, 0, 0, {});
    EXPECT_EQ(empty.percent(10), 0.0);
    EXPECT_EQ(empty.remainderPercent(), 0.0);

    // Buckets of equal size fall back to a comparison of names by character code, which puts
    // capitals first: "Zeta" comes before "beta".
    auto ordered = Reconciliation::make(100, {bucket("beta", 5), bucket("Zeta", 5), bucket("Alpha", 5)}, 0, 0, {});
    std::vector<std::string> names;
    for (const auto& b : ordered.buckets) names.push_back(b.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "Zeta", "beta"}));
}

TEST(ExplorerResult, CauseTextsAndTheirSingulars) {
    // With no buckets the whole 100 is unexplained, so the remainder causes appear: snapshots
    // first, denied folders last.
    auto one = Reconciliation::make(100, {}, 0, 1, {"/a"});
    EXPECT_EQ(one.causes.front().text, "Snapshots: the snapshot tool lists 1 snapshot. They hold older copies of "
                                       "files, and no tool reports their size.");
    EXPECT_EQ(one.causes.back().text, "Folders Orvel may not read: 1 location. Your user may not read these folders, "
                                      "so their sizes are missing.");
    auto many = Reconciliation::make(100, {}, 2'000'000, 3, {"/a", "/b"});
    EXPECT_NE(many.causes[0].text.find("lists 3 snapshots."), std::string::npos);
    // The size goes through the same formatter as the product text, so this expectation follows
    // the formatter's own rules.
    EXPECT_EQ(many.causes[1].text, "Purgeable space: the system marks about " +
                                       orvel::platform::byteCountFile(2'000'000) +
                                       " as purgeable. It counts as used until the system needs it, and part of it "
                                       "may sit inside the folders above.");
    EXPECT_NE(many.causes.back().text.find(": 2 locations."), std::string::npos);
    // A bucket of 5 exceeds the 1 used, which leaves the denied cause alone in the list and gives
    // it a different wording: sizes may be too low, not missing.
    EXPECT_EQ(Reconciliation::make(1, {bucket("a", 5)}, 0, 0, {"/a", "/b"}).causes.front().text,
              "2 locations could not be read, so some sizes may be too low.");
    EXPECT_EQ(Reconciliation::make(1, {bucket("a", 5)}, 0, 0, {"/a"}).causes.front().text,
              "1 location could not be read, so some sizes may be too low.");
    // No snapshot count reconciles as none: the Linux causes alone.
    ExplorerResult result;
    result.capacity = ExplorerCapacity{100, 50, 50};
    const auto reconciled = result.reconciliation();
    ASSERT_TRUE(reconciled);
    std::vector<std::string> ids;
    for (const auto& cause : reconciled->causes) ids.push_back(cause.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"system", "users", "mounts"}));
}

TEST(ExplorerCache, RoundTripInTheStoredForm) {
    TempHome home;
    const std::string path = home.path("cache/explorer.json");
    ExplorerCache cache(path);
    EXPECT_FALSE(cache.load());

    ExplorerResult full;
    full.scannedAt = *orvel::platform::parseIso("2026-03-01T10:20:30.750Z");
    full.capacity = ExplorerCapacity{1000, 400, 450};
    // The second bucket has no path and leaves its last members at their defaults, so the round
    // trip covers an absent optional as well.
    full.buckets = {bucket("Documents", 300), {"home.files", "Loose files", std::nullopt, 7, ExplorerGroup::home}};
    full.snapshotCount = 2;
    full.denied = {"/a/b"};
    full.notes = {"n"};
    full.seconds = 1.5;
    full.stoppedEarly = true;
    ASSERT_TRUE(cache.save(full)); // the missing folder is made
    auto back = cache.load();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->scannedAt, *orvel::platform::parseIso("2026-03-01T10:20:30Z")); // whole seconds
    // Saving drops the .750, so the original time is put back before the whole results are
    // compared.
    back->scannedAt = full.scannedAt;
    EXPECT_EQ(*back, full);

    ExplorerResult bare;
    bare.scannedAt = *orvel::platform::parseIso("2026-03-01T10:20:30Z");
    bare.buckets = {{"home.files", "Loose files", std::nullopt, 7, ExplorerGroup::home}};
    ASSERT_TRUE(cache.save(bare));
    // The stored bytes are fixed exactly: keys in alphabetical order, absent optionals left out
    // instead of written as null, and seconds as 0.0.
    EXPECT_EQ(readFile(path), R"({"result":{"buckets":[{"bytes":7,"complete":true,"denied":false,"group":"home",)"
                              R"("id":"home.files","name":"Loose files"}],"denied":[],"notes":[],)"
                              R"("scannedAt":"2026-03-01T10:20:30Z","seconds":0.0,"stoppedEarly":false},"version":1})");
    EXPECT_EQ(cache.load(), bare);

    bare.notes = {"a/b"};
    ASSERT_TRUE(cache.save(bare));
    EXPECT_NE(readFile(path).find(R"("a\/b")"), std::string::npos);
    // "blocker" is a regular file, so no folder can be made below it and save has to report
    // failure.
    writeFile(home.path("blocker"), "x");
    EXPECT_FALSE(ExplorerCache(home.path("blocker/sub/explorer.json")).save(bare));
}

TEST(ExplorerCache, DamagedFilesAreSetAsideOtherVersionsKept) {
    TempHome home;
    const std::string folder = home.path("store");
    const std::string path = folder + "/orvel-reclaim-explorer.json";
    const std::string good = R"({"result":{"buckets":[],"denied":[],"notes":[],"scannedAt":"2026-03-01T10:20:30Z",)"
                             R"("seconds":1,"stoppedEarly":false},"version":1})";
    // A file that does not exist is simply no result.
    ASSERT_TRUE(ExplorerCache(path).load() == std::nullopt);
    writeFile(path, good);
    ASSERT_TRUE(ExplorerCache(path).load());

    // Each text fails at a different point: no JSON at all, the wrong top-level type, an unknown
    // group, a date with a fraction, a missing stoppedEarly, and a version that is not a number.
    const std::vector<std::pair<const char*, std::string>> damaged{
        {"empty", ""},
        {"array", "[]"},
        {"unknown group", R"({"result":{"buckets":[{"bytes":7,"complete":true,"denied":false,"group":"volumes",)"
                          R"("id":"x","name":"x"}],"denied":[],"notes":[],"scannedAt":"2026-03-01T10:20:30Z",)"
                          R"("seconds":1,"stoppedEarly":false},"version":1})"},
        {"fractional date", R"({"result":{"buckets":[],"denied":[],"notes":[],"scannedAt":"2026-03-01T10:20:30.5Z",)"
                            R"("seconds":1,"stoppedEarly":false},"version":1})"},
        {"missing key", R"({"result":{"buckets":[],"denied":[],"notes":[],"scannedAt":"2026-03-01T10:20:30Z",)"
                        R"("seconds":1},"version":1})"},
        {"version as text", R"({"result":{},"version":"1"})"},
    };
    const std::regex aside(R"(orvel-reclaim-explorer\.json\.corrupt-\d+-[0-9A-F]{6})");
    for (const auto& [label, text] : damaged) {
        // Clears the renamed file of the previous row, since exactly one file is expected below.
        std::filesystem::remove_all(folder);
        writeFile(path, text);
        EXPECT_FALSE(ExplorerCache(path).load()) << label;
        auto names = filesIn(folder);
        ASSERT_EQ(names.size(), 1u) << label;
        EXPECT_TRUE(std::regex_match(names[0], aside)) << label << ": " << names[0];
        // The first load moved the file away, so the second finds nothing to read under the
        // original name.
        EXPECT_FALSE(ExplorerCache(path).load()) << label;
    }
    // Another version is read as nothing and left in place, whatever its shape.
    std::filesystem::remove_all(folder);
    writeFile(path, R"({"result":["new shape"],"version":2})");
    EXPECT_FALSE(ExplorerCache(path).load());
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"orvel-reclaim-explorer.json"});
}

TEST(ExplorerCache, PathFromTheEnvironment) {
    TempHome home;
    // The variable's value is returned as written, with the tilde not expanded. An empty value
    // counts as unset and gives the default in the support folder.
    EXPECT_EQ(ExplorerCache::fileURL({{"ORVEL_RECLAIM_EXPLORER", "~/x.json"}}), "~/x.json");
    EXPECT_EQ(ExplorerCache::fileURL({{"ORVEL_RECLAIM_EXPLORER", ""}}),
              home.supportFolder() + "/orvel-reclaim-explorer.json");
    EXPECT_EQ(ExplorerCache::standard({}).path(), home.supportFolder() + "/orvel-reclaim-explorer.json");
}
