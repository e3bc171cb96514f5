/*
 * Checks the settings window from three sides: the gigabyte conversion alone, the window opened
 * over a main window, and a window built directly on a SettingsModel by the fixture below. In the
 * last, an edit goes from a control to the model, which saves and announces it, and the tests look
 * at the model, the file and the rebuilt rows. Appearance and notification choices go to the app's
 * context and defaults instead. The fixture's lookups search the current tab only, so a test has
 * to turn to a tab before looking for its controls.
 */
#include <gtest/gtest.h>

#include <QContextMenuEvent>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolButton>
#include <cmath>
#include <limits>

#include "app/app_fixture.h"
#include "app/services/settings_model.h"
#include "app/shell/settings_tabs.h"
#include "app/shell/settings_window.h"
#include "core/organizer_settings.h"
#include "design/orvel_segmented.h"
#include "design/orvel_toggle.h"
#include "support_qt/qt_wait.h"

using namespace orvel::app;
using orvel::core::OrganizerSettings;
using orvel::test::AppFixture;

TEST(Gigabytes, ConversionInDecimalUnitsKeepsTheNearestByteAndNeverWraps) {
    // 0.29 has no exact binary form, so cutting off the fraction could lose a byte; rounding gives
    // 290,000,000. A negative number and NaN give 0. 9,223,372,037 GB is just over the largest
    // int64_t, 9,223,372,036,854,775,807 bytes, and stops at that maximum instead of turning
    // negative.
    const std::vector<std::pair<double, int64_t>> cases{
        {1.5, 1'500'000'000},
        {0.1, 100'000'000},
        {0.29, 290'000'000},
        {20, 20'000'000'000},
        {-3, 0},
        {std::nan(""), 0},
        {9'223'372'037.0, std::numeric_limits<int64_t>::max()},
        {1e300, std::numeric_limits<int64_t>::max()},
    };
    for (const auto& [gb, bytes] : cases) EXPECT_EQ(bytesFromGigabytes(gb), bytes) << gb;
    EXPECT_EQ(gigabytesFromBytes(2 * OrganizerSettings::gigabyte), 2.0);
}

// Holds a settings window with its own model and a folder chooser that answers from a variable.
// The members are built in the order they are declared: settingsFile needs f, and the model takes
// login and the save counter, so both must come before it.
class SettingsWindowTest : public ::testing::Test {
protected:
    SettingsWindowTest() {
        // Set before the view is made, so that whatever the window reads or writes through the
        // default location stays in the fixture's own folder.
        qputenv("ORVEL_SETTINGS_FILE", QByteArray::fromStdString(settingsFile));
        // Stands in for the folder dialog, which would block the test. It notes the prompt and
        // returns chosen, where an empty value means that the user cancelled.
        f.app->context().panels().chooseFolder = [this](const QString& prompt, const QString&) {
            prompts << prompt;
            return chosen;
        };
        view = std::make_unique<SettingsWindowView>(f.app->context(), model);
        view->show();
    }
    ~SettingsWindowTest() override {
        // The view goes first, because it works with the context and the model that the fixture
        // still owns.
        view.reset();
        qunsetenv("ORVEL_SETTINGS_FILE");
    }

    template <class T>
    T* find(const QString& name) const {
        // Gives null when the current tab has no such widget; several tests rely on that to show
        // that something is absent.
        return view->tabs()->currentWidget()->findChild<T*>(name);
    }
    QPushButton* button(const QString& text) const {
        for (auto* b : view->tabs()->currentWidget()->findChildren<QPushButton*>()) {
            // Hidden buttons are passed over, so a Dismiss whose notice is not on show gives null
            // instead of a button that no user could press.
            if (b->text() == text && b->isVisible()) return b;
        }
        return nullptr;
    }

    AppFixture f;
    std::string settingsFile = f.home.root() + "/organizer-settings.json";
    int saves = 0;
    orvel::test::FakeLoginItem login;
    // The save callback only counts, which lets a test tell one write from several or from none.
    SettingsModel model{[this] { ++saves; }, login};
    std::optional<QString> chosen;
    QStringList prompts;
    std::unique_ptr<SettingsWindowView> view;
};

TEST_F(SettingsWindowTest, OpensOnGeneralAndFollowsEachTabsHeight) {
    QStringList labels;
    for (int i = 0; i < view->tabs()->count(); ++i) labels << view->tabs()->tabText(i);
    EXPECT_EQ(labels, QStringList({"General", "Inboxes", "Vault", "Appearance", "Notifications"}));
    EXPECT_EQ(view->tab(), SettingsTab::general);
    EXPECT_EQ(view->size(), QSize(620, 250));
    // The order makes the window both grow and shrink: from 250 to 660, down to 230, up to 480 and
    // down to 470. A height that could only grow would fail at the second step.
    const std::vector<std::pair<SettingsTab, int>> heights{{SettingsTab::appearance, 660},
                                                           {SettingsTab::notifications, 230},
                                                           {SettingsTab::inboxes, 480},
                                                           {SettingsTab::vault, 470}};
    // As tall as the tab asks, as far as the screen holding the window allows.
    const int room = view->screen()->availableGeometry().height();
    for (const auto& [tab, height] : heights) {
        // The tab's number in the enum is used as its index, so the two orders must stay the same.
        view->tabs()->setCurrentIndex(static_cast<int>(tab));
        EXPECT_EQ(view->tab(), tab);
        // On a screen with only 600 free, for example, the 660 of Appearance becomes 600.
        EXPECT_EQ(view->size(), QSize(620, std::min(height, room)));
    }
}

// Opened over the main window, the window stays on its screen whatever tab
// makes it taller, and Escape or Ctrl+W closes it.
TEST(SettingsWindow, StaysOnItsScreenAndClosesFromTheKeyboard) {
    // Each key closes the window, so each gets an app of its own.
    for (auto key : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        AppFixture f;
        f.app->showMainWindow();
        f.app->openSettings();
        auto* view = qobject_cast<SettingsWindowView*>(f.app->settingsWindow());
        ASSERT_TRUE(view);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
        const QRect room = view->screen()->availableGeometry();
        for (SettingsTab tab : orvel::platform::all<SettingsTab>()) {
            view->setTab(tab);
            QCoreApplication::processEvents();
            // The frame is compared, not just the content, so a title bar pushed off the screen
            // fails as well.
            EXPECT_TRUE(room.contains(view->frameGeometry()))
                << label(tab).toStdString() << ": " << view->frameGeometry().bottom() << " below " << room.bottom();
            EXPECT_GT(view->height(), 0);
        }
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view));
        // Closing may delete the window or only hide it. QPointer turns null on deletion, so the
        // wait below can accept either without touching a dead object.
        QPointer<QWidget> window = view;
        QTest::keySequence(view, key);
        EXPECT_TRUE(orvel::test::qt::waitUntil([&] { return !window || !window->isVisible(); }))
            << key.toString().toStdString();
    }
}

// Opened over a main window as tall as the screen, the window sits high enough
// that its tallest tab still ends on the screen without moving it again, as a
// window manager may refuse to.
TEST(SettingsWindow, OpensWhereItsTallestTabFits) {
    AppFixture f;
    f.app->showMainWindow();
    QWidget* main = f.root()->window();
    const QRect room = main->screen()->availableGeometry();
    // Filling the whole free area puts the main window at its least helpful position for placing
    // another window over it.
    main->setGeometry(room);
    QCoreApplication::processEvents();
    f.app->openSettings();
    auto* view = qobject_cast<SettingsWindowView*>(f.app->settingsWindow());
    ASSERT_TRUE(view);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view));
    // It opens on General, at 250, so a placement worked out from the present height alone would
    // leave too little room for the 660 of Appearance.
    EXPECT_EQ(view->height(), 250);
    const int tallest = std::min(660, room.height());
    // QRect::bottom() is the last line inside, hence the + 1. With a free area from 0 to 799 and a
    // tallest tab of 660, the top may be at 140 at most, as 140 + 660 = 800.
    EXPECT_LE(view->frameGeometry().top() + tallest, room.bottom() + 1)
        << view->frameGeometry().top() << " + " << tallest << " below " << room.bottom();
    EXPECT_GE(view->frameGeometry().top(), room.top());
}

