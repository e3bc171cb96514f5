/*
 * Drives the activity model against a journal file in a temporary home and checks what it lists,
 * copies, verifies, undoes and exports. A test seeds the file or appends to the store, calls
 * reload, then reads the model's state. Check, undo and export finish later and announce it with
 * workFinished, so their results are read after waitForWork. The copy tests add real files, a
 * transfer journal entry and saved settings, because an undo plan is made from all three. The CSV
 * tests call static functions on fixed records and need no model.
 */
#include "app/pages/activity/activity_model.h"
#include "app/services/file_panels.h"

#include <filesystem>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include <QSignalSpy>

#include "app/shell/workspace.h"
#include "core/organizer_settings.h"
#include "platform/iso_time.h"
#include "platform/process_runner.h"
#include "platform/store_io.h"
#include "platform/trash.h"
#include "support/temp_home.h"

namespace orvel::app {
namespace {

namespace fs = std::filesystem;
using activity::ActivityKind;
using activity::ActivityRecord;
using activity::ActivityResult;
using activity::NewActivity;
using test::readFile;
using test::TempHome;
using test::writeFile;

// Keeps the revealed paths of all calls in order, so a test can compare a whole sequence at the
// end. The clipboard holds the last text alone.
class RecordingWorkspace : public Workspace {
public:
    void revealInFileManager(const QStringList& paths) override {
        for (const QString& path : paths) revealed.push_back(path.toStdString());
    }
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString& text) override { clipboard = text.toStdString(); }
    std::vector<std::string> revealed;
    std::string clipboard;
};

// The time is n seconds after midnight, so a higher n is a newer record: 3661 gives 01:01:01. Keep
// n from 0 to 86399, or the hour is no longer a valid one.
ActivityRecord makeRecord(int n, ActivityKind kind = ActivityKind::scan, ActivityResult result = ActivityResult::ok) {
    char at[40];
    std::snprintf(at, sizeof at, "2024-01-01T%02d:%02d:%02d.000Z", n / 3600, (n / 60) % 60, n % 60);
    return ActivityRecord("R" + std::to_string(n), at, kind, 0, 0, std::nullopt, std::nullopt, result,
                          "record " + std::to_string(n));
}

// Members are built in the order declared and destroyed in reverse. The home comes first because
// the file paths lie in it, and the model last because it is built from the four members above it.
class ActivityModelTest : public ::testing::Test {
protected:
    TempHome home;
    activity::ActivityStore store{home.path("activity/orvel-activity.json")};
    core::TransferJournal journal{home.path("activity/orvel-transfers.json")};
    RecordingWorkspace workspace;
    FilePanels panels;
    ActivityModel model{store, journal, workspace, panels};

    // The save panel answers what `answer` gives.
    void answerSavePanel(std::function<std::optional<std::string>()> answer) {
        // The callback is copied into the panel, but tests pass lambdas that capture locals by
        // reference, so those locals must live until the last export has asked. An empty answer
        // stands for a cancelled panel.
        panels.chooseSaveDestination = [answer](const FilePanels::SaveRequest&) -> std::optional<QString> {
            if (auto path = answer()) return QString::fromStdString(*path);
            return std::nullopt;
        };
    }

    // Writes the journal file in one go; appending thousands one by one would fsync each.
    void seed(const std::vector<ActivityRecord>& records) {
        // Goes round the store, so the model learns of these records at its next reload or export.
        nlohmann::json array = nlohmann::json::array();
        for (const auto& record : records) array.push_back(activity::toJson(record));
        writeFile(store.fileURL(), nlohmann::json{{"version", 1}, {"records", array}}.dump());
    }
    // A count of 250 gives R0 to R249, with R249 the newest.
    void seedNumbered(int count) {
        std::vector<ActivityRecord> records;
        for (int i = 0; i < count; ++i) records.push_back(makeRecord(i));
        seed(records);
    }

    // The spy sees signals from here on, so call this right after starting the work, before the
    // event loop turns again. A timeout after ten seconds fails the test but returns from this
    // helper alone; the lines after the call still run.
    void waitForWork() {
        QSignalSpy spy(&model, &ActivityModel::workFinished);
        ASSERT_TRUE(spy.wait(10000));
    }

    // Ids in the order the model loaded them, which the sort order does not touch.
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& record : model.records()) out.push_back(record.id);
        return out;
    }
};

