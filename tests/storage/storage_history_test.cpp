/*
 * Exercises the daily disk usage history through a real JSON file in a temporary home. Samples
 * enter through record, and entries, change and trendSentence are compared with what the file
 * holds. Several tests write the file by hand after the history object exists, and they rely on
 * the next call picking that content up. Days are cut in one fixed time zone, so results don't
 * depend on where the tests run.
 */
#include "storage/storage_history.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::storage {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::readFile;
using test::writeFile;

const std::string zone = "Europe/Berlin";

// The default hour is noon, which keeps a test that only cares about the date well away from
// midnight.
TimePoint local(int y, int m, int d, int h = 12, int min = 0, int s = 0) {
    return platform::fromLocal(y, m, d, h, min, s, zone);
}

// Entries are written in the order given, with no sorting or escaping, so a test can produce a
// badly ordered file. The comma depends on length: only "[" is present before the first entry, so
// size 1 means no separator yet.
std::string entriesJson(const std::vector<StorageHistoryEntry>& entries) {
    std::string out = "[";
    for (const auto& e : entries)
        out += std::string(out.size() > 1 ? "," : "") + "{\"date\":\"" + e.date +
               "\",\"freeBytes\":" + std::to_string(e.freeBytes) + ",\"usedBytes\":" + std::to_string(e.usedBytes) +
               "}";
    return out + "]";
}

class StorageHistoryTest : public ::testing::Test {
protected:
    // Members are built in declaration order: the path needs the home, and the history needs the
    // path. Reordering them would read unbuilt members.
    test::TempHome home;
    std::string path = home.supportFolder() + "/storage-history.json";
    StorageHistory history{path, zone};
};

TEST_F(StorageHistoryTest, OneEntryPerLocalDayAndTheLatestSampleWins) {
    history.record(DiskSample{500, 1000}, local(2025, 1, 10, 8));
    // One second before local midnight still belongs to the 10th, so this replaces the morning
    // sample: 1000 - 400 gives 600 used. The next sample, two seconds later, opens a new day.
    history.record(DiskSample{400, 1000}, local(2025, 1, 10, 23, 59, 59));
    history.record(DiskSample{2000, 1000}, local(2025, 1, 11, 0, 0, 1)); // free above total: used 0
    EXPECT_EQ(history.entries(), (std::vector<StorageHistoryEntry>{{"2025-01-10", 400, 600}, {"2025-01-11", 2000, 0}}));
    // Comparing the raw text also pins the key order and the absence of whitespace.
    EXPECT_EQ(
        readFile(path),
        R"([{"date":"2025-01-10","freeBytes":400,"usedBytes":600},{"date":"2025-01-11","freeBytes":2000,"usedBytes":0}])");
}

TEST_F(StorageHistoryTest, KeepsTheNewest365Days) {
    std::vector<StorageHistoryEntry> days;
    // 2024 is a leap year, so 365 days from 1 January end on 30 December. Starting at noon, steps
    // of 24 hours stay on the right date even when summer time shifts them by an hour.
    for (int i = 0; i < 365; ++i) {
        const auto d = platform::localDate(local(2024, 1, 1) + 24h * i, zone);
        char key[16];
        std::snprintf(key, sizeof key, "%04d-%02d-%02d", d.year, d.month, d.day);
        days.push_back({key, i, i});
    }
    writeFile(path, entriesJson(days));
    // This is the 366th entry, so 2024-01-01 drops out. 31 December has no entry, which shows that
    // the limit counts entries rather than the calendar span.
    history.record(DiskSample{1, 2}, local(2025, 1, 1));
    auto entries = history.entries();
    ASSERT_EQ(entries.size(), 365u);
    EXPECT_EQ(entries.front().date, "2024-01-02");
    EXPECT_EQ(entries.back().date, "2025-01-01");
}