TEST_F(SettingsWindowTest, FailureNoticeShowsOnModelTabsUntilDismissed) {
    for (SettingsTab tab : {SettingsTab::general, SettingsTab::inboxes, SettingsTab::vault}) {
        view->setTab(tab);
        auto* notice = find<QWidget>("modelMessage");
        ASSERT_NE(notice, nullptr);
        EXPECT_FALSE(notice->isVisible());
        // Set on the model directly, so no save has to fail for the notice to appear.
        model.setMessage(QString("Couldn't save settings: disk full"));
        EXPECT_TRUE(notice->isVisible());
        button("Dismiss")->click();
        // Dismiss clears the message in the model and does not merely hide the notice, which is
        // why the next tab in the loop starts without one.
        EXPECT_FALSE(model.message().has_value());
        EXPECT_FALSE(notice->isVisible());
    }
    for (SettingsTab tab : {SettingsTab::appearance, SettingsTab::notifications}) {
        view->setTab(tab);
        EXPECT_EQ(find<QWidget>("modelMessage"), nullptr);
    }
}

TEST_F(SettingsWindowTest, GeneralTabSavesEachProfileEdit) {
    auto* field = view->tabs()->currentWidget()->findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->clear();
    QTest::keyClicks(field, "Ann");
    EXPECT_EQ(model.settings().profileName, "Ann");
    // Exactly 3, for A, n and n: neither opening the tab nor clearing the field has saved
    // anything.
    EXPECT_EQ(saves, 3); // one save per keystroke
    // Loaded anew from the file, so this shows what was written and not just what the model holds.
    EXPECT_EQ(OrganizerSettings::load(settingsFile).profileName, "Ann");
}

