/*
 * Tests emptying the Trash, from the model through its texts and the sheet up to the Reclaim page
 * working on a Trash filled by another program. Most tests run on an in-memory Trash whose two
 * functions stop at holds, so a test can freeze a listing or a deletion, act meanwhile and then
 * let it go on. The usual path is to set the contents, refresh, open the review, confirm, wait for
 * the done phase and finish. Work runs on a shared worker pool and its results arrive through the
 * event loop, so checks wait for a condition instead of reading at once.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QKeyEvent>
#include <QListView>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>

#include "app/app_fixture.h"
#include "app/pages/reclaim/reclaim_empty_trash_sheet.h"
#include "app/pages/reclaim/reclaim_fixture.h"
#include "app/pages/reclaim/reclaim_page.h"
#include "app/pages/reclaim/reclaim_sheet_style.h"
#include "app/pages/reclaim/reclaim_trash_card.h"
#include "design/orvel_text.h"
#include "design/palette.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "platform/process_runner.h"
#include "platform/task_pool.h"
#include "platform/trash.h"
#include "support/locale_guard.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

using namespace orvel;
using app::ReclaimEmptyTrashSheet;
using app::ReclaimTrashItem;
using app::ReclaimTrashModel;
using app::ReclaimTrashOutcome;
using app::ReclaimTrashState;
using Phase = app::ReclaimTrashModel::Phase;
using test::qt::waitUntil;

namespace {

// A Trash in memory: listing and emptying wait at their holds; an emptied
// item leaves the Trash unless its path is in `failing`.
struct FakeTrash {
    // Both let work through until a test shuts them; a worker that reaches a shut hold waits there
    // until it is opened.
    test::Hold listHold, emptyHold;
    // Guards trash, which the test thread replaces while a worker may be listing or emptying.
    // Tests fill failing without the lock, so that has to happen before an emptying starts.
    std::mutex mutex;
    ReclaimTrashState trash;
    std::set<std::string> failing;
    std::atomic<int> lists{0}, empties{0};
    // One entry per emptying, with the items it was given, which shows whether the model passed on
    // the reviewed list or a newer one.
    std::vector<std::vector<ReclaimTrashItem>> asked;

    // The functions returned here capture this, so the fake has to outlive any work that still
    // calls them.
    app::ReclaimTrashAccess access() {
        app::ReclaimTrashAccess a;
        a.list = [this] {
            // The copy is made and the lock released before the hold. A held listing therefore
            // blocks neither setTrash nor an emptying, and it later returns the contents as they
            // were when it began.
            ReclaimTrashState now;
            {
                std::lock_guard lock(mutex);
                now = trash; // read when the listing starts
            }
            // Counted before the hold, so the number tells how many listings have started, not how
            // many have finished.
            ++lists;
            listHold.pass();
            return now;
        };
        a.empty = [this](const std::vector<ReclaimTrashItem>& items) {
            emptyHold.pass();
            // Counted after the hold: an emptying that is still held does not show up here yet.
            ++empties;
            std::lock_guard lock(mutex);
            asked.push_back(items);
            ReclaimTrashOutcome outcome;
            outcome.requested = static_cast<int64_t>(items.size());
            for (const auto& item : items) {
                // A failing item stays in the Trash and adds to neither deleted nor bytesFreed.
                // With a (5 bytes) failing and b (9 bytes) not, the outcome is 2 requested, 1
                // deleted, 9 bytes freed and one failure.
                if (failing.contains(item.path)) {
                    outcome.failures.push_back({item.path, "Operation not permitted"});
                    continue;
                }
                ++outcome.deleted;
                outcome.bytesFreed += item.bytes;
                // An item that has already left the Trash still counts as deleted, because erasing
                // it simply removes nothing.
                std::erase(trash.items, item);
            }
            return outcome;
        };
        return a;
    }
};

// The fields depend on nothing but the arguments, so a test can build the same item again, for
// instance to get its path for failing, instead of keeping the first one.
ReclaimTrashItem item(const std::string& name, int64_t bytes, bool folder = false) {
    return {"/home/u/.local/share/Trash/files/" + name, bytes, folder, "1:" + name, ""};
}

// The fake is declared before the model and so destroyed after it, which matters because the model
// holds functions that point into the fake.
struct TrashFixture {
    test::TempHome home;
    FakeTrash fake;
    std::shared_ptr<ReclaimTrashModel> model = ReclaimTrashModel::make(fake.access());
    int emptied = 0;

    TrashFixture() {
        model->setOnEmptied([this] { ++emptied; });
    }
    // Opens the holds first: a worker stuck at a shut one would keep the pool busy until the five
    // seconds run out. Results already queued are then delivered while the members still exist.
    ~TrashFixture() {
        fake.listHold.open();
        fake.emptyHold.open();
        orvel::platform::WorkerPool::shared().waitForIdle(std::chrono::milliseconds(5000));
        QCoreApplication::processEvents();
    }
    // Changes the fake alone; the model keeps its old listing until the next refresh. The refused
    // flag is what the model's state shows as needsFullDiskAccess.
    void setTrash(std::vector<ReclaimTrashItem> items, bool refused = false) {
        std::lock_guard lock(fake.mutex);
        fake.trash = {std::move(items), refused};
    }
    // Needs an open listHold, or the wait times out. A failed ASSERT leaves this helper but not
    // the test that called it.
    void listed() {
        model->refresh();
        ASSERT_TRUE(waitUntil([&] { return !model->loading(); }));
    }
    // For checks that something did not happen, or happened just once, where there is no condition
    // to wait for. Several rounds of events are run because handling one result can post another.
    void settle() {
        orvel::platform::WorkerPool::shared().waitForIdle(std::chrono::milliseconds(5000));
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
};

std::vector<std::string> names(const std::vector<ReclaimTrashItem>& items) {
    std::vector<std::string> out;
    for (const auto& i : items) out.push_back(std::filesystem::path(i.path).filename().string());
    return out;
}

} // namespace

TEST(ReclaimTrashModel, OpensOnlyAListingWithItems) {
    TrashFixture f;
    EXPECT_FALSE(f.model->canOpen());
    f.model->openEmpty();
    EXPECT_FALSE(f.model->showSheet()) << "before the first listing";
    EXPECT_EQ(f.model->pendingBytes(), 0);

    // A refused listing still produces a state, so having a state is not enough to open the sheet;
    // there must be items in it.
    f.setTrash({}, true);
    f.listed();
    EXPECT_TRUE(f.model->state()->needsFullDiskAccess);
    EXPECT_FALSE(f.model->canOpen());

    // Listing order is by name; the review is largest first, ties in name order.
    f.setTrash({item("a", 5), item("b", 9), item("c", 5), item("d", 1, true)});
    f.listed();
    ASSERT_TRUE(f.model->canOpen());
    f.model->finish();
    EXPECT_FALSE(f.model->showSheet()) << "finish outside done does nothing";
    f.model->openEmpty();
    EXPECT_TRUE(f.model->showSheet());
    EXPECT_EQ(names(f.model->pending()), (std::vector<std::string>{"b", "a", "c", "d"}));
    // 9 + 5 + 5 + 1 = 20: the folder counts with its own bytes, like a file.
    EXPECT_EQ(f.model->pendingBytes(), 20);
}

TEST(ReclaimTrashModel, OverlappingRefreshesListOnce) {
    TrashFixture f;
    // Keeps the first listing running, so that the second refresh really overlaps it.
    f.fake.listHold.shut();
    f.model->refresh();
    f.model->refresh();
    EXPECT_TRUE(f.model->loading());
    f.fake.listHold.open();
    ASSERT_TRUE(waitUntil([&] { return !f.model->loading(); }));
    // Gives a second listing, had one been queued, the time to start and be counted.
    f.settle();
    EXPECT_EQ(f.fake.lists, 1);
    EXPECT_TRUE(f.model->state());
}

TEST(ReclaimTrashModel, EmptiesTheReviewedListOnce) {
    // Two confirmations, a cancel while deleting, and an item that arrives
    // during the review: one deletion of the reviewed items, onEmptied once,
    // the sheet open until done, and the late item still in the Trash.
    for (bool allFail : {false, true}) {
        SCOPED_TRACE(allFail ? "every item failed" : "all deleted");
        TrashFixture f;
        f.setTrash({item("a", 5), item("b", 9)});
        if (allFail) f.fake.failing = {item("a", 5).path, item("b", 9).path};
        f.listed();
        f.model->openEmpty();
        // The review was opened before this change, so its pending list must stay at a and b.
        f.setTrash({item("a", 5), item("b", 9), item("late", 3)});
        // Holds the deletion in the emptying phase while the second confirmation and the cancel
        // are tried.
        f.fake.emptyHold.shut();
        f.model->confirmEmpty();
        f.model->confirmEmpty();
        EXPECT_EQ(f.model->phase(), Phase::emptying);
        EXPECT_FALSE(f.model->canOpen());
        f.model->cancel();
        EXPECT_TRUE(f.model->showSheet()) << "no closing while deleting";
        f.fake.emptyHold.open();
        ASSERT_TRUE(waitUntil([&] { return f.model->phase() == Phase::done; }));
        // The model lists again after an emptying, and the items checked below come from that new
        // listing.
        ASSERT_TRUE(waitUntil([&] { return !f.model->loading(); }));
        f.settle();
        EXPECT_EQ(f.fake.empties, 1);
        // Called once even if nothing could be deleted: it reports that the emptying ended, not
        // that it succeeded.
        EXPECT_EQ(f.emptied, 1);
        EXPECT_EQ(f.fake.asked.at(0).size(), 2u) << "only the reviewed items";
        EXPECT_EQ(f.model->outcome()->deleted, allFail ? 0 : 2);
        EXPECT_EQ(names(f.model->state()->items),
                  allFail ? (std::vector<std::string>{"a", "b", "late"}) : (std::vector<std::string>{"late"}));
        f.model->finish();
        EXPECT_FALSE(f.model->showSheet());
        EXPECT_EQ(f.model->phase(), Phase::review);
    }
}

TEST(ReclaimTrashModel, ConfirmAfterCancelDeletesNothing) {
    TrashFixture f;
    f.setTrash({item("a", 5)});
    f.listed();
    f.model->openEmpty();
    f.model->cancel();
    // Cancelling leaves the phase at review, the same as in an open sheet, so the phase alone
    // cannot tell the model to ignore this call.
    f.model->confirmEmpty();
    f.settle();
    EXPECT_EQ(f.fake.empties, 0);
    EXPECT_EQ(f.model->phase(), Phase::review);
}

TEST(ReclaimTrashModel, AListingStartedBeforeTheEmptyingIsFollowedByAFreshOne) {
    // The page lists while the sheet is open; that listing still holds the
    // items the emptying deletes, so the figures would be stale after it.
    TrashFixture f;
    f.setTrash({item("a", 5), item("b", 9)});
    f.listed();
    f.model->openEmpty();
    f.fake.listHold.shut();
    f.model->refresh(); // reads the Trash before the deletion
    // A listing waiting at the hold has already made its copy, so it is certain to contain a and
    // b. Confirming earlier could let it read the emptied Trash, and the test would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return f.fake.listHold.waiting() == 1; }));
    f.model->confirmEmpty();
    // Reached while the listing is still held: the deletion does not wait for it.
    ASSERT_TRUE(waitUntil([&] { return f.model->phase() == Phase::done; }));
    f.fake.listHold.open();
    // The first listing came from listed(), the second is the held one, and the third has to be
    // started by the model itself.
    ASSERT_TRUE(waitUntil([&] { return f.fake.lists == 3; })) << "one more listing after the late one";
    ASSERT_TRUE(waitUntil([&] { return !f.model->loading(); }));
    f.settle();
    EXPECT_TRUE(f.model->state()->items.empty());
    EXPECT_FALSE(f.model->canOpen());
}

TEST(ReclaimTrashModel, AResultAfterThePageClosedIsStillStored) {
    TrashFixture f;
    f.setTrash({item("a", 5)});
    f.fake.listHold.shut();
    f.model->refresh();
    // Watches the model without keeping it alive.
    std::weak_ptr<ReclaimTrashModel> weak = f.model;
    f.model.reset();
    // The fixture's reference is gone, so the running listing must own one. The model goes away
    // once the result has been delivered.
    EXPECT_FALSE(weak.expired());
    f.fake.listHold.open();
    ASSERT_TRUE(waitUntil([&] { return weak.expired(); }));
}

TEST(ReclaimTrashText, SubtitlesAndButton) {
    struct Case {
        const char* locale;
        const char* reviewMany;
    };
    for (const Case& c : {Case{"en_US", "12,345 items \u00B7 1.5 kB"}, Case{"de_DE", "12.345 items \u00B7 1.5 kB"}}) {
        SCOPED_TRACE(c.locale);
        test::LocaleGuard guard(c.locale);
        const std::string bytes = design::OrvelText::bytes(1500);
        EXPECT_EQ(app::ReclaimTrashText::reviewSubtitle(12345, 1500),
                  design::OrvelText::count(12345, "item") + " \u00B7 " + bytes);
        EXPECT_EQ(app::ReclaimTrashText::reviewSubtitle(1, 1500), "1 item \u00B7 " + bytes);
        EXPECT_EQ(app::ReclaimTrashText::deleteButton(1), "Delete 1 item permanently");
        EXPECT_EQ(app::ReclaimTrashText::deleteButton(2), "Delete 2 items permanently");
        // "Deleted N" is plain digits; the count after "of" is grouped.
        EXPECT_EQ(app::ReclaimTrashText::doneSubtitle({12345, 12345, 0, {}}),
                  "Deleted 12345 of " + design::OrvelText::count(12345, "item") + " \u00B7 about " +
                      design::OrvelText::bytes(0) + " freed");
    }
    // The 15 characters include the space after the 3, so a longer number such as 30 would not
    // match.
    EXPECT_EQ(app::ReclaimTrashText::doneSubtitle({3, 0, 0, {{"/x", "no"}}}).substr(0, 15), "Deleted 0 of 3 ");
}

// Sheet

namespace {

// The sheet is the last member, so it is destroyed before the workspace it was given. All members
// here also go before the base destructor runs, which means that a deletion still held finishes
// with no sheet left.
struct SheetFixture : TrashFixture {
    test::Recorder recorder;
    test::RecordingWorkspace workspace{recorder};
    std::unique_ptr<ReclaimEmptyTrashSheet> sheet;

    void open(std::vector<ReclaimTrashItem> items) {
        setTrash(std::move(items));
        listed();
        // Opens the review first, so the sheet is built over a pending list that is already
        // filled.
        model->openEmpty();
        sheet = std::make_unique<ReclaimEmptyTrashSheet>(model, workspace);
        sheet->show();
        pump();
    }
    void pump() {
        for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    }
    // A button may not exist in a given phase, hence the null check. isVisibleTo() ignores whether
    // the sheet itself is on screen, so the answer depends on the button and what lies between the
    // two.
    bool shown(QPushButton* b) { return b && b->isVisibleTo(sheet.get()); }
    // Sent straight to the sheet, so the test does not depend on which widget or window has the
    // focus.
    void escape() {
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(sheet.get(), &key);
        pump();
    }
};

} // namespace

TEST(ReclaimEmptyTrashSheet, PhasesButtonsAndEscape) {
    struct Case {
        Phase phase;
        bool cancel, del, done;
        bool escapeCloses;
        bool closable;
    };
    for (const Case& c :
         {Case{Phase::review, true, true, false, true, true}, Case{Phase::emptying, false, false, false, false, false},
          Case{Phase::done, false, false, true, true, true}}) {
        SCOPED_TRACE(static_cast<int>(c.phase));
        SheetFixture f;
        f.open({item("a", 5), item("b", 9)});
        if (c.phase != Phase::review) {
            // Shut before the click, or the emptying phase could pass before it is looked at. The
            // done case opens the hold again right away.
            f.fake.emptyHold.shut();
            f.sheet->deleteButton()->click();
            if (c.phase == Phase::done) f.fake.emptyHold.open();
            ASSERT_TRUE(waitUntil([&] {
                return c.phase == Phase::done ? f.shown(f.sheet->doneButton())
                                              : f.sheet->header()->title() == "Emptying the Trash\u2026";
            }));
            f.pump();
        }
        EXPECT_EQ(f.shown(f.sheet->cancelButton()), c.cancel);
        EXPECT_EQ(f.shown(f.sheet->deleteButton()), c.del);
        EXPECT_EQ(f.shown(f.sheet->doneButton()), c.done);
        if (c.del) {
            EXPECT_TRUE(f.sheet->deleteButton()->shortcut().isEmpty());
            EXPECT_EQ(f.sheet->deleteButton()->text(), "Delete 2 items permanently");
        }
        f.escape();
        EXPECT_EQ(!f.model->showSheet(), c.escapeCloses);
        if (c.phase == Phase::done) {
            EXPECT_EQ(f.model->phase(), Phase::review) << "Escape acts as Done";
        }
        if (c.phase == Phase::review) {
            EXPECT_EQ(f.fake.empties, 0);
        }
        // Besides Escape, the other ways out are tried as well: reject() and close(), which
        // returns false when the sheet ignores the close event.
        if (!c.closable) {
            f.sheet->reject();
            EXPECT_FALSE(f.sheet->close()) << "no dismissal while deleting";
            EXPECT_TRUE(f.model->showSheet());
        }
    }
}

// One deleted item is enough for the title to say that the Trash was emptied; the failures then
// appear in a list of their own. The title changes when nothing at all was deleted.
TEST(ReclaimEmptyTrashSheet, OutcomeHeaderFollowsWhatWasDeleted) {
    struct Case {
        const char* name;
        std::set<std::string> failing;
        QString title;
        bool failures;
    };
    for (const Case& c :
         {Case{"all deleted", {}, "The Trash was emptied", false},
          Case{"some failed", {item("a", 5).path}, "The Trash was emptied", true},
          Case{"all failed", {item("a", 5).path, item("b", 9).path}, "The Trash was not emptied", true}}) {
        SCOPED_TRACE(c.name);
        SheetFixture f;
        f.fake.failing = c.failing;
        f.open({item("a", 5), item("b", 9)});
        f.sheet->deleteButton()->click();
        ASSERT_TRUE(waitUntil([&] { return f.sheet->doneButton() && f.sheet->doneButton()->isVisible(); }));
        EXPECT_EQ(f.sheet->header()->title(), c.title);
        // Without failures the list is not created at all, rather than left empty.
        EXPECT_EQ(f.sheet->failureList() != nullptr, c.failures);
        if (c.failures) {
            EXPECT_EQ(f.sheet->failureList()->model()->rowCount(), static_cast<int>(c.failing.size()));
        }
    }
}

TEST(ReclaimEmptyTrashSheet, AHundredThousandItemsInOneView) {
    SheetFixture f;
    std::vector<ReclaimTrashItem> many;
    many.reserve(100'000);
    // Numbers run from 100000 to 199999, all with six digits, so sorting by name agrees with
    // counting. Sizes repeat from 0 to 6, which gives many ties.
    for (int i = 0; i < 100'000; ++i) many.push_back(item("file " + std::to_string(100'000 + i), i % 7));
    f.open(std::move(many));
    ASSERT_TRUE(f.sheet->pendingList());
    EXPECT_EQ(f.sheet->pendingList()->model()->rowCount(), 100'000);
    EXPECT_LT(f.sheet->findChildren<QWidget*>().size(), 200) << "no widget per row";
    // Largest first, ties by name.
    EXPECT_EQ(f.sheet->pendingList()->model()->index(0, 0).data(Qt::UserRole + 1).toString().toStdString(),
              item("file 100006", 6).path);
}

// A new user empties a Trash filled by another program, from the page's
// Trash card; an item replaced after the review is refused, not deleted.
TEST(ReclaimTrashCard, EmptiesWhatTrashPutLeftThroughThePage) {
    test::ReclaimFixture f;
    test::Recorder recorder;
    test::RecordingWorkspace workspace{recorder};
    const std::string home = f.home.home();
    // Uses EXPECT, because ASSERT cannot be used in a function that returns a value; a failing
    // tool is reported and the test goes on.
    auto runTool = [](std::vector<std::string> argv) {
        platform::ProcessOptions options;
        options.argv = std::move(argv);
        options.timeout = std::chrono::seconds(30);
        const auto result = platform::runProcess(options);
        EXPECT_TRUE(result.succeeded()) << options.argv[0] << ": " << result.standardError;
        return result.standardOutput;
    };
    for (const char* name : {"report.pdf", "old photos", "swapped.txt"}) {
        const std::string path = home + "/" + name;
        if (std::string(name) == "old photos") {
            std::filesystem::create_directories(path);
            std::ofstream(path + "/a.jpg") << std::string(20'000, 'p');
        } else {
            std::ofstream(path) << std::string(3'000, 'x');
        }
        runTool({"/usr/bin/trash-put", path});
    }
    f.makeScheduler();
    app::ReclaimPage page(*f.scheduler, f.executor, workspace);
    page.resize(1000, 1600);
    page.show();
    ASSERT_TRUE(waitUntil([&] { return page.trash()->state() && page.trashCard()->emptyButton()->isEnabled(); }));
    // The folder counts as one item, whatever it contains.
    EXPECT_EQ(page.trash()->state()->items.size(), 3u);
    page.trashCard()->emptyButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page.trashSheet() && page.trashSheet()->deleteButton(); }));

    // Another program puts a new file under the reviewed name.
    const std::string files = platform::Trash().homeFilesFolder();
    // (Written beside it first, so it cannot reuse the old inode.)
    std::ofstream(files + "/swapped.new") << "not what was reviewed";
    // The path stays the one that was reviewed, so the refusal has to come from comparing more
    // than the name.
    std::filesystem::rename(files + "/swapped.new", files + "/swapped.txt");
    page.trashSheet()->deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return page.trash()->phase() == Phase::done && !page.trash()->loading(); }));
    const auto& outcome = *page.trash()->outcome();
    EXPECT_EQ(outcome.deleted, 2);
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].reason, "Changed since the list was made");
    ASSERT_TRUE(waitUntil([&] { return page.trashSheet() && page.trashSheet()->doneButton(); }));
    page.trashSheet()->doneButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !page.trashSheet(); }));
    // Asks the other program again, so the result does not rest on the page's own view of the
    // Trash.
    const std::string left = runTool({"/usr/bin/trash-list"});
    EXPECT_EQ(left.find("report.pdf"), std::string::npos) << left;
    EXPECT_EQ(left.find("old photos"), std::string::npos) << left;
    EXPECT_TRUE(std::filesystem::exists(files + "/swapped.txt"));
    ASSERT_TRUE(waitUntil([&] { return page.trash()->state()->items.size() == 1; }));
}

// Pictures for a person to look at: <build>/screens/trash-*.png.
TEST(ReclaimTrashCard, RendersItsStatesAndTheSheetsPhases) {
    const QString folder = QString::fromLocal8Bit(qgetenv("ORVEL_BINARY_DIR")) + "/screens";
    QDir().mkpath(folder);
    // Waits with the event loop running, so that layout and painting have caught up before the
    // picture is taken.
    auto grabInto = [&](QWidget& w, const QString& name) {
        QTest::qWait(120);
        EXPECT_TRUE(w.grab().toImage().save(folder + "/trash-" + name + ".png"));
    };
    SheetFixture f;
    QWidget host;
    auto* column = new QVBoxLayout(&host);
    column->setContentsMargins(24, 24, 24, 24);
    host.setAutoFillBackground(true);
    design::setEnvironmentPalette(&host, design::Palette::ivory());
    auto* card = new app::ReclaimTrashCard(f.model, f.workspace, &host);
    column->addWidget(card);
    column->addStretch(1);
    host.resize(520, 330);
    host.show();
    grabInto(host, "card-1-first-listing");
    f.setTrash({}, true);
    f.listed();
    f.pump();
    grabInto(host, "card-2-refused");
    std::vector<ReclaimTrashItem> items = {item("Old installers", 2'400'000'000, true), item("IMG_0042.jpg", 4'200'000),
                                           item("notes.txt", 12'000)};
    for (int i = 0; i < 30; ++i)
        items.push_back(
            item("Project backups/very long folder name that needs cutting in the middle " + std::to_string(i) + ".zip",
                 1'000'000 + i));
    // An item in the Trash of another volume says which.
    items.push_back({"/media/u/Backup/.Trash-1000/files/Holiday.mov", 8'000'000'000, false, "2:9", "/media/u/Backup"});
    f.setTrash(items);
    f.listed();
    f.pump();
    grabInto(host, "card-3-items");

    f.fake.failing = {item("notes.txt", 12'000).path, item("IMG_0042.jpg", 4'200'000).path};
    f.model->openEmpty();
    // Built by hand instead of through open(), so that the palette is in place before the sheet is
    // shown.
    f.sheet = std::make_unique<ReclaimEmptyTrashSheet>(f.model, f.workspace);
    design::setEnvironmentPalette(f.sheet.get(), design::Palette::ivory());
    f.sheet->show();
    f.pump();
    grabInto(*f.sheet, "sheet-1-review");
    // Keeps the emptying phase on screen until its picture has been taken.
    f.fake.emptyHold.shut();
    f.sheet->deleteButton()->click();
    ASSERT_TRUE(waitUntil([&] { return f.sheet->header()->title() == "Emptying the Trash\u2026"; }));
    grabInto(*f.sheet, "sheet-2-emptying");
    f.fake.emptyHold.open();
    ASSERT_TRUE(waitUntil([&] { return f.sheet->doneButton() && f.sheet->doneButton()->isVisible(); }));
    grabInto(*f.sheet, "sheet-3-done");
}