// Nothing is seeded: no rows must also mean no selection and an empty copy text.
TEST_F(ActivityModelTest, EmptyJournalGivesNothing) {
    model.reload();
    EXPECT_TRUE(model.records().empty());
    EXPECT_EQ(model.total(), 0);
    EXPECT_EQ(model.selectedID(), std::nullopt);
    EXPECT_EQ(model.copyText(), "");
}

// The 250 records arrive as 100, 200 and then 250 rows, the last page holding 50. A reload must
// bring back as many rows as were loaded; falling back to the first page would lose R10, which is
// far beyond the newest hundred.
TEST_F(ActivityModelTest, PagesOfAHundredKeepTheirLengthAndSelectionOnReload) {
    seedNumbered(250);
    model.reload();
    ASSERT_EQ(model.records().size(), 100u);
    EXPECT_EQ(model.total(), 250);
    EXPECT_EQ(model.records().front().id, "R249");
    EXPECT_EQ(model.selectedID(), "R249");

    model.loadMore();
    model.loadMore();
    ASSERT_EQ(model.records().size(), 250u);
    EXPECT_EQ(model.records().back().id, "R0");
    model.setSelectedID("R10");
    model.reload();
    EXPECT_EQ(model.records().size(), 250u);
    EXPECT_EQ(model.selectedID(), "R10");

    // A filter that drops the selection selects the newest; one that matches nothing selects none.
    model.setSearch("record 12");
    model.reload();
    // The text matches record 12 and records 120 to 129, so R10 drops out and the newest match,
    // R129, takes the selection.
    EXPECT_EQ(model.selectedID(), "R129");
    model.setSearch("nothing like this");
    model.reload();
    EXPECT_EQ(model.selectedID(), std::nullopt);
    EXPECT_EQ(model.total(), 0);
}

// The first page holds R149 to R50. Three newer records then push each of these down by three, so
// a page read from offset 100 starts at R52 and repeats R52, R51 and R50. Without dropping them
// the list would hold 153 rows with three ids twice.
TEST_F(ActivityModelTest, LoadMoreDropsRecordsPushedDownByNewOnes) {
    seedNumbered(150);
    model.reload();
    for (int i = 0; i < 3; ++i)
        store.append(NewActivity{ActivityKind::scan, 0, 0, {}, {}, ActivityResult::ok, "new", {}});
    model.loadMore();
    auto loaded = ids();
    ASSERT_EQ(loaded.size(), 150u);
    EXPECT_EQ(std::set<std::string>(loaded.begin(), loaded.end()).size(), 150u);
    EXPECT_EQ(loaded.back(), "R0");
    // The total counts the three new records, although 150 rows are loaded.
    EXPECT_EQ(model.total(), 153);
    EXPECT_EQ(model.selectedID(), "R149");
}

// The five records differ in kind, and two also in result, so each expected list shows which
// condition let a record through.
TEST_F(ActivityModelTest, FilterFollowsGroupResultAndSearch) {
    seed({makeRecord(1, ActivityKind::transfer), makeRecord(2, ActivityKind::revert, ActivityResult::partial),
          makeRecord(3, ActivityKind::cleanup), makeRecord(4, ActivityKind::deviceBackup),
          makeRecord(5, ActivityKind::transferFailed, ActivityResult::failed)});
    struct Case {
        std::string group;
        std::optional<ActivityResult> result;
        std::string search;
        std::vector<std::string> expected;
        bool filtered;
    };
    // The group "copies" takes in transfers, reverts and failed transfers. An unknown group lists
    // everything yet still counts as a filter, while a search of blanks does not. Search ignores
    // case and outer blanks, so " RECORD 3\t" finds R3. Conditions must all hold: R3 is the one
    // cleanup, but it did not fail, so the last case is empty.
    std::vector<Case> cases{
        {"all", {}, "", {"R5", "R4", "R3", "R2", "R1"}, false},
        {"copies", {}, "", {"R5", "R2", "R1"}, true},
        {"no-such-group", {}, "", {"R5", "R4", "R3", "R2", "R1"}, true},
        {"all", ActivityResult::partial, "", {"R2"}, true},
        {"all", {}, "  \t ", {"R5", "R4", "R3", "R2", "R1"}, false},
        {"all", {}, " RECORD 3\t", {"R3"}, true},
        {"cleanup", ActivityResult::failed, "", {}, true},
    };
    // One model serves all cases, so each sets all three conditions; a condition left out would
    // carry over from the case before.
    for (const auto& c : cases) {
        model.setGroupID(c.group);
        model.setResult(c.result);
        model.setSearch(c.search);
        model.reload();
        EXPECT_EQ(ids(), c.expected) << c.group << " / " << c.search;
        EXPECT_EQ(model.isFiltered(), c.filtered) << c.group << " / " << c.search;
    }
}