TEST_F(SettingsWindowTest, InboxesTabListsAddsPausesAndRemoves) {
    // Starts from an empty list, whatever inboxes the default settings bring along.
    model.update([](OrganizerSettings& s) { s.sources.clear(); });
    view->setTab(SettingsTab::inboxes);
    EXPECT_NE(find<QLabel>("emptyInboxes"), nullptr);

    // An empty answer is a cancelled dialog: nothing is added, though the prompt is still
    // recorded, which accounts for the two "Add" entries below.
    chosen.reset();
    button("Add Folder…")->click();
    EXPECT_TRUE(model.settings().sources.empty());
    chosen = "/home/ann/Downloads";
    button("Add Folder…")->click();
    EXPECT_EQ(prompts, QStringList({"Add", "Add"}));
    EXPECT_EQ(find<QLabel>("emptyInboxes"), nullptr);
    auto* row = find<QWidget>("sourceRow");
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->findChild<QLabel*>("name")->text(), "Downloads");

    auto* watch = row->findChild<QAbstractButton*>("watch");
    EXPECT_EQ(watch->toolTip(), "Watched");
    watch->click();
    EXPECT_FALSE(model.settings().sources.front().enabled);
    // A change of the list rebuilds its rows, so the row is looked up again before its tooltip is
    // read.
    row = find<QWidget>("sourceRow");
    EXPECT_EQ(row->findChild<QAbstractButton*>("watch")->toolTip(), "Paused");
    EXPECT_EQ(row->findChild<QToolButton*>("remove")->accessibleName(), "Remove Downloads from inboxes");
    row->findChild<QToolButton*>("remove")->click();
    EXPECT_TRUE(model.settings().sources.empty());

    // Compared with the model rather than a fixed number, so the test holds for any set of
    // protected folders.
    EXPECT_EQ(view->tabs()->currentWidget()->findChildren<QWidget*>("protectedRow").size(),
              static_cast<qsizetype>(model.settings().protectedPaths.size()));
}

