// The Apps page's own logic: its card faces, keys and context menu, over the
// store's fakes.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTest>

#include "app/app_fixture.h"
#include "app/pages/apps/app_icon_cache.h"
#include "app/pages/apps/app_inspector.h"
#include "app/pages/apps/apps_page.h"
#include "apps_fakes.h"
#include "design/orvel_button.h"
#include "design/search_field.h"
#include "design/text_label.h"
#include "platform/task_pool.h"
#include "support_images/test_icons.h"
#include "support_images/test_images.h"

namespace orvel::app {
namespace {

using orvel::test::qt::waitUntil;

// Members depend on the ones declared above them: the workspace writes to the recorder, the store
// takes its deps from the fakes, and the page is built last, in shown(). A test can therefore
// change the fakes or swap the store at any point before it calls shown().
struct PageFixture {
    Fakes fakes;
    test::Recorder recorder;
    test::RecordingWorkspace workspace{recorder};
    std::shared_ptr<AppsStore> store = AppsStore::make(fakes.deps());
    // Atomic so that a worker can raise the count while the test thread polls it.
    std::atomic<int> iconReads{0};
    // The reader finds no picture for any app; the tests here need only the number of calls.
    AppIconCache icons{[this](const apps::InstalledApp&) -> std::optional<QImage> {
        ++iconReads;
        return std::nullopt;
    }};
    std::unique_ptr<AppsPage> page;

    // The store's jobs call into the fakes: they end before the fakes do.
    ~PageFixture() {
        // The page goes before the wait, so it cannot start more work once the pool is idle. The
        // wait has to stand in the destructor body, because the members are destroyed right after
        // it.
        page.reset();
        orvel::platform::WorkerPool::shared().waitForIdle();
    }