// The flag beside the column means ascending: true on the time puts the oldest, R1, first, and
// false on the items puts 50 before 5 and 0. The sorted rows are a separate view, so records()
// stays newest first.
TEST_F(ActivityModelTest, SortOrderReordersOnlyTheLoadedRows) {
    auto small = makeRecord(1);
    small.items = 5;
    auto big = makeRecord(2);
    big.items = 50;
    seed({small, big, makeRecord(3)});
    model.reload();
    EXPECT_EQ(model.sortedRecords().front().id, "R3");
    model.setSortOrder({{ActivitySortKey::Column::at, true}});
    EXPECT_EQ(model.sortedRecords().front().id, "R1");
    model.setSortOrder({{ActivitySortKey::Column::items, false}});
    EXPECT_EQ(model.sortedRecords().front().id, "R2");
    EXPECT_EQ(ids(), (std::vector<std::string>{"R3", "R2", "R1"}));
}

TEST_F(ActivityModelTest, CopyTextListsTheLoadedRecords) {
    auto copy = makeRecord(1, ActivityKind::transfer);
    // A time that cannot be parsed is copied out as it stands instead of being dropped or
    // replaced.
    copy.at = "not a date";
    copy.items = 3;
    copy.bytes = 1500;
    copy.source = "/in";
    copy.destination = "/vault";
    auto empty = makeRecord(2, ActivityKind::scan, ActivityResult::cancelled);
    empty.items = 2;
    seed({copy, empty});
    model.reload();
    auto text = model.copyText();
    // A blank line parts the records, newest first, so the text before it is R2 and the text after
    // it R1.
    auto split = text.find("\n\n");
    ASSERT_NE(split, std::string::npos);
    EXPECT_NE(text.substr(0, split).find("  Scan  Cancelled\n  record 2\n  Items: 2"), std::string::npos);
    // R2 has no bytes, so the size in brackets is left out; R1 has 1500 bytes, which round to "2
    // KB".
    EXPECT_EQ(text.substr(0, split).find("("), std::string::npos);
    EXPECT_EQ(text.substr(split + 2),
              "not a date  Copy  Completed\n  record 1\n  Items: 3 (2 KB)\n  From: /in\n  To: /vault");
}

// Files on disk decide, not the record alone. With neither file there nothing is revealed, with
// the source alone the source is, and once the copy exists it comes first. The workspace gathers
// both calls, hence the one comparison at the end.
TEST_F(ActivityModelTest, ShowInFinderPrefersTheCopyThenTheSource) {
    auto record = makeRecord(1, ActivityKind::transfer);
    record.source = home.path("in/a.txt");
    record.destination = home.path("vault/a.txt");
    EXPECT_FALSE(model.canShowInFinder(record));
    model.showInFinder(record);
    EXPECT_TRUE(workspace.revealed.empty());

    writeFile(*record.source, "x");
    model.showInFinder(record);
    writeFile(*record.destination, "x");
    model.showInFinder(record);
    EXPECT_EQ(workspace.revealed, (std::vector<std::string>{*record.source, *record.destination}));
}

// A real copy into a vault, journalled like the review page does it.
class ActivityCopyTest : public ActivityModelTest {
protected:
    // These initialisers use home, which is ready because the base class is built before the
    // members here.
    std::string vault = home.path("vault");
    std::string inbox = home.path("Downloads");

    // The model is not handed any settings, so they are saved at the default place. The
    // protected-place test below changes the undo plan through that same file.
    void SetUp() override {
        core::OrganizerSettings settings;
        settings.vaultPath = vault;
        settings.save(core::OrganizerSettings::defaultFileURL());
    }