// The row that asked for the removal is rebuilt away while its menu or its
// button is still handling the event; the removal is on disk by the time the
// change is announced.
TEST_F(SettingsWindowTest, RemovingAnInboxFromItsMenuOrItsButtonSavesAndSurvives) {
    model.update([](OrganizerSettings& s) {
        s.sources = {{"/home/ann/Downloads", true}, {"/home/ann/Desktop", true}, {"/home/ann/Music", true}};
    });
    view->setTab(SettingsTab::inboxes);
    std::vector<size_t> onDiskAtSignal;
    // Connected after the list is set up, so only the removals are recorded. Reading the file
    // inside the signal shows the order: a save made after the announcement would give 3 here, not
    // 2.
    QObject::connect(&model, &SettingsModel::settingsChanged, [&] {
        onDiskAtSignal.push_back(OrganizerSettings::load(OrganizerSettings::defaultFileURL()).sources.size());
    });

    auto* row = find<QWidget>("sourceRow");
    ASSERT_NE(row, nullptr);
    // The menu may run its own event loop: pick the item from a timer.
    QTimer::singleShot(50, [] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_NE(menu, nullptr);
        for (QAction* action : menu->actions())
            if (action->text() == "Remove from List")
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    });
    // The request is sent to the row itself, with the global point at which its menu is to open.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(4, 4), row->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(row, &event);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.settings().sources.size() == 2; }, 2000));
    // The rows that were rebuilt away are gone before the next one is looked up.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(model.settings().sources.front().path, "/home/ann/Desktop");
    // One entry only: a single removal is announced once.
    EXPECT_EQ(onDiskAtSignal, std::vector<size_t>{2});

    // Desktop is now the first row, so its button is pressed and Music must remain.
    auto* minus = find<QWidget>("sourceRow")->findChild<QToolButton*>("remove");
    QTest::mouseClick(minus, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.settings().sources.size() == 1; }, 2000));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(model.settings().sources.front().path, "/home/ann/Music");
    // The second removal adds its own entry, again with the new size already in the file.
    EXPECT_EQ(onDiskAtSignal, (std::vector<size_t>{2, 1}));
    EXPECT_EQ(view->tabs()->currentWidget()->findChildren<QWidget*>("sourceRow").size(), 1);
}

TEST_F(SettingsWindowTest, VaultTabRowsLocationAndFooter) {
    view->setTab(SettingsTab::vault);
    auto* minFree = find<QDoubleSpinBox>("Keep free space");
    auto* large = find<QDoubleSpinBox>("Large-file threshold");
    // Whole numbers are shown without decimals, so the text is "20" and not "20.0".
    EXPECT_EQ(minFree->text(), "20");
    EXPECT_EQ(large->text(), "2");

    // 0.1 GB is 100,000,000 bytes in decimal units, and the field must show 0.1 again after the
    // value has been through the model.
    minFree->setValue(0.1);
    EXPECT_EQ(model.settings().minFreeBytes, 100'000'000);
    EXPECT_EQ(minFree->text(), "0.1");
    // A negative amount ends up as 0 in both the field and the model.
    minFree->setValue(-4);
    EXPECT_EQ(model.settings().minFreeBytes, 0);
    EXPECT_EQ(minFree->text(), "0");
    const int before = saves;
    minFree->setValue(0); // the stored value: nothing written
    EXPECT_EQ(saves, before);

    auto* location = find<QLabel>("location");
    EXPECT_EQ(location->text(), "Not chosen yet");
    EXPECT_TRUE(location->toolTip().isEmpty());
    chosen.reset();
    button("Choose…")->click();
    EXPECT_FALSE(model.settings().vaultPath.has_value());
    chosen = "/srv/vault";
    button("Choose…")->click();
    EXPECT_EQ(model.settings().vaultPath, "/srv/vault");
    EXPECT_EQ(location->text(), "/srv/vault");
    // The tooltip is rich text, so it is read through a document, which gives back the plain path
    // without markup.
    QTextDocument tip;
    tip.setHtml(location->toolTip());
    EXPECT_EQ(tip.toPlainText(), "/srv/vault");

    const auto lastFootnote = [&] {
        // The tab has several footnotes, and the one about copying or moving is the last; it is
        // looked up on each call to read the current text.
        return view->tabs()->currentWidget()->findChildren<QLabel*>("footnote").last()->text();
    };
    EXPECT_EQ(lastFootnote(), "Files are copied into the vault; the originals stay where they are.");
    view->tabs()->currentWidget()->findChild<orvel::design::OrvelToggle*>()->click();
    EXPECT_FALSE(model.settings().keepOriginals);
    EXPECT_EQ(lastFootnote(), "Files are moved into the vault; the originals no longer stay in the inbox.");
    auto* speed = find<orvel::design::OrvelSegmented>("transferSpeed");
    // The segments are drawn by one widget, so the click is aimed at the middle of the second one,
    // index 1.
    QTest::mouseClick(speed, Qt::LeftButton, {}, speed->segmentRect(1).center().toPoint());
    EXPECT_EQ(model.settings().transferMode, orvel::core::TransferMode::gentle);
}

