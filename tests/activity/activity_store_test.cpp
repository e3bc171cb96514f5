/*
 * Exercises the activity journal on real files in a temporary home: appending, overflow into the
 * archive, paging, and behaviour when files are damaged, replaced, unreadable or half updated by a
 * crash. Many tests read the JSON files directly rather than asking the store, so they check what
 * is on disk. The rule behind most of them is that the archive is written before the journal is
 * trimmed. A failure in between can therefore leave a record in both files, but not in neither.
 */
#include "activity/activity_store.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/crash_simulator.h"
#include "support/file_times.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::activity {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// Only the detail varies between notes, so the tests tell records apart by that text.
NewActivity note(const std::string& detail) {
    NewActivity activity;
    activity.kind = ActivityKind::scan;
    activity.detail = detail;
    return activity;
}

std::vector<std::string> details(const std::vector<ActivityRecord>& records) {
    std::vector<std::string> result;
    for (const auto& record : records) result.push_back(record.detail);
    return result;
}

// Reads past the store, straight from disk. Every element must decode, as the result is
// dereferenced without a check, so use it only on files without broken records.
std::vector<ActivityRecord> readFileRecords(const std::string& path) {
    auto json = nlohmann::json::parse(test::readFile(path));
    std::vector<ActivityRecord> records;
    for (const auto& element : json.at("records")) records.push_back(*recordFromJson(element));
    return records;
}

// Each test gets its own temporary home, so no journal carries over from one test to the next.
class ActivityStoreTest : public ::testing::Test {
protected:
    // It must stay declared before the file path, whose initialiser calls it.
    TempHome home;
    std::string file = home.path("journal/orvel-activity.json");
};