    // Gives back a page that has been loaded and laid out. The checks inside are EXPECT and not
    // ASSERT, since a fatal assertion cannot be used in a function that returns a value.
    AppsPage& shown() {
        page = std::make_unique<AppsPage>(store, workspace, icons);
        page->resize(1200, 800);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        settle();
        return *page;
    }
    void settle() {
        // Both flags must be down in the same poll, as measuring can follow loading. When nothing
        // is running this holds at once, so call it after the action that starts the work.
        EXPECT_TRUE(waitUntil([&] { return !store->loading() && !store->measuring(); }));
        QCoreApplication::processEvents(); // the page follows on the next turn
    }
    // The row counts in sorted order, not in the order of the scan. The point is in viewport
    // coordinates, the same that menuFor() is given below.
    QPoint rowPoint(int row) const { return page->table()->visualRect(page->sorted()->index(row, 0)).center(); }
};

// The page asks the icon cache it is handed, never one of its own.
TEST(AppsPage, AsksItsIconCacheForEveryAppFound) {
    PageFixture f;
    f.shown();
    ASSERT_FALSE(f.store->apps().empty());
    // Polled, because the reads go on after the store has settled.
    EXPECT_TRUE(waitUntil([&] { return f.iconReads == int(f.store->apps().size()); }));
}

// Nothing is selected beforehand, so the menu has to find its target from the point alone: row 1
// in the size order is Beta.
TEST(AppsPage, ContextMenuActsOnTheRowItWasOpenedOn) {
    PageFixture f;
    auto& page = f.shown();
    ASSERT_EQ(page.cardFace(), 1);
    ASSERT_EQ(page.sorted()->rowCount(), 3);
    // Size, largest first.
    EXPECT_EQ(page.sorted()->index(0, 0).data(AppRowsModel::idRole).toString(), "/Applications/Alpha.app");

    // The caller owns the returned menu, and the unique_ptr deletes it.
    std::unique_ptr<QMenu> menu(page.menuFor(f.rowPoint(1)));
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Show Leftovers");
    EXPECT_EQ(actions[1]->text(), "Show in Folder");
    EXPECT_EQ(actions[2]->text(), "Copy Path");
    EXPECT_TRUE(actions[0]->isEnabled());
    // Both actions must hit Beta, although the menu was never shown. The recorder ends with a
    // single entry, which also shows that "Show Leftovers" stays out of the workspace.
    actions[2]->trigger();
    actions[0]->trigger();
    EXPECT_EQ(f.store->selectedID(), std::optional<std::string>("/Applications/Beta.app"));
    EXPECT_EQ(f.recorder.workspace, std::vector<std::string>{"copy /Applications/Beta.app"});

    // Below the rows: no target, nothing to show leftovers of.
    std::unique_ptr<QMenu> none(page.menuFor(QPoint(10, page.table()->viewport()->height() - 2)));
    // The menu is still built without a target; its first action is there but disabled.
    EXPECT_FALSE(none->actions()[0]->isEnabled());
}

// The inspector moves what is ticked, and only after the inline confirmation.
TEST(AppsPage, InspectorMovesTheTickedLinesAfterConfirming) {
    PageFixture f;
    auto& page = f.shown();
    f.store->select("/Applications/Beta.app");
    f.settle();
    auto* inspector = page.inspector();
    ASSERT_TRUE(inspector->isVisible());
    // The leftovers are found on a worker; the app and its one leftover.
    ASSERT_TRUE(waitUntil([&] { return inspector->findChildren<QCheckBox*>().size() == 2; }));
    // The order matters: index 0 is the app's own line and index 1 its leftover, so the click
    // below unticks the leftover.
    auto ticks = inspector->findChildren<QCheckBox*>();
    for (auto* tick : ticks) EXPECT_TRUE(tick->isChecked());
    ticks[1]->click();
    // The page follows the store on a later turn, so pending events run before the button is
    // looked up.
    QCoreApplication::processEvents();

    ASSERT_NE(inspector->moveButton(), nullptr);
    QTest::mouseClick(inspector->moveButton(), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.store->confirming());
    EXPECT_TRUE(f.fakes.asked.empty()) << "nothing moves before the confirmation";
    ASSERT_NE(inspector->confirmButton(), nullptr);
    QTest::mouseClick(inspector->confirmButton(), Qt::LeftButton);
    f.settle();
    // Only the app is asked for; the leftover unticked above is missing from the request.
    EXPECT_EQ(f.fakes.asked, std::vector<std::string>{"/Applications/Beta.app"});
}

// A Flatpak app: the command that removes it to copy ("--" before the id),
// the app itself never ticked, and its own data unticked while it stays
// installed, with a line saying why.
TEST(AppsPage, FlatpakAppShowsItsCommandAndKeepsItsDataUnticked) {
    PageFixture f;
    apps::InstalledApp paint;
    paint.kind = apps::AppKind::flatpak;
    paint.name = "Paint";
    paint.path = "/home/u/.local/share/flatpak/app/org.example.Paint";
    paint.bundleId = "org.example.Paint";
    paint.sizeBytes = 900;
    // Replaces the three default apps, and has to happen before shown(), where the page's first
    // load runs.
    f.fakes.installed = {paint};
    auto deps = f.fakes.deps();
    // One leftover of each sort: the app's own data under .var/app, which must stay unticked, and
    // a cache, which may be ticked.
    deps.leftovers = [](const apps::InstalledApp&) {
        return std::vector<apps::AppLeftover>{{"/home/u/.var/app/org.example.Paint", 40, "Container"},
                                              {"/home/u/.cache/org.example.Paint", 10, "Cache"}};
    };
    // The page keeps to the store it is built with, so the new one is put in place before shown().
    f.store = AppsStore::make(std::move(deps));
    auto& page = f.shown();
    f.store->select(paint.path);
    f.settle();
    auto* inspector = page.inspector();
    // Three boxes: the app and its two leftovers.
    ASSERT_TRUE(waitUntil([&] { return inspector->findChildren<QCheckBox*>().size() == 3; }));
    // Of the three lines only the cache starts ticked.
    EXPECT_EQ(f.store->checked(), std::vector<std::string>{"/home/u/.cache/org.example.Paint"});
    // The panel was rebuilt when the lines came: the earlier one goes first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QStringList texts;
    for (auto* label : inspector->findChildren<design::TextLabel*>()) texts << label->text();
    // The newline at the end of the searched text demands that more text follows the command in
    // the same label. A count of exactly 1 also fails if a second label shows the command.
    EXPECT_EQ(texts.filter("The app itself is removed by the command\nflatpak uninstall --user -- org.example.Paint\n")
                  .size(),
              1)
        << texts.join("|").toStdString();
    for (auto* button : inspector->findChildren<design::OrvelButton*>())
        if (button->text() == "Copy Command") button->click();
    // What is copied is the bare command, without the sentence or line breaks around it.
    EXPECT_EQ(f.recorder.workspace, std::vector<std::string>{"copy flatpak uninstall --user -- org.example.Paint"});
}

TEST(AppsPage, KeysRescanFocusAndClearTheSearch) {
    PageFixture f;
    auto& page = f.shown();
    // The first load has already scanned, so the test compares with this count and not with zero.
    const int scans = f.fakes.scans;
    QTest::keyClick(&page, Qt::Key_R, Qt::ControlModifier);
    f.settle();
    EXPECT_EQ(f.fakes.scans, scans + 1);

    QTest::keyClick(&page, Qt::Key_F, Qt::ControlModifier);
    auto* field = page.search()->lineEdit();
    EXPECT_TRUE(field->hasFocus());
    // No fake app matches "zzz", so the card turns from the table, face 1, to the empty state,
    // face 2.
    QTest::keyClicks(field, "zzz");
    QCoreApplication::processEvents();
    EXPECT_EQ(page.cardFace(), 2);
    EXPECT_EQ(page.emptyText(), "No apps match the search or the unused filter.");
    // One Escape does both: it empties the field and gives up the focus, and the table comes back.
    QTest::keyClick(field, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_FALSE(field->hasFocus());
    EXPECT_EQ(page.cardFace(), 1);
}

TEST(AppsPage, NoAppsShowsTheEmptyStateWithScanAgain) {
    PageFixture f;
    // Emptied before shown(), so that the very first scan finds nothing.
    f.fakes.installed.clear();
    auto& page = f.shown();
    EXPECT_EQ(page.cardFace(), 2);
    EXPECT_EQ(page.emptyText(), "No apps were found in Applications.");
    // The visible button is picked by its text, since a button on a hidden card face could carry
    // the same words.
    auto buttons = page.findChildren<design::OrvelButton*>();
    auto scanAgain = std::find_if(buttons.begin(), buttons.end(),
                                  [](auto* b) { return b->text() == "Scan again" && b->isVisible(); });
    ASSERT_NE(scanAgain, buttons.end());
    const int scans = f.fakes.scans;
    QTest::mouseClick(*scanAgain, Qt::LeftButton);
    f.settle();
    EXPECT_EQ(f.fakes.scans, scans + 1);
}

} // namespace
} // namespace orvel::app

namespace orvel::app {
namespace {

// One flat colour, so a sample taken anywhere in the icon gives the same answer.
QImage filled(QColor colour) {
    QImage image(8, 8, QImage::Format_RGBA8888);
    image.fill(colour);
    return image;
}

// Two requests name three apps, but "/a" comes twice, so two reads are expected. "/b" has no
// picture: it sends no arrived signal and keeps the generic icon.
TEST(AppIconCache, ReadsEachAppOnceAndKeepsTheGenericIconWithoutAPicture) {
    std::atomic<int> reads{0};
    auto* cache = new AppIconCache([&reads](const apps::InstalledApp& app) -> std::optional<QImage> {
        ++reads;
        if (app.path != "/a") return std::nullopt;
        return filled(Qt::red);
    });
    int arrived = 0;
    QObject::connect(cache, &AppIconCache::arrived, [&arrived](const QString& path) {
        EXPECT_EQ(path, "/a");
        ++arrived;
    });
    apps::InstalledApp a, b;
    a.path = "/a";
    b.path = "/b";
    cache->request({a, b});
    cache->request({a});
    ASSERT_TRUE(test::qt::waitUntil([&] { return arrived == 1; }));
    // The signal for "/a" can come while "/b" is still being read. Draining the workers first
    // makes the count below final, and would also let a wrong second read of "/a" show up.
    ASSERT_TRUE(test::qt::drainWorkers());
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(cache->icon("/a").pixmap(8, 8).toImage().pixelColor(4, 4), QColor(Qt::red));
    // Equal cache keys mean the very same icon data, not just one that looks alike.
    EXPECT_EQ(cache->icon("/b").cacheKey(), AppIconCache::generic().cacheKey());
    delete cache;
}

// A bundle's own icon file, found from its Info.plist and decoded by an image helper.
TEST(AppIconCache, ShowsABundlesOwnIcon) {
    test::TempHome home;
    const std::string bundle = home.path("Applications/Paint.app");
    // The plist names the icon "Paint" without an extension, while the file is Paint.icns, so the
    // lookup has to bridge the two.
    test::writeFile(bundle + "/Contents/Info.plist",
                    "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>CFBundleIconFile</key>"
                    "<string>Paint</string></dict></plist>");
    test::writeFile(bundle + "/Contents/Resources/Paint.icns",
                    test::images::icns({{"ic07", test::images::png(128, 128, [](int, int) {
                                             // A flat green of 200 survives scaling from 128 to 64
                                             // pixels, so the centre pixel can be compared
                                             // exactly.
                                             return test::images::Rgba{0, 200, 0, 255};
                                         })}}));
    std::unique_ptr<AppIconCache> cache(AppIconCache::forHome(home.home()));
    apps::InstalledApp app;
    app.path = bundle;
    cache->request({app});
    // The generic icon stands in until the picture is decoded, so a changed cache key is the sign
    // that it has arrived.
    ASSERT_TRUE(
        test::qt::waitUntil([&] { return cache->icon(bundle).cacheKey() != AppIconCache::generic().cacheKey(); },
                            std::chrono::seconds(30)));
    EXPECT_EQ(cache->icon(bundle).pixmap(64, 64).toImage().pixelColor(32, 32).green(), 200);
    ASSERT_TRUE(test::qt::drainWorkers());
}

} // namespace
} // namespace orvel::app
