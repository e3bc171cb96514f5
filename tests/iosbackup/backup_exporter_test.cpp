/*
 * Runs whole exports from fixture backups into a temporary output folder and checks the summary,
 * the files and the progress events against each other. The usual path is open, then run, which
 * records the events, then a comparison of counts, errors and files on disk. Further tests cover
 * counting without exporting, stops at different moments, refused destinations, and one broken
 * kind among working ones. The time zone and clock are fixed so that folder names can be
 * predicted.
 */
#include "iosbackup/backup_exporter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "iosbackup/errors.h"
#include "iosbackup/export_test_support.h"
#include "iosbackup/exporters.h"
#include "iosbackup_fixture/export_fixture.h"
#include "platform/fs_ops.h"
#include "support/temp_home.h"

namespace orvel::iosbackup {
namespace {

namespace fs = std::filesystem;
namespace ios = test::ios;

const std::set<ExportKind> kAll = {ExportKind::messages, ExportKind::contacts, ExportKind::notes, ExportKind::calendar,
                                   ExportKind::calls};

class BackupExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        tmp_ = home_.path("tmp");
        fs::create_directories(tmp_);
        ::setenv("TMPDIR", tmp_.c_str(), 1);
        out_ = home_.path("out");
    }
    void TearDown() override {
        // Checked after every test, so it also covers stopped, refused and failed exports.
        EXPECT_TRUE(platform::folderNames(tmp_).empty()); // no decrypted copy stays behind
        ::unsetenv("TMPDIR");
    }
    std::shared_ptr<BackupSession> open(const std::vector<ios::FixtureFile>& files, bool encrypted = false) {
        // The folder is remembered for backupFiles, which therefore describes the backup opened
        // last.
        backupFolder_ = home_.path("backup" + std::to_string(++count_));
        return testing::openFixture(backupFolder_, files, {.encrypted = encrypted});
    }
    // 1,700,000,000 seconds is 2023-11-14 22:13:20 in UTC, which gives the "2023-11-14 221320" in
    // the folder names expected below.
    ExportOptions options(std::set<ExportKind> kinds = kAll) {
        return {.kinds = std::move(kinds),
                .timeZone = "UTC",
                .now = platform::TimePoint(std::chrono::seconds(1'700'000'000))};
    }
    ExportSummary run(const BackupSession& session, const ExportOptions& opts, const ExportCancellation& cancel = {}) {
        // Cleared first, so events_ holds the events of the latest run only. Tests that pass their
        // own callback to exportBackup leave it as it was.
        events_.clear();
        return BackupExporter::exportBackup(session, out_, opts, cancel,
                                            [this](const ExportProgress& p) { events_.push_back(p); });
    }
    std::vector<std::string> backupFiles() {
        std::vector<std::string> files;
        // Each entry is a path with its size, so a file that was added, removed or resized shows
        // up. Sorting is needed because the directory order is not fixed.
        for (const auto& e : fs::recursive_directory_iterator(backupFolder_))
            files.push_back(e.path().string() + ":" + std::to_string(e.is_regular_file() ? fs::file_size(e) : 0));
        std::sort(files.begin(), files.end());
        return files;
    }

    test::TempHome home_;
    std::string tmp_, out_, backupFolder_;
    std::vector<ExportProgress> events_;
    int count_ = 0;
};

TEST_F(BackupExporterTest, ExportsEveryKindOfAnEncryptedBackupWithoutChangingIt) {
    auto files = ios::fullExportBackup(home_.path("scratch"));
    // The messages database arrives with a live log, as a copy taken while the app was writing.
    const auto pair = ios::walDatabase(home_.path("scratch"), ios::smsSql(),
                                       "INSERT INTO chat VALUES (9, 'late', 'Late chat', 45);"
                                       "INSERT INTO message (ROWID, guid, text, handle_id, date, is_from_me) VALUES "
                                       "(99, 'G99', 'only in the log', 1, 705200000000000000, 1);"
                                       "INSERT INTO chat_message_join VALUES (9, 99);");
    // Relies on the messages database being first in the fixture list. The log is added under the
    // same path with -wal at the end.
    files[0].content = pair.database;
    files.push_back({.relativePath = "Library/SMS/sms.db-wal", .content = pair.log});
    auto session = open(files, true);
    // Taken after opening and compared after the export, so anything the export leaves in the
    // backup, such as a SQLite side file, would be noticed.
    const auto before = backupFiles();

    const auto summary = run(*session, options());
    EXPECT_EQ(backupFiles(), before);
    EXPECT_EQ(summary.outputFolder, out_ + "/Orvel iPhone Export 2023-11-14 221320");
    ASSERT_EQ(summary.items.size(), 5u);
    // Each pair is count and groups, in the order of ExportKind: messages come first with 7 in 3
    // groups. Kinds without groups have 0.
    const std::vector<std::pair<int64_t, int64_t>> expected = {{7, 3}, {2, 0}, {3, 0}, {3, 2}, {4, 0}};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(summary.items[i].kind, platform::all<ExportKind>()[i]);
        EXPECT_EQ(std::pair(summary.items[i].count, summary.items[i].groups), expected[i]) << i;
        EXPECT_EQ(summary.items[i].error, std::nullopt);
        for (const auto& file : summary.items[i].files) EXPECT_TRUE(fs::is_regular_file(file)) << file;
    }
    // This chat exists only in the log, so its page proves that the log was read along with the
    // database.
    EXPECT_TRUE(fs::exists(summary.outputFolder + "/Messages/Late chat.html"));
    EXPECT_EQ(summary.items[0].files.size(), 6u);
    EXPECT_EQ(summary.filesWritten, 6 + 2 + 4 + 2 + 1);
    // Adds up the real sizes on disk, so bytesWritten has to cover every file in the export,
    // whatever kind wrote it.
    int64_t bytes = 0;
    for (const auto& e : fs::recursive_directory_iterator(summary.outputFolder))
        if (e.is_regular_file()) bytes += int64_t(fs::file_size(e));
    EXPECT_EQ(summary.bytesWritten, bytes);
    EXPECT_EQ(summary.skipped.at("Message with no readable text"), 1);
    EXPECT_EQ(summary.notes.size(), 4u); // messages, notes, the repeat note and the calendar's, each once
    EXPECT_FALSE(summary.cancelled);

    EXPECT_EQ(events_.front(), (ExportProgress{ExportKind::messages, "Messages…", 0}));
    EXPECT_EQ(events_.back(), (ExportProgress{std::nullopt, "Done.", 1}));
    // Progress may pause but must not go back, also where one kind hands over to the next.
    for (size_t i = 1; i < events_.size(); ++i) EXPECT_LE(events_[i - 1].fraction, events_[i].fraction);
    // With five kinds chosen each has an equal share, so contacts, the second, starts at 1/5 =
    // 0.2.
    EXPECT_NE(std::find(events_.begin(), events_.end(), ExportProgress{ExportKind::contacts, "Contacts…", 0.2}),
              events_.end());

    // The same second again: a second folder beside the first.
    EXPECT_EQ(run(*session, options({ExportKind::calls})).outputFolder,
              out_ + "/Orvel iPhone Export 2023-11-14 221320 (2)");
}

TEST_F(BackupExporterTest, NothingChosenOrNothingThere) {
    auto session = open({{.relativePath = "unrelated", .content = "x"}});
    // With no kinds there is still one closing event, and the run counts as done, not as
    // cancelled.
    auto summary = run(*session, options({}));
    EXPECT_TRUE(summary.items.empty());
    EXPECT_FALSE(summary.cancelled);
    EXPECT_EQ(events_, (std::vector<ExportProgress>{{std::nullopt, "Done.", 1}}));
    // The summary names a folder that was not made. The export folder appears only when there is
    // something to put in it, while the chosen destination itself is created.
    EXPECT_FALSE(fs::exists(summary.outputFolder));
    EXPECT_TRUE(fs::is_directory(out_));

    summary = run(*session, options());
    ASSERT_EQ(summary.items.size(), 5u);
    for (const auto& item : summary.items) {
        // A kind that is absent from the backup still gets an item, marked as not there, which
        // keeps it apart from a kind that was not chosen.
        EXPECT_TRUE(item.notInBackup);
        EXPECT_TRUE(item.files.empty());
    }
    EXPECT_FALSE(fs::exists(summary.outputFolder));
    EXPECT_EQ(summary.filesWritten, 0);
    EXPECT_TRUE(fs::is_empty(out_));
}

// The counts come kind by kind as each is known, and a stop ends them: the
// kind under way and every later one are left out rather than read as absent.
TEST_F(BackupExporterTest, CountsArriveKindByKindAndStopWhenAsked) {
    auto session = open(ios::fullExportBackup(home_.path("scratch")));
    std::vector<ExportKind> order;
    const ExportCounts all = BackupExporter::counts(*session, {}, [&](ExportKind kind, const ExportCounts& soFar) {
        order.push_back(kind);
        // By the time a kind is reported, its own count is already part of the running total.
        EXPECT_TRUE(soFar.count(kind).has_value());
    });
    EXPECT_EQ(order, (std::vector<ExportKind>{ExportKind::messages, ExportKind::contacts, ExportKind::notes,
                                              ExportKind::calendar, ExportKind::calls}));
    EXPECT_EQ(all.messages, 7);

    const auto stop = platform::CancelFlag::make();
    order.clear();
    const ExportCounts some = BackupExporter::counts(*session, stop, [&](ExportKind kind, const ExportCounts&) {
        order.push_back(kind);
        // The stop comes from inside the contacts callback, when that count is already known. So
        // contacts is kept, and notes is neither reported nor counted.
        if (kind == ExportKind::contacts) stop.cancel();
    });
    EXPECT_EQ(order, (std::vector<ExportKind>{ExportKind::messages, ExportKind::contacts}));
    EXPECT_EQ(some,
              (ExportCounts{.messages = all.messages, .conversations = all.conversations, .contacts = all.contacts}));
    // A kind whose database was being read when the stop came has no count, not a wrong one.
    EXPECT_EQ(MessagesExporter::counts(*session, stop), std::nullopt);
}

TEST_F(BackupExporterTest, StopBeforeTheRunAndInsideAKind) {
    auto session = open(ios::fullExportBackup(home_.path("scratch")));
    ExportCancellation early;
    // Cancelled before the start: no item, no folder, and a single closing event that says
    // "Stopped." in place of "Done.".
    early.cancel();
    auto summary = run(*session, options(), early);
    EXPECT_TRUE(summary.cancelled);
    EXPECT_TRUE(summary.items.empty());
    EXPECT_EQ(events_, (std::vector<ExportProgress>{{std::nullopt, "Stopped.", 1}}));
    EXPECT_FALSE(fs::exists(summary.outputFolder));

    // Stop once the notes are under way: messages and contacts are done.
    ExportCancellation stop;
    summary = BackupExporter::exportBackup(*session, out_, options(), stop, [&](const ExportProgress& p) {
        // This message arrives before the second note is written, which is why only the first
        // note's file is listed below.
        if (p.kind == ExportKind::notes && p.message == "Notes: 2 of 3") stop.cancel();
    });
    EXPECT_TRUE(summary.cancelled);
    // Messages, contacts and the interrupted notes have items; calendar and calls were not reached
    // and have none.
    ASSERT_EQ(summary.items.size(), 3u);
    EXPECT_EQ(summary.items[1].error, std::nullopt);
    EXPECT_EQ(summary.items[2].kind, ExportKind::notes);
    // The interrupted kind keeps its item, with the stop as its error and the files it had
    // finished.
    EXPECT_EQ(summary.items[2].error, "Stopped.");
    ASSERT_EQ(summary.items[2].files.size(), 1u); // the first note
    EXPECT_TRUE(fs::exists(summary.items[2].files[0]));
    // A stopped export leaves no index, so the index cannot list notes that were not written.
    EXPECT_FALSE(fs::exists(summary.outputFolder + "/Notes/Notes index.csv"));

    // Stop between kinds: the next kind gets no item.
    ExportCancellation between;
    summary = BackupExporter::exportBackup(*session, out_, options(), between, [&](const ExportProgress& p) {
        // The stop arrives with the last conversation, still within messages, so that item carries
        // "Stopped." although no conversation was left to begin.
        if (p.message == "Messages: conversation 3 of 3") between.cancel();
    });
    ASSERT_EQ(summary.items.size(), 1u);
    EXPECT_EQ(summary.items[0].error, "Stopped.");
}

TEST_F(BackupExporterTest, UnsafeDestinationsCreateNothing) {
    auto session =
        open({{.relativePath = "Library/SMS/sms.db", .content = ios::databaseBytes(home_.path("s"), ios::smsSql())}});
    const auto before = backupFiles();
    // Three places that must be refused: a folder inside the backup being read, one below a folder
    // called MobileSync, and the bare path of the temporary home.
    for (const std::string& destination : {backupFolder_ + "/inside", home_.path("MobileSync/x"), home_.path("")}) {
        try {
            // The progress callback may be null.
            BackupExporter::exportBackup(*session, destination, options(), {}, nullptr);
            ADD_FAILURE() << destination;
        } catch (const IOSBackupError& error) {
            EXPECT_EQ(error.kind(), IOSBackupError::Kind::unsafeDestination) << destination;
        }
    }
    EXPECT_EQ(backupFiles(), before);
    // The check comes before any folder is made, so a refused destination leaves nothing behind,
    // not even a parent folder.
    EXPECT_FALSE(fs::exists(home_.path("MobileSync")));
}

TEST_F(BackupExporterTest, ADamagedMessagesDatabaseDoesNotStopTheLaterKinds) {
    std::string sms = ios::databaseBytes(home_.path("s"), ios::smsSql());
    auto files = ios::fullExportBackup(home_.path("scratch"));
    // 99 bytes are one short of a SQLite header, so loading fails at once. The empty log beside it
    // must not change the error.
    files[0].content = sms.substr(0, 99);
    files.push_back({.relativePath = "Library/SMS/sms.db-wal", .content = ""});
    auto session = open(files);
    const auto summary = run(*session, options({ExportKind::messages, ExportKind::calls}));
    ASSERT_EQ(summary.items.size(), 2u);
    EXPECT_EQ(summary.items[0].error, "sms.db is not a SQLite database.");
    EXPECT_EQ(summary.items[0].count, 0);
    // The failure stays in its own item: calls still exports its 4 entries and its file.
    EXPECT_EQ(summary.items[1].count, 4);
    EXPECT_TRUE(fs::exists(summary.outputFolder + "/Call History/Call History.csv"));
}

} // namespace
} // namespace orvel::iosbackup