TEST_F(ActivityStoreTest, OverflowMovesOldestRecordsToTheArchive) {
    ActivityStore store(file, 3);
    // With a cap of 3 the fourth note pushes out "a", the oldest, and the journal keeps the other
    // three in order.
    for (auto text : {"a", "b", "c", "d"}) ASSERT_TRUE(store.append(note(text)));
    EXPECT_EQ(details(readFileRecords(file)), (std::vector<std::string>{"b", "c", "d"}));
    EXPECT_EQ(details(readFileRecords(home.path("journal/orvel-activity-archive.json"))),
              std::vector<std::string>{"a"});
    // The file is compact with escaped slashes.
    store.append(NewActivity{ActivityKind::transfer, 1, 1, "/in/x", "/vault/y", ActivityResult::ok, "", std::nullopt});
    // The appended transfer has slashes in its paths, which the search for the escaped form relies
    // on.
    auto text = test::readFile(file);
    EXPECT_NE(text.find(R"(\/vault\/y)"), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST_F(ActivityStoreTest, FullArchiveKeepsItsNewestFiveThousand) {
    // The archive starts exactly at its limit, so each record moved into it must push one out.
    nlohmann::json archive{{"version", 1}, {"records", nlohmann::json::array()}};
    for (int i = 0; i < 5000; ++i)
        archive["records"].push_back(
            toJson(ActivityRecord("A" + std::to_string(i), "t", ActivityKind::scan, 0, 0, std::nullopt, std::nullopt,
                                  ActivityResult::ok, "old" + std::to_string(i))));
    test::writeFile(home.path("journal/orvel-activity-archive.json"), archive.dump());
    ActivityStore store(file, 1);
    // With a cap of 1, "x" stays in the journal at first, "y" moves "x" to the archive, and "z"
    // moves "y".
    for (auto text : {"x", "y", "z"}) ASSERT_TRUE(store.append(note(text)));
    auto archived = readFileRecords(home.path("journal/orvel-activity-archive.json"));
    ASSERT_EQ(archived.size(), 5000u);
    // 5000 old records and two new ones make 5002, so "old0" and "old1" are dropped and the new
    // ones stand at the end.
    EXPECT_EQ(archived.front().detail, "old2");
    EXPECT_EQ(archived[4998].detail, "x");
    EXPECT_EQ(archived[4999].detail, "y");
}

TEST_F(ActivityStoreTest, AFailedArchiveWriteKeepsRecordsInTheJournal) {
    ActivityStore store(file, 2);
    ASSERT_TRUE(store.append(note("a")));
    ASSERT_TRUE(store.append(note("b")));
    // A folder where the archive should be makes its write fail.
    fs::create_directories(home.path("journal/orvel-activity-archive.json"));
    // The append still succeeds with the archive blocked. The journal then holds three records
    // over a cap of 2, as going over the cap is preferred to losing "a".
    ASSERT_TRUE(store.append(note("c")));
    EXPECT_EQ(details(store.allRecords()), (std::vector<std::string>{"a", "b", "c"}));

    fs::remove(home.path("journal/orvel-activity-archive.json"));
    // With the folder gone the next append catches up: of a, b, c and d the two oldest move at
    // once, not just one.
    ASSERT_TRUE(store.append(note("d")));
    EXPECT_EQ(details(store.allRecords()), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(details(readFileRecords(home.path("journal/orvel-activity-archive.json"))),
              (std::vector<std::string>{"a", "b"}));
}

TEST_F(ActivityStoreTest, AFailedJournalWriteReturnsNothingAndNotifiesNobody) {
    // A plain file stands where the journal's parent folder would be, so the journal can't be
    // created.
    test::writeFile(home.path("blocker"), "a file where a folder should be");
    ActivityStore store(home.path("blocker/orvel-activity.json"));
    int notified = 0;
    store.addObserver([&](ActivityStore&) { ++notified; });
    EXPECT_FALSE(store.append(note("a")));
    EXPECT_EQ(notified, 0);
    // The failed note must not linger in memory either.
    EXPECT_EQ(store.count(), 0);

    ActivityStore good(file);
    int token = good.addObserver([&](ActivityStore&) { ++notified; });
    ASSERT_TRUE(good.append(note("b")));
    EXPECT_EQ(notified, 1);
    // The token from addObserver() ends the subscription, so the second append leaves the counter
    // at 1.
    good.removeObserver(token);
    ASSERT_TRUE(good.append(note("c")));
    EXPECT_EQ(notified, 1);
}

// An earlier append may have archived a record and then failed to trim the journal.
TEST_F(ActivityStoreTest, ArchivesARecordOnlyOnce) {
    ActivityRecord a("A", "t", ActivityKind::scan, 0, 0, std::nullopt, std::nullopt, ActivityResult::ok, "a");
    // The same record is put in both files, the state left when the archive was written and the
    // journal was not.
    nlohmann::json both{{"version", 1}, {"records", {toJson(a)}}};
    test::writeFile(file, both.dump());
    test::writeFile(home.path("journal/orvel-activity-archive.json"), both.dump());
    ActivityStore store(file, 1);
    // The cap of 1 pushes "a" out again. The archive already has it, so it must only leave the
    // journal and not be added a second time.
    ASSERT_TRUE(store.append(note("b")));
    EXPECT_EQ(readFileRecords(home.path("journal/orvel-activity-archive.json")), std::vector<ActivityRecord>{a});
    EXPECT_EQ(details(store.allRecords()), std::vector<std::string>{"b"});
}

// Two degrees of damage are told apart here: a file whose top level isn't the expected object is
// renamed and the journal starts empty, while a single bad record costs only itself.
TEST_F(ActivityStoreTest, UndecodableFileIsSetAsideAndBrokenRecordsAreDropped) {
    test::writeFile(file, "[1, 2]");
    ActivityStore store(file);
    EXPECT_EQ(store.count(), 0);
    bool setAside = false;
    for (const auto& entry : fs::directory_iterator(home.path("journal"))) {
        auto name = entry.path().filename().string();
        // The fixed part of the name has 28 characters, and 13 more must follow it.
        if (name.starts_with("orvel-activity.json.corrupt-") && name.size() == 28 + 13) setAside = true;
    }
    EXPECT_TRUE(setAside);

    nlohmann::json content{{"records", nlohmann::json::array()}}; // no "version" is fine
    for (int i = 0; i < 5; ++i) {
        auto record = toJson(ActivityRecord("ID" + std::to_string(i), "t", ActivityKind::scan, 0, 0, std::nullopt,
                                            std::nullopt, ActivityResult::ok, std::to_string(i)));
        // Without an id a record doesn't decode, so the second and fourth of the five are lost.
        if (i == 1 || i == 3) record.erase("id");
        content["records"].push_back(record);
    }
    test::writeFile(file, content.dump());
    ActivityStore fresh(file);
    EXPECT_EQ(details(fresh.allRecords()), (std::vector<std::string>{"0", "2", "4"}));
    ASSERT_TRUE(fresh.append(note("new")));
    // The next append writes back only the records that could be read, so the broken ones leave
    // the file at this point.
    EXPECT_EQ(details(readFileRecords(file)), (std::vector<std::string>{"0", "2", "4", "new"}));
}

TEST_F(ActivityStoreTest, ARecordThatDoesNotParseIsSkippedAlone) {
    // Builds one record as raw text instead of through the JSON library, so that a detail may hold
    // an escape that isn't valid.
    auto line = [](const std::string& detail) {
        return R"({"id":"I)" + detail + R"(","at":"t","kind":"scan","items":0,"bytes":0,"result":"ok","detail":")" +
               detail + "\"}";
    };
    // A lone surrogate escape, a bad literal and a cut-off number, each in one record only.
    std::string text = R"({"version":1,"records":[)" + line("0") + "," + line("bad\\ud800") + "," + line("1") +
                       R"(,{"id":"x","items":tru},)" + line("2") + R"(,{"id":"y","items":1e})" + "]}";
    test::writeFile(file, text);
    ActivityStore store(file);
    // The good records before, between and after the bad ones are all kept, in their order.
    EXPECT_EQ(details(store.allRecords()), (std::vector<std::string>{"0", "1", "2"}));
    // The file stays in place, so this damage is not treated like that of a broken envelope.
    EXPECT_TRUE(fs::exists(file));

    // A broken envelope is still damage to the whole file.
    for (const std::string& broken :
         {R"({"version":1,"records":[)" + line("0"), R"({"version":1,"records":[)" + line("0") + "]",
          R"({"version":1,"records":[)" + line("\\ud800") + "]} x"}) {
        // The three texts differ in length, so naming each file by its size gives every case a
        // path of its own.
        const std::string own = home.path("broken/" + std::to_string(broken.size()) + ".json");
        test::writeFile(own, broken);
        ActivityStore fresh(own);
        EXPECT_EQ(fresh.count(), 0) << broken;
        // The damaged file must no longer be at its path, as in the test of the undecodable file.
        EXPECT_FALSE(fs::exists(own)) << broken;
    }
}

TEST_F(ActivityStoreTest, ListPagesNewestFirst) {
    ActivityStore store(file);
    for (auto text : {"a", "b", "c"}) store.append(note(text));
    struct Case {
        int limit, offset;
        std::vector<std::string> expected;
    };
    // A limit of 0 is raised to 1 and a negative offset counts as 0. An offset past the end gives
    // an empty page, not an error.
    const Case cases[] = {
        {10, 0, {"c", "b", "a"}}, {2, 1, {"b", "a"}}, {10, 5, {}}, {0, 0, {"c"}}, {1, -2, {"c"}},
    };
    for (const auto& c : cases) {
        auto page = store.list(ActivityFilter{}, c.limit, c.offset);
        EXPECT_EQ(details(page.records), c.expected) << c.limit << "/" << c.offset;
        // The total counts all matching records, whatever the page, even an empty one.
        EXPECT_EQ(page.total, 3);
    }
    // The newest record is refused by the extra condition, so the search goes on to the one before
    // it.
    auto found = store.last(ActivityFilter{}, [](const ActivityRecord& r) { return r.detail != "c"; });
    ASSERT_TRUE(found);
    EXPECT_EQ(found->detail, "b");
}

TEST_F(ActivityStoreTest, SeesAFileReplacedByAnotherProcess) {
    ActivityStore store(file);
    store.append(note("mine"));
    // Makes the store read its own file first, so that what follows tests whether it notices a
    // change.
    ASSERT_EQ(store.count(), 1);
    nlohmann::json other{{"version", 1}, {"records", nlohmann::json::array()}};
    for (auto text : {"x", "y"})
        other["records"].push_back(toJson(
            ActivityRecord(text, "t", ActivityKind::scan, 0, 0, std::nullopt, std::nullopt, ActivityResult::ok, text)));
    test::writeFile(file, other.dump());
    // A time far in the past differs from the one the store last saw, even when both writes fall
    // within the same clock tick.
    test::setModified(file, std::chrono::system_clock::from_time_t(1000));
    EXPECT_EQ(details(store.allRecords()), (std::vector<std::string>{"x", "y"}));
    fs::remove(file);
    // A file that is removed also counts as a change and leaves the journal empty.
    EXPECT_EQ(store.count(), 0);
}

// Only "does not exist" is empty: an unreadable journal is never replaced by the
// new record, and an unreadable archive is never replaced by the overflow.
TEST_F(ActivityStoreTest, UnreadableJournalOrArchiveIsNeverWrittenOver) {
    const std::string archive = home.path("journal/orvel-activity-archive.json");
    {
        // Leaves "b" in the journal and "a" in the archive, so both files exist before access is
        // taken away.
        ActivityStore store(file, 1);
        for (auto text : {"a", "b"}) ASSERT_TRUE(store.append(note(text)));
    }
    const std::string journalBefore = test::readFile(file);
    const std::string archiveBefore = test::readFile(archive);
    ::chmod(home.root().c_str(), 0711);
    ::chmod(home.home().c_str(), 0777);
    ::chmod(home.path("journal").c_str(), 0777);
    ::chmod(file.c_str(), 0);
    // The folders are open to everyone at this point and only the journal's own mode forbids
    // reading. A store that merely replaced the file could succeed, so the refusal must come from
    // the failed read. Root would not be held back by the mode, hence the helper.
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        ActivityStore store(file, 1);
        int notified = 0;
        store.addObserver([&](ActivityStore&) { ++notified; });
        auto appended = store.append(note("c"));
        EXPECT_FALSE(appended);
        // The failure carries the system's error code and the path it concerns, not just the fact
        // that it failed.
        EXPECT_EQ(appended.error(), EACCES);
        EXPECT_EQ(appended.path(), file);
        EXPECT_EQ(notified, 0);
    }));
    ::chmod(file.c_str(), 0666);
    EXPECT_EQ(test::readFile(file), journalBefore);

    ::chmod(archive.c_str(), 0);
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        ActivityStore store(file, 1);
        // Here the journal is readable and only the archive is not, so the append itself must
        // succeed.
        ASSERT_TRUE(store.append(note("c")));
        // The overflow stays in the journal until the archive can take it.
        EXPECT_EQ(details(store.allRecords()), (std::vector<std::string>{"b", "c"}));
    }));
    ::chmod(archive.c_str(), 0644);
    // The archive still holds just what it had before the append, byte for byte.
    EXPECT_EQ(test::readFile(archive), archiveBefore);
}

