#include "reclaim/execution/trash_intents.h"

#include <gtest/gtest.h>

#include "platform/store_io.h"
#include "reclaim/execution/reclaim_journal.h"
#include "support/temp_home.h"

using namespace orvel::reclaim;
using orvel::test::readFile;
using orvel::test::TempHome;
using orvel::test::writeFile;

namespace {

const std::vector<TrashIntentRecord> kRecords = {
    {0, false, "/home/u/a b/Caches", "/home/u/.local/share/Trash/files/Caches", "2049:77:1700000000:4096"},
    {3, true, "/home/u/\u00e9\"q\\\n/x", "/t/files/x.2", std::nullopt},
};

// The lines an intent file of kRecords holds, as runs have written them.
const std::string kLines =
    R"({"child":false,"identity":"2049:77:1700000000:4096","original":"/home/u/a b/Caches","step":0,"trash":"/home/u/.local/share/Trash/files/Caches"})"
    "\n"
    R"({"child":true,"original":"/home/u/é\"q\\\n/x","step":3,"trash":"/t/files/x.2"})"
    "\n";

TEST(TrashIntentLog, RecordsAreWrittenAndReadAsRunsHaveWrittenThem) {
    TempHome home;
    ReclaimJournal journal(home.path("receipts.json"));
    TrashIntentLog log(journal, "R1");
    log.append(kRecords);
    EXPECT_EQ(readFile(log.path()), kLines);
    EXPECT_EQ(TrashIntentLog::read(log.path()), kRecords);
    log.finish();
}

// A line cut short by a crash, or one no run wrote, is skipped; the others read.
TEST(TrashIntentLog, LinesThatAreNoRecordAreSkipped) {
    TempHome home;
    const std::string path = home.path("receipts.json.intent-R2");
    const std::string bad[] = {
        "not JSON",
        "[1,2]",
        R"({"child":false,"original":"/a","step":-1,"trash":"/t"})",
        R"({"child":false,"original":"/a","step":1.5,"trash":"/t"})",
        R"({"child":"no","original":"/a","step":1,"trash":"/t"})",
        R"({"child":false,"original":"/a","step":1})",
        R"({"child":false,"identity":7,"original":"/a","step":1,"trash":"/t"})",
    };
    std::string text;
    for (const auto& line : bad) text += line + "\n";
    writeFile(path, text + kLines + R"({"child":false,"original":"/cut","st)");
    EXPECT_EQ(TrashIntentLog::read(path), kRecords);
}

// A record that could not name its item would never find it again: nothing
// of the group is written, and the caller keeps the items in place.
TEST(TrashIntentLog, AnItemWhoseNameIsNotUtf8IsNotRecordedUnderAnotherName) {
    TempHome home;
    ReclaimJournal journal(home.path("receipts.json"));
    TrashIntentLog log(journal, "R3");
    EXPECT_ANY_THROW(log.append({kRecords[0], {1, true, "/home/u/caf\xe9", "/t/files/caf\xe9", std::nullopt}}));
    EXPECT_EQ(TrashIntentLog::read(log.path()), std::vector<TrashIntentRecord>{});
    log.finish();
}

} // namespace
