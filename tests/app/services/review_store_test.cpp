// The review store against a scripted scanner and a scripted copy engine.
#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "app/review_fixture.h"
#include "support/temp_home.h"

namespace orvel::app {
namespace {

using core::CopyItemState;
using core::CopySummary;
using core::ReviewItem;
using Phase = ReviewStore::Phase;
using namespace orvel::test::review;

// Works only because rescan() changes the phase before it returns; otherwise the first check could
// pass on the old state. Measuring must end too, since startCopy() is refused until then.
void scanAndWait(ReviewStore& store) {
    store.rescan();
    ASSERT_TRUE(waitUntil([&] { return store.phase() != Phase::scanning && !store.measuring(); }));
}

// The plan is made in the background, so the preview appears only after the event loop has run for
// a while.
void includeAllAndPreview(ReviewStore& store) {
    store.setAllVisible(true);
    store.startCopy();
    ASSERT_TRUE(waitUntil([&] { return store.showPreview(); }));
}

// Scans, includes everything, previews, confirms and waits for the end.
void copyEverything(ReviewStore& store) {
    // Needs a script in the fixture and at least one item that isn't skipped; without a runnable
    // item confirmCopy() does nothing and the last wait fails.
    scanAndWait(store);
    includeAllAndPreview(store);
    store.confirmCopy();
    ASSERT_TRUE(waitUntil([&] { return store.phase() == Phase::finished; }));
}

// Scanning

TEST(ReviewStoreScan, OnlyTheLatestOfTwoQuickScansPublishes) {
    Fixture fx;
    fx.reports = {reportOf({file("/in/old.txt", 1)}), reportOf({file("/in/new.txt", 2)})};
    auto firstGate = std::make_shared<Gate>();
    // Only the scan with index 0 is held; the second finds no gate and runs straight through.
    fx.scanGates = {firstGate};
    ReviewStore store(fx.backend());
    int idleTransitions = 0;
    Phase last = store.phase();
    QObject::connect(&store, &ReviewStore::changed, [&] {
        if (store.phase() == Phase::idle && last != Phase::idle) ++idleTransitions;
        last = store.phase();
    });

    store.rescan();
    // Makes sure the first scan has taken the gated slot and the old report before the second one
    // asks for its own.
    ASSERT_TRUE(waitUntil([&] { return fx.scans >= 1; }));
    store.rescan();
    // The store becomes idle while the first scan is still held, so the newer result doesn't wait
    // for the older.
    ASSERT_TRUE(waitUntil([&] { return store.phase() == Phase::idle; }));
    firstGate->open();
    ASSERT_TRUE(waitUntil([&] { return fx.scans == 2; }));
    // Lets the outdated result arrive, if it is going to, before the list is checked; without this
    // the test could pass too early.
    drain(store);

    ASSERT_EQ(store.items().size(), 1u);
    EXPECT_EQ(store.items()[0].path, "/in/new.txt");
    // The late result must not pass through idle a second time either.
    EXPECT_EQ(idleTransitions, 1);
}

// Overrides and the table selection survive a rescan for paths that are still listed and are
// dropped for the rest.
TEST(ReviewStoreScan, PublicationKeepsOnlyWhatIsStillInTheInbox) {
    Fixture fx;
    auto stays = file("/in/stays.pdf", 10);
    auto leaves = file("/in/leaves.pdf", 20);
    fx.reports = {reportOf({stays, leaves}), reportOf({stays})};
    ReviewStore store(fx.backend());
    scanAndWait(store);
    ASSERT_TRUE(store.setDestination("Work", stays));
    ASSERT_TRUE(store.setDestination("Elsewhere", leaves));
    store.setTableSelection({stays.path, leaves.path});
    store.setIncluded({stays.path}, true);

    scanAndWait(store);
    EXPECT_EQ(store.destinationOverrides(), (std::map<std::string, std::string>{{stays.path, "Work"}}));
    EXPECT_EQ(store.tableSelection(), std::set<std::string>{stays.path});
    // Inclusion is stricter: it is cleared even for the item that stayed, so nothing is copied on
    // the strength of an earlier scan.
    EXPECT_TRUE(store.selection().included.empty());
}

// The fixture sets no rules, so this test adds its own to the backend before the store takes it
// over.
TEST(ReviewStoreScan, RulesRewriteThePublishedItemsButNotTheReport) {
    Fixture fx;
    fx.reports = {reportOf({file("/in/bill.pdf", 10)})};
    auto backend = fx.backend();
    const auto mainThread = std::this_thread::get_id();
    std::atomic<bool> onMainThread = false;
    backend.applyRules = [&](std::vector<ReviewItem>& items, const core::OrganizerSettings&) {
        onMainThread = std::this_thread::get_id() == mainThread;
        for (auto& item : items) item.destinationRelative = "Documents/Invoices";
        // The returned true is what surfaces as rulesCutShort() below.
        return true;
    };
    ReviewStore store(std::move(backend));
    scanAndWait(store);
    // The items shown carry the rewritten destination while the report keeps the one the scanner
    // proposed.
    EXPECT_EQ(store.items()[0].destinationRelative, "Documents/Invoices");
    EXPECT_EQ(store.report()->items[0].destinationRelative, "People/Ann/Documents");
    EXPECT_FALSE(onMainThread) << "the rules file is read and the patterns run on a worker";
    EXPECT_TRUE(store.rulesCutShort());
}

// The gate holds the measurement open, which exposes the state where the list is published and
// usable but folder sizes are still 0.
TEST(ReviewStoreScan, FolderSizesArriveAfterPublication) {
    Fixture fx;
    fx.reports = {reportOf({folder("/in/Project"), file("/in/a.txt", 3)})};
    fx.folderSizes = {{"/in/Project", 4096}};
    fx.measureGate = std::make_shared<Gate>();
    ReviewStore store(fx.backend());
    store.rescan();
    ASSERT_TRUE(waitUntil([&] { return store.phase() == Phase::idle; }));
    EXPECT_TRUE(store.measuring());
    EXPECT_EQ(store.items()[0].sizeBytes, 0);

    store.setIncluded({"/in/Project"}, true);
    store.startCopy(); // refused while measuring
    QCoreApplication::processEvents();
    // Neither a plan under way nor a finished one: the request was dropped, not put off until the
    // sizes arrive.
    EXPECT_FALSE(store.planning());
    EXPECT_FALSE(store.plan());

    fx.measureGate->open();
    ASSERT_TRUE(waitUntil([&] { return !store.measuring(); }));
    EXPECT_EQ(store.items()[0].sizeBytes, 4096);
}

// Covers an empty report and one with a single file; neither holds a folder, so there is nothing
// to measure.
TEST(ReviewStoreScan, OnlyFilesOrNothingMeansNoMeasuring) {
    for (auto items : {std::vector<ReviewItem>{}, std::vector<ReviewItem>{file("/in/a.txt", 1)}}) {
        Fixture fx;
        fx.reports = {reportOf(items)};
        ReviewStore store(fx.backend());
        store.rescan();
        ASSERT_TRUE(waitUntil([&] { return store.report().has_value(); }));
        EXPECT_FALSE(store.measuring());
        EXPECT_EQ(store.items().size(), items.size());
    }
}

TEST(ReviewStoreScan, AnOlderVaultsFreeSpaceNeverOverwritesTheNewer) {
    Fixture fx;
    fx.reports = {reportOf({})};
    auto slow = std::make_shared<Gate>();
    auto oldDone = std::make_shared<std::atomic<bool>>(false);
    auto backend = fx.backend();
    // Captures the gate and the flag by value, as shared pointers, so they stay alive for as long
    // as a worker may use them.
    backend.freeBytes = [slow, oldDone](const std::optional<std::string>& vault) -> std::optional<int64_t> {
        if (vault == "/old") {
            slow->wait();
            *oldDone = true;
            return 111;
        }
        return 222;
    };
    fx.settings.vaultPath = "/old";
    ReviewStore store(std::move(backend));
    store.rescan();
    fx.settings.vaultPath = "/new";
    store.rescan();
    // The newer vault's answer arrives while the older query is still blocked, so the older one is
    // certain to finish last.
    ASSERT_TRUE(waitUntil([&] { return store.vaultFreeBytes() == 222; }));
    slow->open();
    ASSERT_TRUE(waitUntil([&] { return oldDone->load(); }));
    // The flag is set before the old value is returned, so seeing it isn't enough: the worker
    // still has to finish and its result be delivered.
    drain(store);
    EXPECT_EQ(store.vaultFreeBytes(), 222);
}

TEST(ReviewStoreScan, FreeBytesLooksAtTheNearestExistingFolder) {
    orvel::test::TempHome home;
    // No vault and an empty path both give no value rather than 0, which would read as a full
    // disk.
    EXPECT_FALSE(ReviewStore::freeBytes(std::nullopt));
    EXPECT_FALSE(ReviewStore::freeBytes(std::string()));
    // None of the three folders exists, so the reading has to come from the temporary home above
    // them.
    auto missing = ReviewStore::freeBytes(home.path("not/there/Vault"));
    auto existing = ReviewStore::freeBytes(home.root());
    ASSERT_TRUE(missing && existing);
    // Same volume; allow for other writers between the two readings.
    EXPECT_NEAR(static_cast<double>(*missing), static_cast<double>(*existing), 64.0 * 1024 * 1024);
}

// Inclusion and destinations

TEST(ReviewStoreSelection, DestinationOverridesAreTrimmedAndChecked) {
    Fixture fx;
    auto item = file("/in/a.jpg", 1, "People/Ann/Photos");
    fx.reports = {reportOf({item})};
    ReviewStore store(fx.backend());
    scanAndWait(store);

    // `stored` is the override expected afterwards. Input can be accepted and still store nothing,
    // when it equals the item's own proposal.
    struct Case {
        std::string typed;
        bool accepted;
        std::optional<std::string> stored;
    };
    // Outer spaces and slashes are removed, so " Photos/2024/ " becomes "Photos/2024", but a tab
    // is kept as part of the name. A parent step, a leading tilde, an empty middle part, and input
    // with nothing left after trimming are refused.
    const Case cases[] = {
        {" Photos/2024/ ", true, "Photos/2024"},
        {"/Photos", true, "Photos"},
        {"\tTabbed", true, "\tTabbed"},
        {"/People/Ann/Photos/ ", true, std::nullopt}, // the proposal itself
        {"../x", false, std::nullopt},
        {"~/x", false, std::nullopt},
        {"Photos//2024", false, std::nullopt},
        {"/ / ", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& c : cases) {
        // Clears what the previous case stored, so a refused case can't appear to have an
        // override.
        store.resetDestination(item);
        EXPECT_EQ(store.setDestination(c.typed, item), c.accepted) << c.typed;
        auto found = store.destinationOverrides().find(item.path);
        std::optional<std::string> stored;
        if (found != store.destinationOverrides().end()) stored = found->second;
        EXPECT_EQ(stored, c.stored) << c.typed;
    }
    // A refusal leaves an earlier override in place.
    ASSERT_TRUE(store.setDestination("Keep", item));
    EXPECT_FALSE(store.setDestination("../x", item));
    EXPECT_EQ(store.destination(item), "Keep");
}

// With only `a` included, toggling both includes both; toggling again, now that both are in,
// removes both.
TEST(ReviewStoreSelection, ToggleIncludesAllUnlessAllAreIncluded) {
    Fixture fx;
    auto a = file("/in/a", 1);
    auto b = file("/in/b", 1);
    auto shown = file("/in/shown", 1);
    shown.previewOnly = true;
    fx.reports = {reportOf({a, b, shown})};
    ReviewStore store(fx.backend());
    scanAndWait(store);

    store.setIncluded({a.path}, true);
    store.toggleIncluded({a.path, b.path});
    EXPECT_EQ(store.selection().included, (std::set<std::string>{a.path, b.path}));
    store.toggleIncluded({a.path, b.path});
    EXPECT_TRUE(store.selection().included.empty());
    // A preview-only item can't be included, and it isn't among the two items waiting either.
    store.toggleIncluded({shown.path});
    EXPECT_TRUE(store.selection().included.empty());
    EXPECT_EQ(store.waitingCount(), 2);
}

// Copying

TEST(ReviewStoreCopy, ASkippedItemEndsFailedAndThePartialRunIsRecorded) {
    Fixture fx;
    fx.reports = {reportOf({file("/in/a.txt", 100), file("/in/b.txt", 200), file("/in/skip.txt", 50)})};
    // Reports every item as waiting first and then its final state, so the states seen at the end
    // must be the later ones.
    fx.script = [](const core::CopyPlan& plan, const core::CopyEngine::EventHandler& onEvent, FakeRun&) {
        for (const auto& p : plan.items) onEvent({p.item.path, CopyItemState::waiting()});
        for (const auto& p : plan.items)
            onEvent({p.item.path, p.isSkipped() ? CopyItemState::failed(*p.skipReason) : CopyItemState::copied(false)});
        // Filled in by hand: the record's counts come from here, while bytesDone() comes from the
        // events, 100 + 200 with the skipped 50 left out.
        CopySummary summary;
        summary.copied = 2;
        summary.failed = 1;
        summary.bytesCopied = 300;
        summary.vaultFolders = {"/vault/People/Ann/Documents"};
        summary.journalID = "J1";
        return summary;
    };
    ReviewStore store(fx.backend());
    scanAndWait(store);
    includeAllAndPreview(store);
    ASSERT_EQ(store.plan()->items.size(), 3u);

    store.confirmCopy();
    EXPECT_EQ(store.phase(), Phase::copying);
    // confirmCopy() itself leaves a state for each planned item, the skipped one included, and
    // closes the preview.
    EXPECT_EQ(store.states().size(), 3u);
    EXPECT_FALSE(store.showPreview());
    ASSERT_TRUE(waitUntil([&] { return store.phase() == Phase::finished; }));

    EXPECT_EQ(store.states().at("/in/skip.txt"), CopyItemState::failed("Already in the vault"));
    EXPECT_EQ(store.bytesDone(), 300);
    EXPECT_FALSE(store.plan());
    EXPECT_FALSE(store.copyRunning());
    ASSERT_EQ(fx.records.size(), 1u);
    const auto& r = fx.records[0];
    EXPECT_EQ(r.kind, activity::ActivityKind::transfer);
    EXPECT_EQ(r.items, 2);
    EXPECT_EQ(r.bytes, 300);
    // Two copied and one failed make the result partial, while the kind stays a transfer.
    EXPECT_EQ(r.result, activity::ActivityResult::partial);
    EXPECT_EQ(r.detail, "2 copied, 1 failed, 0 cancelled");
    // Both the source and the revert information are derived: the first from the folder the items
    // share, the second from the summary's journal id.
    EXPECT_EQ(r.source, "/in");
    EXPECT_EQ(r.destination, "/vault/People/Ann/Documents");
    ASSERT_TRUE(r.reversible);
    EXPECT_EQ(r.reversible->action, "orvel:revert-transfer");
    EXPECT_EQ(r.reversible->args.ids, std::vector<std::string>{"J1"});
}

TEST(ReviewStoreCopy, TheRecordFollowsTheSummary) {
    using activity::ActivityKind;
    using activity::ActivityResult;
    // The counts need not match the two items in the plan, as the record is built from the
    // summary. No copies and 3 failures give a failed transfer, 5 copies with 2 cancelled a
    // partial one, and 4 cancelled alone no record.
    struct Case {
        int copied, failed, cancelled;
        bool recorded;
        ActivityKind kind;
        ActivityResult result;
    };
    const Case cases[] = {
        {0, 3, 0, true, ActivityKind::transferFailed, ActivityResult::failed},
        {5, 0, 2, true, ActivityKind::transfer, ActivityResult::partial},
        {5, 0, 0, true, ActivityKind::transfer, ActivityResult::ok},
        {0, 0, 4, false, {}, {}},
    };
    for (const auto& c : cases) {
        Fixture fx;
        // Items from two folders: the record names no source.
        fx.reports = {reportOf({file("/in/a", 1), file("/other/b", 1)})};
        fx.script = [c](const core::CopyPlan&, const core::CopyEngine::EventHandler&, FakeRun&) {
            CopySummary summary;
            summary.copied = c.copied;
            summary.failed = c.failed;
            summary.cancelled = c.cancelled;
            return summary;
        };
        ReviewStore store(fx.backend());
        scanAndWait(store);
        includeAllAndPreview(store);
        store.confirmCopy();
        ASSERT_TRUE(waitUntil([&] { return store.phase() == Phase::finished; }));
        ASSERT_EQ(fx.records.size(), c.recorded ? 1u : 0u) << c.copied << c.failed << c.cancelled;
        // A summary is kept for the user even when nothing is recorded.
        EXPECT_TRUE(store.summary());
        if (!c.recorded) continue;
        EXPECT_EQ(fx.records[0].kind, c.kind);
        EXPECT_EQ(fx.records[0].result, c.result);
        EXPECT_FALSE(fx.records[0].source);
        EXPECT_FALSE(fx.records[0].reversible); // nothing journaled
    }
}

// A run that throws still ends in the finished phase, or copyEverything() would time out; the
// message takes the place of the summary.
TEST(ReviewStoreCopy, ARunThatThrowsLeavesTheErrorAndNoRecord) {
    Fixture fx;
    fx.reports = {reportOf({file("/in/a", 1)})};
    // The return type is spelled out because a body that only throws would be deduced as void and
    // wouldn't fit the script's type.
    fx.script = [](const core::CopyPlan&, const core::CopyEngine::EventHandler&, FakeRun&) -> CopySummary {
        throw core::CopyPreflightError::vaultMissing("/vault");
    };
    ReviewStore store(fx.backend());
    copyEverything(store);
    EXPECT_EQ(store.errorMessage(), core::CopyPreflightError::vaultMissing("/vault").description());
    EXPECT_FALSE(store.summary());
    EXPECT_TRUE(fx.records.empty());
}

TEST(ReviewStoreCopy, CancelBeforeTheFirstCopyReachesTheEngine) {
    Fixture fx;
    fx.reports = {reportOf({file("/in/a", 1), file("/in/b", 1)})};
    fx.script = [](const core::CopyPlan& plan, const core::CopyEngine::EventHandler& onEvent, FakeRun& run) {
        // Holds the run until the cancellation arrives, so no timing can let a copy finish first.
        // If it never comes, the wait ends and fails the test.
        EXPECT_TRUE(test::waitUntil([&] { return run.cancelled.load(); })) << "the store never cancelled the run";
        for (const auto& p : plan.items) onEvent({p.item.path, CopyItemState::cancelled()});
        CopySummary summary;
        summary.cancelled = 2;
        return summary;
    };
    ReviewStore store(fx.backend());
    scanAndWait(store);
    includeAllAndPreview(store);
    store.confirmCopy();
    // Sent straight after confirming, perhaps before the script has begun; the run's flag keeps it
    // until the script looks.
    store.cancel();
    ASSERT_TRUE(waitUntil([&] { return store.phase() == Phase::finished; }));
    EXPECT_EQ(store.summary()->cancelled, 2);
    EXPECT_TRUE(fx.records.empty());
    EXPECT_EQ(store.states().at("/in/a"), CopyItemState::cancelled());
}

// A rescan may replace the list under a running copy, but it must not change the phase, start
// another run or take away the means to cancel.
TEST(ReviewStoreCopy, ARescanDuringACopyKeepsTheCopyInCharge) {
    Fixture fx;
    fx.reports = {reportOf({file("/in/a", 10), file("/in/b", 10)}), reportOf({file("/in/c", 5)})};
    auto release = std::make_shared<Gate>();
    fx.script = [release](const core::CopyPlan& plan, const core::CopyEngine::EventHandler& onEvent, FakeRun& run) {
        release->wait();
        CopySummary summary;
        for (const auto& p : plan.items) {
            onEvent({p.item.path, run.cancelled ? CopyItemState::cancelled() : CopyItemState::copied(false)});
            // The conditional picks one of the two counters and the increment applies to that
            // counter itself.
            ++(run.cancelled ? summary.cancelled : summary.copied);
        }
        return summary;
    };
    ReviewStore store(fx.backend());
    scanAndWait(store);
    includeAllAndPreview(store);
    store.confirmCopy();
    ASSERT_EQ(store.phase(), Phase::copying);
    auto* firstRun = fx.lastRun;

    store.rescan();
    EXPECT_EQ(store.phase(), Phase::copying);
    // The new list of one item is in place while the copy of the earlier two goes on.
    ASSERT_TRUE(waitUntil([&] { return fx.scans == 2 && store.items().size() == 1; }));
    EXPECT_EQ(store.phase(), Phase::copying);

    // No second copy while the first runs.
    store.setIncluded({"/in/c"}, true); // refused while copying
    EXPECT_TRUE(store.selection().included.empty());
    store.startCopy();
    QCoreApplication::processEvents();
    EXPECT_FALSE(store.planning());
    store.confirmCopy();
    // makeRun would have replaced this pointer, so an unchanged one means that no second run was
    // made.
    EXPECT_EQ(fx.lastRun, firstRun);

    store.cancel();
    EXPECT_TRUE(firstRun->cancelled);
    // Opened only after cancel(), so both items see the flag and the summary counts 2 cancelled.
    release->open();
    ASSERT_TRUE(waitUntil([&] { return store.phase() == Phase::finished; }));
    EXPECT_EQ(store.summary()->cancelled, 2);
}

TEST(ReviewStoreCopy, ThePreviewMeasuresFoldersNoScanHasMeasured) {
    Fixture fx;
    fx.reports = {reportOf({folder("/in/Big"), file("/in/a", 10)})};
    fx.folderSizes = {{"/in/Big", 7000}};
    auto backend = fx.backend();
    // The scan's measurement never reports (cancelled, or a superseded scan).
    backend.measureFolders = [](const std::vector<ReviewItem>&, const std::function<void(const std::string&, int64_t)>&,
                                platform::CancelFlag) {};
    ReviewStore store(std::move(backend));
    // Measuring ends without a single size, which leaves the folder at 0 when the preview is
    // requested.
    scanAndWait(store);
    includeAllAndPreview(store);
    // Only the folder is measured for the plan; the file keeps its scanned size. The total is 7000
    // + 10 = 7010, and the folder's size also reaches the list.
    EXPECT_EQ(fx.sizedForPlan, std::vector<std::string>{"/in/Big"});
    EXPECT_EQ(store.plan()->totalBytes(), 7010);
    EXPECT_EQ(store.items()[0].sizeBytes, 7000);
}

TEST(ReviewStoreCopy, BytesDoneFollowsEachItemsLatestState) {
    Fixture fx;
    fx.reports = {reportOf({file("/in/a", 5000), file("/in/b", 800)})};
    auto step = std::make_shared<Gate>();
    auto stepped = std::make_shared<std::atomic<bool>>(false);
    fx.script = [step, stepped](const core::CopyPlan&, const core::CopyEngine::EventHandler& onEvent, FakeRun&) {
        // 4000 of the first item's 5000 bytes and all 800 of the second give 4800 done out of
        // 5800.
        onEvent({"/in/a", CopyItemState::copying(4000)});
        onEvent({"/in/b", CopyItemState::copied(true)});
        *stepped = true;
        // Keeps the run at this point until the test has read the intermediate figures.
        step->wait();
        onEvent({"/in/a", CopyItemState::failed("disk full")});
        CopySummary summary;
        summary.copied = 1;
        summary.failed = 1;
        return summary;
    };
    ReviewStore store(fx.backend());
    scanAndWait(store);
    includeAllAndPreview(store);
    store.confirmCopy();
    EXPECT_EQ(store.speedBytesPerSecond(), 0); // the first half second
    ASSERT_TRUE(waitUntil([&] { return store.bytesDone() == 4800; }));
    EXPECT_NEAR(store.copyProgress(), 4800.0 / 5800.0, 1e-9);
    step->open();
    ASSERT_TRUE(waitUntil([&] { return store.phase() == Phase::finished; }));
    // The failed item's 4000 bytes are taken back, leaving the 800 that were really copied.
    EXPECT_EQ(store.bytesDone(), 800);
}

// No script is set, because neither confirmation may start a run: the first has no plan, and the
// second has one whose only item is skipped.
TEST(ReviewStoreCopy, ConfirmWithoutARunnablePlanDoesNothing) {
    Fixture fx;
    fx.reports = {reportOf({file("/in/skip-me", 1)})};
    ReviewStore store(fx.backend());
    scanAndWait(store);
    store.confirmCopy(); // no plan
    EXPECT_EQ(store.phase(), Phase::idle);
    includeAllAndPreview(store);
    store.confirmCopy(); // every item skipped
    EXPECT_EQ(store.phase(), Phase::idle);
    // The preview stays open after the refused confirmation and only dismissPreview() closes it,
    // dropping the plan with it.
    EXPECT_TRUE(store.showPreview());
    store.dismissPreview();
    EXPECT_FALSE(store.showPreview());
    EXPECT_FALSE(store.plan());
}

TEST(ReviewStoreCopy, DoneReturnsToTheRefreshedList) {
    Fixture fx;
    // The second, empty report is what a scan after the copy finds.
    fx.reports = {reportOf({file("/in/a", 1)}), reportOf({})};
    fx.script = [](const core::CopyPlan&, const core::CopyEngine::EventHandler&, FakeRun&) {
        CopySummary summary;
        summary.copied = 1;
        return summary;
    };
    ReviewStore store(fx.backend());
    copyEverything(store);
    store.closeResult();
    // closeResult() clears the copy's states and begins a new scan at once, without passing
    // through the old list.
    EXPECT_EQ(store.phase(), Phase::scanning);
    EXPECT_TRUE(store.states().empty());
    ASSERT_TRUE(waitUntil([&] { return store.phase() == Phase::idle; }));
    EXPECT_TRUE(store.items().empty());
}

// Durations

TEST(ReviewFormat, Eta) {
    // Values under one second are caught before rounding, so 0.99 doesn't become "1s". Others are
    // rounded first and then split: 59.5 becomes 60 and shows as "1m 0s". From an hour on the
    // seconds are dropped, so 3725 is "1h 2m". Negative, infinite, undefined and absurdly large
    // values give a dash, but -0.0 counts as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "under a second"},
        {0.99, "under a second"},
        {-0.0, "under a second"},
        {1.4, "1s"},
        {42, "42s"},
        {59.5, "1m 0s"},
        {125, "2m 5s"},
        {3599, "59m 59s"},
        {3600, "1h 0m"},
        {3725, "1h 2m"},
        {-1, "—"},
        {std::numeric_limits<double>::infinity(), "—"},
        {std::nan(""), "—"},
        {1e300, "—"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(Format::eta(seconds), text) << seconds;
}

} // namespace
} // namespace orvel::app