TEST_F(StorageHistoryTest, AnUndecodableFileIsSetAsideAndTheHistoryStartsAgain) {
    // The cases are an object instead of an array, a missing field, a string for a number, a
    // number for a date, cut-off text and extremely deep nesting. One bad entry condemns the whole
    // file.
    for (const std::string& bad :
         std::vector<std::string>{R"({"date":"2025-01-01"})", R"([{"date":"2025-01-01","freeBytes":1}])",
                                  R"([{"date":"2025-01-01","freeBytes":"1","usedBytes":2}])",
                                  R"([{"date":7,"freeBytes":1,"usedBytes":2}])", "[1,", std::string(100000, '[')}) {
        writeFile(path, bad);
        // Reading alone is enough to move the file away; no record call is needed first.
        EXPECT_TRUE(history.entries().empty());
        EXPECT_FALSE(fs::exists(path));
        // The backup matches the current input in each round, so a later bad file replaces the
        // earlier backup.
        EXPECT_EQ(readFile(path + ".bak"), bad);
        history.record(DiskSample{1, 3}, local(2025, 2, 1));
        EXPECT_EQ(history.entries().size(), 1u);
    }
    // Extra keys and whole numbers written with a fraction part are fine.
    writeFile(path, R"([{"date":"2025-01-01","freeBytes":1.0,"usedBytes":2,"note":"x"}])");
    EXPECT_EQ(history.entries(), (std::vector<StorageHistoryEntry>{{"2025-01-01", 1, 2}}));
}

TEST_F(StorageHistoryTest, AFileThatCannotBeReadIsNeverReplaced) {
    fs::create_directories(path); // read fails with EISDIR
    EXPECT_TRUE(history.entries().empty());
    // Unlike undecodable content, a failed read leaves the old history unknown, so record throws
    // instead of starting a new file over it.
    EXPECT_THROW(history.record(DiskSample{1, 2}, local(2025, 1, 1)), StorageHistoryUnreadable);
    EXPECT_TRUE(fs::is_directory(path));
    fs::remove(path);

    const std::string kept = entriesJson({{"2025-01-01", 5, 5}});
    writeFile(path, kept);
    ::chmod(home.root().c_str(), 0711);
    ::chmod(home.home().c_str(), 0711);
    // With these folders open to everyone, a replacement file could be created. The refusal must
    // therefore come from the history itself and not from folder permissions.
    for (auto folder : {home.dataHome() + "/..", home.dataHome(), home.supportFolder()}) ::chmod(folder.c_str(), 0777);
    ::chmod(path.c_str(), 0);
    // Root can read a file of mode 0, so the unreadable case only arises for an ordinary user.
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        StorageHistory other(path, zone);
        EXPECT_TRUE(other.entries().empty());
        EXPECT_THROW(other.record(DiskSample{1, 2}, local(2025, 1, 2)), StorageHistoryUnreadable);
    }));
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(readFile(path), kept);
}