    // Puts the same contents in the inbox and the vault and returns the journal item for them. The
    // copy must be on disk before its fingerprint is taken, since the result is used unchecked.
    // The fingerprint describes the copy at this moment, so any later edit makes the file differ
    // from it.
    core::TransferJournalItem copied(const std::string& name, const std::string& contents, bool trashOriginal) {
        writeFile(inbox + "/" + name, contents);
        writeFile(vault + "/Docs/" + name, contents);
        core::TransferJournalItem item;
        item.source = inbox + "/" + name;
        item.destination = vault + "/Docs/" + name;
        item.sizeBytes = static_cast<int64_t>(contents.size());
        item.fingerprint = *core::Fingerprint::of(item.destination);
        if (trashOriginal) {
            item.originalTrashed = true;
            // The path in the Trash is what lets an undo find the original again and put it back.
            item.originalTrashURL = platform::Trash().moveToTrash(item.source).trashedPath;
        }
        return item;
    }

    // Journals the items under entryID, then appends an activity record that names the same entry.
    // The id ties the two together: a record whose entry is not in the journal cannot be undone.
    // Use a new id for each transfer within one test.
    ActivityRecord transfer(std::vector<core::TransferJournalItem> items, const std::string& entryID = "E1") {
        journal.append(core::TransferJournalEntry{entryID, "2024-01-01T00:00:00.000Z", vault, items, std::nullopt});
        NewActivity activity{ActivityKind::transfer,
                             static_cast<int64_t>(items.size()),
                             0,
                             inbox,
                             vault + "/Docs",
                             ActivityResult::ok,
                             "Copied",
                             activity::Reversible{"orvel:revert-transfer", {{entryID}}}};
        auto record = store.append(activity);
        model.reload();
        return *record;
    }
};

// Asking twice in a row leaves one id in verifying, and one wait is enough to see it empty.
// Cutting b.txt from 11 bytes to 3 then gives one issue among the two files, and the new report
// replaces the old one under the same id.
TEST_F(ActivityCopyTest, CheckPassesThenReportsATruncatedCopy) {
    auto record = transfer({copied("a.txt", "alpha", false), copied("b.txt", "bravo bravo", false)});
    model.verify(record);
    model.verify(record);
    EXPECT_EQ(model.verifying(), std::set<std::string>{record.id});
    waitForWork();
    EXPECT_TRUE(model.verifying().empty());
    ASSERT_EQ(model.verification().count(record.id), 1u);
    EXPECT_EQ(model.verification().at(record.id).result, activity::VerifyResult::ok);
    EXPECT_EQ(model.verification().at(record.id).checkedFiles, 2);

    fs::resize_file(vault + "/Docs/b.txt", 3);
    model.verify(record);
    waitForWork();
    const auto& report = model.verification().at(record.id);
    EXPECT_EQ(report.result, activity::VerifyResult::issues);
    EXPECT_EQ(report.issueCount, 1);
}

// Each record lacks one thing: the first did not succeed, the second is not a copy, the third has
// no destination. The first two are given a destination so that its absence is not what turns them
// away. No signal may be sent, as nothing changed.
TEST_F(ActivityCopyTest, RecordsThatAreNotCheckableChangeNothing) {
    auto failed = makeRecord(1, ActivityKind::transfer, ActivityResult::failed);
    failed.destination = vault;
    auto scan = makeRecord(2, ActivityKind::scan);
    scan.destination = vault;
    auto noDestination = makeRecord(3, ActivityKind::transfer);
    QSignalSpy spy(&model, &ActivityModel::changed);
    for (const auto& record : {failed, scan, noDestination}) model.verify(record);
    EXPECT_TRUE(model.verifying().empty());
    EXPECT_EQ(spy.count(), 0);
}