TEST_F(SettingsWindowTest, AppearanceTabLayoutTilesAndThemeSwatches) {
    view->setTab(SettingsTab::appearance);
    auto* tab = qobject_cast<SettingsAppearanceTab*>(view->tabs()->currentWidget());
    ASSERT_NE(tab, nullptr);
    const auto selectedTiles = [&] {
        QStringList names;
        for (auto* tile : tab->layoutTiles()) {
            if (tile->selected()) names << tile->text();
        }
        return names;
    };
    EXPECT_EQ(selectedTiles(), QStringList{"Sidebar"}); // nothing stored
    // An unknown layout text selects no tile at all, although the main window falls back to the
    // sidebar for such a text.
    f.defaults().set(kLayoutDefaultsKey, "wide");
    // Read without settling, so the tiles must follow the defaults at once.
    EXPECT_EQ(selectedTiles(), QStringList{});
    tab->layoutTiles()[1]->click();
    EXPECT_EQ(f.defaults().stringValue(kLayoutDefaultsKey).value_or(""), "topBar");
    EXPECT_EQ(selectedTiles(), QStringList{"Top bar"});

    const auto selectedSwatches = [&] {
        QStringList names;
        for (auto* swatch : tab->swatches()) {
            if (swatch->selected()) names << swatch->accessibleName();
        }
        return names;
    };
    // Match system, nine premium themes and six classic ones: 16 in all. Index 0 is Match system,
    // 1 to 9 are premium, and 10 is the first classic one.
    EXPECT_EQ(tab->swatches().size(), 1u + 9u + 6u);
    EXPECT_EQ(selectedSwatches(), QStringList{"Match system"});
    tab->swatches()[10]->click(); // Classic's first
    EXPECT_EQ(f.app->context().fixedThemeId(), "light");
    EXPECT_EQ(selectedSwatches(), QStringList{"Light"});
    // An id that no theme has leaves every swatch unselected, Match system included, since a fixed
    // theme is still set.
    f.app->context().setThemeFixed("gone");
    EXPECT_EQ(selectedSwatches(), QStringList{});

    QStringList groups;
    for (auto* label : tab->findChildren<QLabel*>("groupLabel")) groups << label->text();
    EXPECT_EQ(groups, QStringList({"PREMIUM", "CLASSIC"}));
}

TEST_F(SettingsWindowTest, NotificationsToggleStoresTheDefault) {
    view->setTab(SettingsTab::notifications);
    auto* toggle = view->tabs()->currentWidget()->findChild<orvel::design::OrvelToggle*>();
    EXPECT_TRUE(toggle->isChecked()); // missing key reads as on
    toggle->click();
    // Compared as an optional, so a missing value can't pass for a stored false.
    EXPECT_EQ(f.defaults().boolValue(kLowSpaceAlertsKey).value, std::optional<bool>(false));
    // The toggle is off at this point, so a value that is no Boolean has to turn it on again, just
    // as a missing key reads as on.
    f.defaults().set(kLowSpaceAlertsKey, "yes"); // not a Boolean: alerts stay on
    AppFixture::settle();
    EXPECT_TRUE(toggle->isChecked());
}