TEST_F(StorageHistoryTest, ChangeIsMeasuredBackFromTheNewestDay) {
    // days is the window asked for. The expected change holds the used difference, the free
    // difference, the days actually spanned and the window.
    struct Case {
        std::vector<StorageHistoryEntry> entries;
        int days;
        std::optional<StorageChange> change;
        std::string sentence;
    };
    // In the third case, three days back from 9 March is 6 March, so the entry of 5 March is the
    // baseline: 300 MB - 400 MB over 4 days. In the second, nothing is seven days old, so the
    // oldest entry serves. A difference of 100,000,000 bytes is reported, while 99,999,999 counts
    // as about the same. Impossible or unsplittable dates give no change.
    const Case cases[] = {
        {{{"2025-03-01", 10, 10}}, 7, std::nullopt, "Not enough history yet to show a storage trend."},
        {{{"2025-03-01", 5'000'000'000, 1'000'000'000}, {"2025-03-03", 3'500'000'000, 2'500'000'000}},
         7,
         StorageChange{1'500'000'000, -1'500'000'000, 2, 7},
         "Used space grew 1.5 GB in the last 2 days."},
        {{{"2025-03-01", 0, 100}, {"2025-03-05", 0, 400'000'000}, {"2025-03-09", 0, 300'000'000}},
         3,
         StorageChange{-100'000'000, 0, 4, 3},
         "Used space shrank 100 MB in the last 4 days."},
        {{{"2025-03-08", 0, 100}, {"2025-03-09", 0, 100 + 99'999'999}},
         7,
         StorageChange{99'999'999, 0, 1, 7},
         "Used space stayed about the same in the last day."},
        {{{"2025-03-01", 0, 1}, {"2025-02-30", 0, 2}},
         7,
         std::nullopt,
         "Not enough history yet to show a storage trend."},
        {{{"2025-03-01", 0, 1}, {"2025/03/02", 0, 2}},
         7,
         std::nullopt,
         "Not enough history yet to show a storage trend."},
        // Written out of order by hand: read as it stands, the newest is the last line.
        {{{"2025-03-09", 0, 900}, {"2025-03-01", 0, 100}},
         7,
         std::nullopt,
         "Not enough history yet to show a storage trend."},
    };
    for (const auto& c : cases) {
        writeFile(path, entriesJson(c.entries));
        // The time passed is the clock's epoch, decades before the entries, so a result that
        // depended on the current time would fail here.
        EXPECT_EQ(history.change(c.days, TimePoint{}), c.change) << c.sentence;
        EXPECT_EQ(history.trendSentence(c.days, TimePoint{}), c.sentence);
    }
    // The file still holds the last case, newest day first. Recording a day between the two leaves
    // the entries sorted by date.
    history.record(DiskSample{0, 500}, local(2025, 3, 5));
    EXPECT_EQ(history.entries().front().date, "2025-03-01");
    EXPECT_EQ(history.entries().back().date, "2025-03-09");
}

TEST_F(StorageHistoryTest, TheWeekAcrossTheChangeToSummerTimeCountsCalendarDays) {
    // Clocks go forward on 30 March 2025, so these seven calendar days last only 167 hours.
    // Dividing elapsed time by 24 hours would give 6.
    writeFile(path, entriesJson({{"2025-03-26", 0, 0}, {"2025-03-29", 0, 0}, {"2025-04-02", 0, 200'000'000}}));
    EXPECT_EQ(history.change(7, TimePoint{}), (StorageChange{200'000'000, 0, 7, 7}));
}

TEST(StorageHistoryLocation, EnvironmentWithTildeOrEmpty) {
    test::TempHome home;
    ::setenv("ORVEL_STORAGE_HISTORY", "~/stats/history.json", 1);
    EXPECT_EQ(StorageHistory::defaultPath(), home.path("stats/history.json"));
    // The test itself doesn't create the stats folder before recording into it.
    StorageHistory(StorageHistory::defaultPath(), zone).record(DiskSample{1, 2}, local(2025, 1, 1));
    EXPECT_TRUE(fs::exists(home.path("stats/history.json")));
    ::setenv("ORVEL_STORAGE_HISTORY", "", 1);
    // An empty variable counts as no override.
    EXPECT_EQ(StorageHistory::defaultPath(), home.supportFolder() + "/storage-history.json");
}

TEST(DayNumbersTest, PiecesThatAreNotNumbersAreDropped) {
    using Day = std::array<int64_t, 3>;
    // The text is split at hyphens, pieces that aren't numbers are dropped, and exactly three
    // numbers must remain. Empty pieces from doubled hyphens vanish the same way.
    EXPECT_EQ(dayNumbers("2024-3-7"), (Day{2024, 3, 7}));
    EXPECT_EQ(dayNumbers("2024-03-07-x"), (Day{2024, 3, 7}));
    EXPECT_EQ(dayNumbers("--2024--03-07"), (Day{2024, 3, 7}));
    EXPECT_FALSE(dayNumbers("2024/03/07"));
    EXPECT_FALSE(dayNumbers("2024-03-07-08"));
    // Eleven digits fit in 64 bits, so four numbers remain and the text is refused. With the
    // longer first piece below, that piece is dropped and three are left.
    EXPECT_FALSE(dayNumbers("99999999999-1-1-2"));
    EXPECT_EQ(dayNumbers("99999999999999999999-1-1-2"), (Day{1, 1, 2})); // beyond 64 bits: not a number
}

} // namespace
} // namespace orvel::storage