// Undo takes two steps, each with its own wait: prepareUndo makes the plan and shows the sheet,
// confirmUndo carries the plan out. Here a.txt's original is in the Trash and must come back,
// while b.txt's never left the inbox.
TEST_F(ActivityCopyTest, UndoRestoresOriginalsAndRecordsTheRevert) {
    auto record = transfer({copied("a.txt", "alpha", true), copied("b.txt", "bravo", false)});
    EXPECT_TRUE(model.canUndo(record));
    EXPECT_FALSE(model.isUndone(record));

    model.prepareUndo(record);
    waitForWork();
    ASSERT_TRUE(model.showUndo());
    ASSERT_TRUE(model.undoPlan());
    EXPECT_EQ(model.undoPlan()->toTrash().size(), 2u);
    // Both copies go, "alpha" and "bravo" with 5 bytes each.
    EXPECT_EQ(model.undoPlan()->bytesToTrash(), 10);

    model.confirmUndo();
    EXPECT_TRUE(model.undoing());
    // The same record must not be offered for a second undo while the first is running.
    EXPECT_FALSE(model.canUndo(record));
    waitForWork();

    EXPECT_FALSE(model.undoing());
    EXPECT_FALSE(model.showUndo());
    EXPECT_FALSE(model.undoPlan());
    // The plan and the sheet are gone, but the record stays readable after the undo.
    EXPECT_EQ(model.undoRecord(), record);
    EXPECT_EQ(readFile(inbox + "/a.txt"), "alpha");
    EXPECT_EQ(readFile(inbox + "/b.txt"), "bravo");
    EXPECT_FALSE(fs::exists(vault + "/Docs/a.txt"));
    EXPECT_FALSE(fs::exists(vault + "/Docs/b.txt"));
    // The two are the vault copies; a.txt's original has left the Trash again.
    EXPECT_EQ(platform::Trash().list().size(), 2u);

    ASSERT_EQ(model.undoReports().count(record.id), 1u);
    EXPECT_EQ(model.undoReports().at(record.id).removed(), 2);
    // The revert is journalled and already listed first, with no reload called here. It takes the
    // places of the copy it undid and carries nothing reversible, so an undo cannot itself be
    // undone.
    const auto& revert = model.records().front();
    EXPECT_EQ(revert.kind, ActivityKind::revert);
    EXPECT_EQ(revert.result, ActivityResult::ok);
    EXPECT_EQ(revert.items, 2);
    EXPECT_EQ(revert.bytes, 10);
    EXPECT_EQ(revert.source, inbox);
    EXPECT_EQ(revert.destination, vault + "/Docs");
    EXPECT_EQ(revert.detail, "Undid copy: " + model.undoReports().at(record.id).summary() + ".");
    EXPECT_FALSE(revert.reversible);

    // Done once: not offered again.
    EXPECT_TRUE(model.isUndone(record));
    EXPECT_FALSE(model.canUndo(record));
    EXPECT_FALSE(model.canUndo(revert));
}

// Undo from the page keeps the organizer's protected paths: an original whose
// place became protected is not put back.
TEST_F(ActivityCopyTest, UndoNeverPutsAnOriginalBackIntoAProtectedPlace) {
    // The copy is made while the inbox is still unprotected. The plan has to follow the settings
    // in force when it is made, not those at the time of the copy.
    auto record = transfer({copied("a.txt", "alpha", true)});
    core::OrganizerSettings settings;
    settings.vaultPath = vault;
    settings.protectedPaths.push_back(inbox);
    settings.save(core::OrganizerSettings::defaultFileURL());
    model.prepareUndo(record);
    waitForWork();
    ASSERT_TRUE(model.undoPlan());
    ASSERT_EQ(model.undoPlan()->skipped().size(), 1u);
    EXPECT_EQ(model.undoPlan()->skipped()[0].action.skip.message(),
              "The original's place is in a protected location, so it is not put back.");
}

// The revert's result comes from what happened to the items: all skipped gives partial, all failed
// gives failed, and an entry with no items counts as ok. In none of the cases was a copy removed,
// so the item count is 0 throughout.
TEST_F(ActivityCopyTest, UndoOutcomeFollowsTheReport) {
    struct Case {
        const char* name;
        bool modifyCopies;
        bool trashFails;
        int itemCount;
        ActivityResult expected;
    };
    std::vector<Case> cases{
        {"every item skipped", true, false, 2, ActivityResult::partial},
        {"every item failed", false, true, 2, ActivityResult::failed},
        {"no items", false, false, 0, ActivityResult::ok},
    };
    int n = 0;
    for (const auto& c : cases) {
        std::vector<core::TransferJournalItem> items;
        // Names carry the round, such as "1-0" and "1-1", so files of one case do not meet those
        // of another in the shared inbox and vault.
        for (int i = 0; i < c.itemCount; ++i)
            items.push_back(copied(std::to_string(n) + "-" + std::to_string(i), "abc", false));
        // Has to come after copied() took the fingerprints; the copies no longer match them, so
        // the undo skips them.
        if (c.modifyCopies)
            for (const auto& item : items) writeFile(item.destination, "changed contents");
        // Set in each round because the model is shared: the throwing Trash of the second case
        // would otherwise still be in place for the third. Both branches are wrapped in TrashMove
        // as the conditional needs one common type.
        model.setTrash(c.trashFails ? core::TrashMove([](const platform::JudgedItem&) -> std::optional<std::string> {
            throw std::runtime_error("no Trash here");
        })
                                    : core::TrashMove(core::SystemTrash::move));
        // The round number goes up here, after the file names have used it, so files and entry id
        // share one number.
        auto record = transfer(items, "E" + std::to_string(n++));
        model.prepareUndo(record);
        waitForWork();
        model.confirmUndo();
        waitForWork();
        const auto& revert = model.records().front();
        EXPECT_EQ(revert.kind, ActivityKind::revert) << c.name;
        EXPECT_EQ(revert.result, c.expected) << c.name;
        EXPECT_EQ(revert.items, 0) << c.name;
    }
}