TEST_F(ActivityStoreTest, ACrashAtAnyStepOfAnOverflowingAppendLosesNoRecord) {
    const std::string archive = home.path("journal/orvel-activity-archive.json");
    std::string journalBefore, archiveBefore;
    {
        // With a cap of 2 this leaves "b" and "c" in the journal and "a" in the archive, so the
        // next append must change both files.
        ActivityStore store(file, 2);
        for (auto text : {"a", "b", "c"}) store.append(note(text));
        journalBefore = test::readFile(file);
        archiveBefore = test::readFile(archive);
    }
    // The record is built once with a fixed id, so every run appends the same one.
    ActivityRecord next("N", "t", ActivityKind::scan, 0, 0, std::nullopt, std::nullopt, ActivityResult::ok, "d");
    const int steps = test::crashAtEveryStep(
        home.path("journal"),
        [&] {
            // Each run starts from the same two files, with anything left over from the run before
            // removed.
            fs::remove_all(home.path("journal"));
            test::writeFile(file, journalBefore);
            test::writeFile(archive, archiveBefore);
        },
        [&] { ActivityStore(file, 2).append(next); },
        [&](int step) {
            SCOPED_TRACE(step);
            // A set, because a crash between the two writes leaves "b" in both files, which is
            // allowed. Only the three older records are required; "d" may be missing if the crash
            // came before the journal was replaced.
            std::set<std::string> kept;
            for (const auto& path : {file, archive})
                for (const auto& record : readFileRecords(path)) kept.insert(record.detail);
            for (auto text : {"a", "b", "c"}) EXPECT_TRUE(kept.contains(text)) << text;
        });
    EXPECT_EQ(steps, 6); // archive, then journal: three steps each
    // After the last run the append is complete: "b" has moved to the archive and "d" is in the
    // journal.
    EXPECT_EQ(details(readFileRecords(file)), (std::vector<std::string>{"c", "d"}));
    EXPECT_EQ(details(readFileRecords(archive)), (std::vector<std::string>{"a", "b"}));
}

