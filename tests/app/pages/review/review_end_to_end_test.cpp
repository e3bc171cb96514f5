// From a downloads folder into the vault with the real scanner, rules, engine,
// Trash and journals, all inside a temporary home.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <QCoreApplication>
#include <QSignalSpy>

#include "activity/activity_store.h"
#include "app/pages/activity/activity_model.h"
#include "app/services/file_panels.h"
#include "app/services/review_store.h"
#include "app/shell/workspace.h"
#include "core/transfer_journal.h"
#include "platform/trash.h"
#include "platform/uuid.h"
#include "rules/rule_store.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::app {
namespace {

namespace fs = std::filesystem;
using Phase = ReviewStore::Phase;

// Stands in for the desktop: undoing needs a workspace to build the model, but the test must not
// open windows or touch the clipboard.
class NoWorkspace : public Workspace {
public:
    void revealInFileManager(const QStringList&) override {}
    bool open(const QUrl&) override { return false; }
    void copyToClipboard(const QString&) override {}
};

// Real copies on a busy machine take longer than the scripted ones.
bool waitUntil(const std::function<bool()>& done) {
    // Returns as soon as the condition holds; the 20 seconds are a limit, not a delay.
    return orvel::test::qt::waitUntil(done, std::chrono::seconds(20));
}

TEST(ReviewEndToEnd, CopiesIntoTheVaultTrashesOriginalsAndLeavesAnUndoableRecord) {
    // Comes first because settings and rules are saved below at their default places, which have
    // to lie inside this temporary home.
    test::TempHome home;
    const auto downloads = home.path("Downloads");
    const auto vault = home.path("Vault");
    test::writeFile(downloads + "/invoice-march.pdf", "%PDF-1.4 invoice");
    test::writeFile(downloads + "/notes.txt", "remember the milk");
    // Both files lie in one folder, and the scan offers that folder as a single item. Four files
    // therefore make three items, the number that recurs in the checks below.
    test::writeFile(downloads + "/Trip/day1.txt", "sunny");
    test::writeFile(downloads + "/Trip/day2.txt", "rain");
    fs::create_directories(vault);

    auto settings = core::OrganizerSettings::defaults(home.home(), "ann");
    settings.profileName = "Ann";
    settings.sources = {{downloads, true}};
    settings.vaultPath = vault;
    // Sends the originals to the Trash after copying, which is what the later checks and the undo
    // work on.
    settings.keepOriginals = false;
    settings.minFreeBytes = 0;
    // The store is handed just the journal and the activity list, so it has to find its folders
    // through this saved file. Settings and rules are therefore written before the rescan.
    settings.save(core::OrganizerSettings::defaultFileURL());

    rules::Rule rule;
    rule.id = platform::newUUID();
    rule.name = "Invoices";
    rule.conditions = {rules::RuleCondition::extensionIn({"pdf"})};
    rule.action.destination = "Documents/Invoices";
    rules::RuleStore(rules::RuleStore::defaultURL()).save({rule});

    activity::ActivityStore activity(home.path("activity.json"));
    core::TransferJournal transfers(home.path("transfers.json"));
    ReviewStore store(ReviewBackend::live(transfers, activity));
    store.rescan();
    // Both conditions are needed: the phase can be idle while sizes are still being measured.
    ASSERT_TRUE(waitUntil([&] { return store.phase() == Phase::idle && !store.measuring(); }));
    ASSERT_EQ(store.items().size(), 3u);
    // The invoice is the one item that a rule places, so its folder is known in advance. The other
    // two are later searched for anywhere in the vault.
    for (const auto& item : store.items()) {
        if (item.name == "invoice-march.pdf") {
            EXPECT_EQ(item.destinationRelative, "Documents/Invoices");
        }
    }

    store.setAllVisible(true);
    store.startCopy();
    // Starting a copy just prepares a plan for the preview; files are copied after confirmCopy().
    ASSERT_TRUE(waitUntil([&] { return store.showPreview(); }));
    ASSERT_TRUE(store.plan()->canRun()) << (store.plan()->blocking ? store.plan()->blocking->description() : "");
    store.confirmCopy();
    ASSERT_TRUE(waitUntil([&] { return store.phase() == Phase::finished; }));
    ASSERT_FALSE(store.errorMessage()) << *store.errorMessage();
    ASSERT_TRUE(store.summary());
    EXPECT_EQ(store.summary()->copied, 3);

    EXPECT_EQ(test::readFile(vault + "/Documents/Invoices/invoice-march.pdf"), "%PDF-1.4 invoice");
    bool notesFound = false;
    bool tripFound = false;
    for (const auto& entry : fs::recursive_directory_iterator(vault)) {
        if (entry.path().filename() == "notes.txt") notesFound = true;
        if (entry.path().filename() == "Trip" && fs::exists(entry.path() / "day2.txt")) tripFound = true;
    }
    EXPECT_TRUE(notesFound);
    EXPECT_TRUE(tripFound);

    // The originals went to the freedesktop Trash, not away.
    EXPECT_TRUE(fs::is_empty(downloads));
    std::set<std::string> trashedFrom;
    // The folder was trashed whole, so it appears as one entry, with no separate entries for
    // day1.txt and day2.txt.
    for (const auto& entry : platform::Trash(std::vector<std::string>{}).list()) trashedFrom.insert(entry.originalPath);
    EXPECT_EQ(trashedFrom,
              (std::set<std::string>{downloads + "/invoice-march.pdf", downloads + "/notes.txt", downloads + "/Trip"}));

    auto entries = transfers.all();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].items.size(), 3u);

    auto records = activity.allRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, activity::ActivityKind::transfer);
    EXPECT_EQ(records[0].result, activity::ActivityResult::ok);
    EXPECT_EQ(records[0].source, downloads);
    ASSERT_TRUE(records[0].reversible);
    EXPECT_EQ(records[0].reversible->action, "orvel:revert-transfer");
    // The record names the transfer by its journal id, which ties an undo from Activity to the
    // items in the journal.
    EXPECT_EQ(records[0].reversible->args.ids, std::vector<std::string>{entries[0].id});
    for (const auto& item : entries[0].items) EXPECT_TRUE(item.identity) << item.destination;

    // Undo from Activity, as the user would: the copies go to the Trash and
    // every original comes back to where it was.
    NoWorkspace workspace;
    FilePanels panels;
    ActivityModel model(activity, transfers, workspace, panels);
    model.reload();
    ASSERT_FALSE(model.records().empty());
    ASSERT_TRUE(model.canUndo(model.records().front()));
    // Created before the first step and used for both. wait() reports a signal that arrives while
    // it is running, so each step must finish through the event loop.
    QSignalSpy work(&model, &ActivityModel::workFinished);
    // Works out what can be undone and shows it; nothing is moved until confirmUndo().
    model.prepareUndo(model.records().front());
    ASSERT_TRUE(work.wait(20000));
    ASSERT_TRUE(model.showUndo());
    EXPECT_EQ(model.undoPlan()->toRestore().size(), 3u);
    model.confirmUndo();
    ASSERT_TRUE(work.wait(20000));
    ASSERT_EQ(model.undoReports().size(), 1u);
    // Counts items again: three copies left the vault, and three originals, the folder among them,
    // came back.
    EXPECT_EQ(model.undoReports().begin()->second.summary(), "3 moved to Trash, 3 originals restored from Trash");
    EXPECT_EQ(test::readFile(downloads + "/invoice-march.pdf"), "%PDF-1.4 invoice");
    EXPECT_EQ(test::readFile(downloads + "/notes.txt"), "remember the milk");
    EXPECT_EQ(test::readFile(downloads + "/Trip/day2.txt"), "rain");
    // Without this check, an undo that restored the originals but left the copies in place would
    // go unnoticed in the vault.
    EXPECT_FALSE(fs::exists(vault + "/Documents/Invoices/invoice-march.pdf"));
}

} // namespace
} // namespace orvel::app