// Two records that look undoable but are not: one is a failed transfer, the other names an entry
// the journal does not hold. Preparing the second must return with no sheet and no record kept, so
// there is no work to wait for.
TEST_F(ActivityCopyTest, UndoIsNotOfferedWithoutALiveJournalEntry) {
    auto record = transfer({copied("a.txt", "alpha", false)});
    auto failed = record;
    failed.kind = ActivityKind::transferFailed;
    auto gone = record;
    gone.reversible = activity::Reversible{"orvel:revert-transfer", {{"missing"}}};
    EXPECT_FALSE(model.canUndo(failed));
    EXPECT_FALSE(model.canUndo(gone));
    model.prepareUndo(gone);
    EXPECT_FALSE(model.showUndo());
    EXPECT_FALSE(model.undoRecord());
}

// CSV

std::vector<ActivityRecord> awkwardRecords() {
    // The first record needs quoting for a comma, for quotes and for a line break. The second has
    // texts that a spreadsheet would read as formulas. The third leaves source, destination and
    // detail empty.
    ActivityRecord plain("ID-1", "2024-05-01T09:30:00.250Z", ActivityKind::transfer, 2, 1500, "/in/a,b.txt",
                         "/vault/\"q\".txt", ActivityResult::partial, "line one\r\nline two");
    ActivityRecord formula("ID-2", "2024-05-01T09:31:00.000Z", ActivityKind::cleanup, 0, 0, "=HYPERLINK(\"x\")",
                           std::nullopt, ActivityResult::ok, "+1 -1 @me");
    ActivityRecord bare("ID-3", "2024-05-01T09:32:00.000Z", ActivityKind::scan, 0, 0, std::nullopt, std::nullopt,
                        ActivityResult::cancelled, "");
    return {plain, formula, bare};
}

// The header is written even with no records, and each row ends in CRLF. A field is quoted when it
// holds a comma, a quote or a line break, and inner quotes are doubled.
TEST(ActivityCsv, WritesTheHeaderQuotingAndLineEnds) {
    EXPECT_EQ(ActivityModel::csv({}), "Date,Action,Result,Items,Bytes,Size,Source,Destination,Detail,ID\r\n");
    auto text = ActivityModel::csv(awkwardRecords());
    EXPECT_NE(text.find("\r\n2024-05-01T09:30:00.250Z,Copy,Partial,2,1500,2 KB,\"/in/a,b.txt\","
                        "\"/vault/\"\"q\"\".txt\",\"line one\r\nline two\",ID-1\r\n"),
              std::string::npos);
    // A leading = or + gets an apostrophe in front, which makes a spreadsheet take the field as
    // text. The source is also quoted for its inner quotes; "+1 -1 @me" needs the apostrophe
    // alone.
    EXPECT_NE(text.find("\r\n2024-05-01T09:31:00.000Z,Cleanup,Completed,0,0,Zero KB,\"'=HYPERLINK(\"\"x\"\")\",,"
                        "'+1 -1 @me,ID-2\r\n"),
              std::string::npos);
    // An absent source or destination and an empty detail all become empty fields, so the columns
    // stay aligned.
    EXPECT_NE(text.find("\r\n2024-05-01T09:32:00.000Z,Scan,Cancelled,0,0,Zero KB,,,,ID-3\r\n"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

TEST(ActivityCsv, ProposedNameUsesTheUtcDate) {
    // One second before midnight UTC it is already 1 January in zones to the east, so a name made
    // from local time would differ there.
    auto moment = *platform::parseIso("2024-12-31T23:59:59Z", platform::IsoFraction::optional);
    EXPECT_EQ(ActivityModel::proposedExportName(moment), "Orvel activity 2024-12-31.csv");
}

// Checks the quoting with a reader that is independent of the writer. It needs Python at the path
// given below.
TEST(ActivityCsv, ReadsBackWithAStandardCsvReader) {
    TempHome home;
    std::string file = home.path("export.csv");
    writeFile(file, ActivityModel::csv(awkwardRecords()));
    // The empty newline argument keeps Python from turning the CRLF inside the detail field into a
    // bare line feed. After -c, argv[1] is the file.
    const char* script = "import csv, json, sys\n"
                         "with open(sys.argv[1], newline='', encoding='utf-8') as f:\n"
                         "    print(json.dumps(list(csv.reader(f))))\n";
    platform::ProcessOptions options;
    options.argv = {"/usr/bin/python3", "-c", script, file};
    auto result = platform::runProcess(options);
    ASSERT_TRUE(result.succeeded()) << result.standardError;
    auto rows = nlohmann::json::parse(result.standardOutput).get<std::vector<std::vector<std::string>>>();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"Date", "Action", "Result", "Items", "Bytes", "Size", "Source",
                                                 "Destination", "Detail", "ID"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2024-05-01T09:30:00.250Z", "Copy", "Partial", "2", "1500", "2 KB",
                                                 "/in/a,b.txt", "/vault/\"q\".txt", "line one\r\nline two", "ID-1"}));
    // The apostrophe is part of the data, so it is still there after reading back.
    EXPECT_EQ(rows[2][6], "'=HYPERLINK(\"x\")");
    EXPECT_EQ(rows[2][8], "'+1 -1 @me");
    EXPECT_EQ(rows[3], (std::vector<std::string>{"2024-05-01T09:32:00.000Z", "Scan", "Cancelled", "0", "0", "Zero KB",
                                                 "", "", "", "ID-3"}));
}