TEST(ActivityStoreLocation, FollowsTheEnvironment) {
    TempHome home;
    EXPECT_EQ(ActivityStore::defaultFileURL(), home.supportFolder() + "/orvel-activity.json");
    ::setenv("ORVEL_ACTIVITY_FILE", "", 1);
    EXPECT_EQ(ActivityStore::defaultFileURL(), home.supportFolder() + "/orvel-activity.json");
    ::setenv("ORVEL_ACTIVITY_FILE", "~/x/log.json", 1);
    // The store is given no path, so it takes the one from the environment, and the cap of 0 is
    // raised to 1.
    ActivityStore store(std::nullopt, 0);
    EXPECT_EQ(store.fileURL(), home.home() + "/x/log.json");
    // The archive lies beside the journal under a fixed name that isn't derived from "log.json".
    EXPECT_EQ(store.archiveURL(), home.home() + "/x/orvel-activity-archive.json");
    EXPECT_EQ(store.cap(), 1);
}

TEST(ActivityUndo, ReadsTheFirstJournalId) {
    // Only the undo link differs between the cases, so the result depends on it alone.
    auto record = [](std::optional<Reversible> link) {
        return ActivityRecord("I", "t", ActivityKind::transfer, 0, 0, std::nullopt, std::nullopt, ActivityResult::ok,
                              "", link);
    };
    // Of several ids the first is used. An empty list, another action or no link at all gives
    // nothing, so a caller must expect records that can't be undone.
    EXPECT_EQ(ActivityUndo::journalID(record(Reversible{"orvel:revert-transfer", {{"A", "B"}}})), "A");
    EXPECT_EQ(ActivityUndo::journalID(record(Reversible{"orvel:revert-transfer", {}})), std::nullopt);
    EXPECT_EQ(ActivityUndo::journalID(record(Reversible{"other", {{"A"}}})), std::nullopt);
    EXPECT_EQ(ActivityUndo::journalID(record(std::nullopt)), std::nullopt);
}

} // namespace
} // namespace orvel::activity