// Just the first hundred of 1500 rows are loaded, so the export must go to the journal for the
// rest. Finding R0 shows the oldest was reached, and the late record brings the count to 1,501.
TEST_F(ActivityModelTest, ExportWritesEveryMatchingRecordAndSaysHowMany) {
    seedNumbered(1500);
    model.reload();
    // Records appended after the last reload must not push the oldest out of the file.
    store.append(NewActivity{ActivityKind::scan, 0, 0, {}, {}, ActivityResult::ok, "late", {}});
    std::string target = home.path("out/Orvel activity.csv");
    answerSavePanel([&] { return std::optional<std::string>(target); });
    model.exportCSV();
    waitForWork();
    EXPECT_EQ(model.exportMessage(), "Exported 1,501 records to Orvel activity.csv.");
    EXPECT_EQ(model.exportError(), std::nullopt);
    auto text = readFile(target);
    EXPECT_NE(text.find(",record 0,R0\r\n"), std::string::npos);
    EXPECT_NE(text.find(",late,"), std::string::npos);
}

TEST_F(ActivityModelTest, ExportMessagesForCountsCancelAndFailure) {
    // The panel callback reads this variable at each export, so assigning to it changes the next
    // reply without installing a new callback.
    std::optional<std::string> answer;
    answerSavePanel([&] { return answer; });
    std::string target = home.path("out/a.csv");

    answer = target;
    model.exportCSV();
    waitForWork();
    EXPECT_EQ(model.exportMessage(), "Exported 0 records to a.csv.");
    EXPECT_EQ(readFile(target), "Date,Action,Result,Items,Bytes,Size,Source,Destination,Detail,ID\r\n");

    seedNumbered(1);
    model.reload();
    model.exportCSV();
    waitForWork();
    EXPECT_EQ(model.exportMessage(), "Exported 1 record to a.csv.");

    // A location that cannot be written reports the failure, and a cancelled panel keeps it.
    writeFile(home.path("blocker"), "a file, not a folder");
    // A regular file stands where the folder would have to be, so nothing can be created beneath
    // it.
    answer = home.path("blocker/a.csv");
    model.exportCSV();
    waitForWork();
    // A failed export also clears the success message of the one before.
    EXPECT_EQ(model.exportMessage(), std::nullopt);
    ASSERT_TRUE(model.exportError());
    // Searching backwards from position 0 makes this a test of the beginning; the rest of the
    // message is left open.
    EXPECT_EQ(model.exportError()->rfind("Could not save the CSV: ", 0), 0u);
    answer.reset();
    // No wait follows, since a cancelled panel has to leave the earlier error in place by the time
    // the call returns.
    model.exportCSV();
    EXPECT_TRUE(model.exportError());
}

} // namespace
} // namespace orvel::app
