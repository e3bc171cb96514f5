/*
 * Drives the overview page and its onboarding card as real widgets while the data behind them is
 * scripted. A harness holds the scripted values and records what the page asks to open. Its
 * callbacks read those values while the page loads, so a test sets them first, then builds and
 * shows the page, and waits for it to load before checking text, buttons or saved steps. Gates
 * hold back the status load or the first scan, so the state before they finish can be checked too.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include <QAbstractButton>
#include <QMenu>
#include <QToolButton>

#include "app/pages/overview/onboarding_card.h"
#include "app/pages/overview/overview_components.h"
#include "app/pages/overview/overview_page.h"
#include "app/review_fixture.h"
#include "design/orvel_button.h"
#include "design/stat_tile.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "platform/file_url.h"
#include "platform/paths.h"
#include "support/temp_home.h"
#include "support_qt/qt_wait.h"

namespace orvel::app::overview {
namespace {

using activity::ActivityKind;
using activity::ActivityRecord;
using activity::ActivityResult;
using onboarding::FullDiskAccessHelper;
using onboarding::OnboardingStep;

// The page over scripted sources and a scripted review store in a temporary home.
struct Harness {
    test::TempHome home;
    test::review::Fixture fixture;
    std::unique_ptr<ReviewStore> review;
    std::vector<Screen> opened;
    std::vector<SettingsTab> settingsOpened;
    std::vector<std::string> urls;
    std::vector<ActivityRecord> journal;
    std::vector<device::BackupRecord> history;
    std::vector<iosbackup::BackupRoot> roots;
    // Left null, the journal answers at once. A test that wants to see the loading state sets it
    // before the page is shown.
    std::shared_ptr<test::Gate> statusGate;
    FullDiskAccessHelper::Access access = FullDiskAccessHelper::Access::notNeeded;
    // Owns the pages, which are created as its children. Members are destroyed in reverse order,
    // so the window and its pages go before the review store and the values their callbacks refer
    // to.
    QWidget window;

    // Starts from a first run: no vault, and one scan report with no files in it.
    Harness() {
        fixture.settings.vaultPath.reset();
        fixture.reports = {test::review::reportOf({})};
        window.resize(1000, 1100);
        design::setEnvironmentPalette(&window, design::Palette::ivory());
    }

    // With scanned set to false the store has no report yet, which leaves the first scan to the
    // page. Otherwise the scan is run and drained here, so the page finds a finished report.
    void startReview(bool scanned = true) {
        review = std::make_unique<ReviewStore>(fixture.backend());
        if (!scanned) return;
        review->rescan();
        test::review::drain(*review);
    }

    // The gate has to open before the drain, since draining would otherwise wait for a scan that
    // is still held. Both happen in the body, while all members are still alive.
    ~Harness() {
        if (scanGate) scanGate->open();
        if (review) test::review::drain(*review);
    }

    std::shared_ptr<test::Gate> scanGate;

    // Starts the review store only if the test has not done so, which keeps an earlier
    // startReview(false) in force. The page gets a plain pointer; the harness stays the owner. The
    // callbacks capture the harness, so it must outlive the page.
    OverviewPage::Parts parts() {
        OverviewPage::Parts p;
        if (!review) startReview();
        p.review = review.get();
        p.open = [this](Screen s) { opened.push_back(s); };
        p.openSettings = [this](SettingsTab tab) { settingsOpened.push_back(tab); };
        p.openUrl = [this](const std::string& url) {
            urls.push_back(url);
            return false;
        };
        p.sources.volumes = [] {
            return std::vector<storage::VolumeInfo>{
                storage::VolumeInfo("Macintosh HD", "/", 500'000'000'000, 120'000'000'000, true, false, false)};
        };
        p.sources.exists = [](const std::string& path) { return std::filesystem::exists(path); };
        p.sources.journal = [this](int) {
            // Blocks the journal read, and with it the status load, until the test opens the gate.
            if (statusGate) statusGate->wait();
            return journal;
        };
        p.sources.history = [this] { return history; };
        p.sources.backupRoots = [this] { return roots; };
        // The steps are saved inside the temporary home, so a test can read the same file back
        // through a second store.
        p.onboardingStore.emplace(home.path("onboarding.json"), platform::AppPaths::Environment{});
        p.accessHelper.emplace(
            std::vector<std::string>{"/probe"},
            [this](const std::string&) -> std::optional<bool> {
                // The probe has three answers: nullopt where no access is needed, true for granted
                // and false for denied. It reads the field at each call, so the value set before
                // show() counts.
                if (access == FullDiskAccessHelper::Access::notNeeded) return std::nullopt;
                return access == FullDiskAccessHelper::Access::granted;
            },
            [this](const std::string& url) {
                urls.push_back(url);
                return false;
            });
        p.home = home.home();
        return p;
    }

    OverviewPage* show(int width = 1000) {
        // The window takes ownership as parent, so the raw pointer needs no delete. A test may
        // call this more than once, and the earlier pages then stay alive beside the new one.
        auto* page = new OverviewPage(parts(), &window);
        page->resize(width, 1100);
        window.resize(width, 1100);
        window.show();
        return page;
    }

    // Waits for both the status and the card, because the two load separately. The events are then
    // processed so that pending updates reach the widgets. A failed wait ends only this helper,
    // and the test itself goes on.
    static void loaded(OverviewPage* page) {
        ASSERT_TRUE(
            test::qt::waitUntil([&] { return page->state().statusLoaded() && page->onboardingCard()->loaded(); }));
        QCoreApplication::processEvents();
    }

    void shoot(const char* name) {
        QCoreApplication::processEvents();
        // If the variable is unset the path is relative, and the pictures go to a screenshots
        // folder under the working directory. They are for looking at: nothing compares them, and
        // the result of save is not checked.
        const auto dir = std::filesystem::path(qgetenv("ORVEL_BINARY_DIR").toStdString()) / "screenshots";
        std::filesystem::create_directories(dir);
        window.grab().save(QString::fromStdString((dir / (std::string("overview-") + name + ".png")).string()));
    }
};

ActivityRecord entry(ActivityKind kind, ActivityResult result, int64_t items, int64_t bytes, std::string detail,
                     std::chrono::minutes ago) {
    // The counter lives across calls, so each record gets its own id: a1, a2 and so on.
    static int next = 0;
    // The date is counted back from now, which keeps the age of the record the same whenever the
    // test runs.
    return ActivityRecord("a" + std::to_string(++next),
                          activity::ActivityDates::string(std::chrono::system_clock::now() - ago), kind, items, bytes,
                          std::nullopt, std::nullopt, result, std::move(detail));
}

// Searches the whole tree under root for an exact text match. Callers take front() directly, so
// the text they ask for has to be on the page.
template <class W>
std::vector<W*> buttonsNamed(QWidget* root, const QString& text) {
    std::vector<W*> out;
    for (auto* button : root->findChildren<W*>())
        if (button->text() == text) out.push_back(button);
    return out;
}

TEST(OverviewPage, FirstRunShowsPlaceholdersThenTheLoadedPage) {
    Harness h;
    h.statusGate = std::make_shared<test::Gate>("the status load");
    auto* page = h.show();
    // The volumes arrive while the gate is still shut, so the page must not wait for the status
    // before it shows them.
    ASSERT_TRUE(test::qt::waitUntil([&] { return page->state().volumesLoaded(); }));
    EXPECT_EQ(page->columns(), 4);
    EXPECT_NE(page->tiles()[2]->content()->objectName(), QString()); // the last-backup placeholder
    // The placeholder names what is loading, so a screen reader has something to say before the
    // value is there.
    EXPECT_EQ(page->tiles()[2]->content()->accessibleName(), "Last iPhone backup, loading");
    EXPECT_TRUE(page->statusLines().empty());
    h.shoot("loading");
    h.statusGate->open();
    Harness::loaded(page);

    const auto lines = page->statusLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]->text(), "None yet");
    EXPECT_EQ(lines[1]->text(), "None recorded yet");
    EXPECT_EQ(lines[2]->text(), "No vault chosen yet");
    EXPECT_EQ(lines[3]->text(), "Not needed. Orvel reads what your user may read.");
    EXPECT_EQ(page->recentCard()->findChild<QWidget*>("recentEmpty") != nullptr, true);
    // With no records there is nothing more to show, so the button is absent and not merely
    // disabled.
    EXPECT_EQ(page->recentCard()->findChild<QWidget*>("showAll"), nullptr);
    // The probe answers "not needed" (a Linux home) and the first scan has run: 2 of 5 done.
    auto* card = page->onboardingCard();
    ASSERT_TRUE(card->showsCard());
    EXPECT_EQ(card->findChild<design::TextLabel*>("count")->text(), "2 of 5 done");
    EXPECT_EQ(card->findChild<design::TextLabel*>("nextTitle")->text(), "Choose your vault location");
    h.shoot("first-run");

    // Tiles and buttons switch screens.
    page->tiles()[0]->click();
    buttonsNamed<QAbstractButton>(page, "Devices").front()->click();
    buttonsNamed<QAbstractButton>(page, "Review inboxes").front()->click();
    EXPECT_EQ(h.opened, (std::vector<Screen>{Screen::storage, Screen::devices, Screen::review}));
    // The vault step's "Choose" and the vault line's "Settings" open the tab with the vault folder.
    buttonsNamed<QAbstractButton>(card, "Choose").front()->click();
    buttonsNamed<QAbstractButton>(page, "Settings").front()->click();
    EXPECT_EQ(h.settingsOpened, (std::vector<SettingsTab>{SettingsTab::vault, SettingsTab::vault}));
    // Opening a settings tab has its own callback and must not switch the screen as well, so the
    // count stays at three.
    EXPECT_EQ(h.opened.size(), 3u);
}

TEST(OverviewPage, LoadedStatusActivityAndTwoColumns) {
    Harness h;
    // The settings and reports are filled in before show(), because building the parts also starts
    // the review store and runs its scan.
    h.fixture.settings.vaultPath = h.home.path("Vault");
    h.fixture.settings.sources = {{h.home.path("Downloads"), true}};
    h.fixture.reports = {test::review::reportOf({test::review::file(h.home.path("Downloads/a.jpg"), 2'400'000),
                                                 test::review::file(h.home.path("Downloads/b.pdf"), 800'000)})};
    // The exists callback looks at the real disk, so the vault folder has to be there.
    std::filesystem::create_directories(h.home.path("Vault"));
    // The records run from newest to oldest. The failed verification feeds the first status line,
    // and the backup of 30 hours ago competes with the history record below, which is 48 hours
    // old.
    h.journal = {
        entry(ActivityKind::transfer, ActivityResult::ok, 12, 48'000'000, "Downloads → Vault", std::chrono::minutes(3)),
        entry(ActivityKind::verification, ActivityResult::failed, 0, 0, "<img src=x> 2 files differ",
              std::chrono::minutes(50)),
        entry(ActivityKind::spaceReclaimed, ActivityResult::cancelled, 4, 1'200'000'000, "", std::chrono::hours(3)),
        entry(ActivityKind::deviceBackup, ActivityResult::ok, 0, 0, "", std::chrono::hours(30)),
    };
    device::BackupRecord backup;
    backup.deviceName = "Ada's iPhone";
    backup.finishedAt = activity::ActivityDates::string(std::chrono::system_clock::now() - std::chrono::hours(48));
    backup.bytes = 64'000'000'000;
    h.history = {backup};
    // The access probe still answers "not needed", but a backup folder that can't be read takes
    // precedence and gives the fourth line its text and its button.
    h.roots = {iosbackup::BackupRoot{h.home.path("MobileSync"), iosbackup::BackupRootKind::finder,
                                     iosbackup::BackupRoot::State::denied, std::nullopt}};
    auto* page = h.show();
    Harness::loaded(page);

    const auto lines = page->statusLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0]->tone(), design::OrvelTone::warn);
    EXPECT_TRUE(lines[0]->text().startsWith("Failed ")) << lines[0]->text().toStdString();
    // The detail holds markup on purpose: it has to appear as plain characters and not be rendered
    // as an image.
    EXPECT_TRUE(lines[0]->text().endsWith(" · <img src=x> 2 files differ")); // shown as written
    EXPECT_TRUE(lines[1]->text().startsWith("iPhone, "));                    // the journal's newer backup wins
    EXPECT_EQ(lines[1]->trailing(), nullptr);
    EXPECT_EQ(lines[3]->text(), "Your user may not read these folders.");
    ASSERT_NE(lines[3]->trailing(), nullptr);
    static_cast<QAbstractButton*>(lines[3]->trailing())->click();
    EXPECT_EQ(h.urls, std::vector<std::string>{platform::fileURL(h.home.home())}); // the folder holding it

    const auto rows = page->recentCard()->findChildren<ActivityLine*>();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0]->summary(), "12 items · 48 MB · Downloads → Vault");
    EXPECT_NE(page->recentCard()->findChild<QWidget*>("showAll"), nullptr);
    auto* inbox = qobject_cast<design::StatTile*>(page->tiles()[1]->content());
    ASSERT_NE(inbox, nullptr);
    // The value counts the two files of the report, a.jpg and b.pdf.
    EXPECT_EQ(inbox->value(), "2 items");
    h.shoot("loaded-4-columns");

    page->resize(700, 1400);
    h.window.resize(700, 1400);
    // The resize has to be handled before the column count is read, as the layout depends on the
    // new width: 4 columns at 1000, 2 at 700.
    QCoreApplication::processEvents();
    EXPECT_EQ(page->columns(), 2);
    h.shoot("loaded-2-columns");

    // The palette is set on the window after the page was built, so the picture shows whether the
    // page follows a change of theme.
    design::setEnvironmentPalette(&h.window, design::Palette::graphite());
    h.shoot("dark");
}

TEST(OverviewPage, RescanOnShowOnlyWithoutAReport) {
    Harness h;
    h.startReview(); // has a report
    // Taken after the first scan has finished, so any further scan shows up as a difference.
    const int scans = h.fixture.scans;
    auto* page = h.show();
    Harness::loaded(page);
    // Draining first gives a scan started by show() the time to be counted; without it the check
    // could pass too early.
    test::review::drain(*h.review);
    EXPECT_EQ(h.fixture.scans, scans);
    page->refresh();
    // An explicit refresh scans again even though a report exists, and exactly one scan is
    // expected.
    ASSERT_TRUE(test::qt::waitUntil([&] { return h.fixture.scans == scans + 1; }));
    test::review::drain(*h.review);
}

TEST(OnboardingCard, SkipsHidesAcknowledgesAndSurvivesAFailedSave) {
    Harness h;
    // No report yet: the page's first scan is held back.
    h.scanGate = std::make_shared<test::Gate>("the first inbox scan");
    // The gate is in place before the store exists, so the first scan can't slip past it. It stays
    // shut for the whole test and is opened by the destructor, which keeps the scan step from
    // becoming done.
    h.fixture.scanGates = {h.scanGate};
    h.startReview(false);
    const std::string file = h.home.path("onboarding.json");

    // No step done: the menu offers only "Hide checklist".
    h.access = FullDiskAccessHelper::Access::denied;
    auto* page2 = h.show();
    Harness::loaded(page2);
    auto* strict = page2->onboardingCard();
    ASSERT_TRUE(strict->showsCard());
    QStringList items;
    for (auto* action : strict->optionsButton()->menu()->actions()) items << action->text();
    // "Show completed steps" is missing because no step is done: access is denied, the scan is
    // held and no vault is set.
    EXPECT_EQ(items, QStringList{"Hide checklist"});
    EXPECT_EQ(strict->findChild<design::TextLabel*>("count")->text(), "0 of 5 done");

    // Skip moves the next step on and is saved.
    strict->skip(OnboardingStep::chooseVault);
    EXPECT_EQ(strict->findChild<design::TextLabel*>("nextTitle")->text(), "Check folder access");
    // A second store reads the file from disk, which proves that the skip was saved and not only
    // kept in the card.
    EXPECT_EQ(onboarding::OnboardingStore(file, {}).load().skipped, std::set{OnboardingStep::chooseVault});
    // "Show in Folder" shows the folder holding the withheld one, and why.
    buttonsNamed<QAbstractButton>(strict, "Show in Folder").front()->click();
    EXPECT_TRUE(strict->showWhy());
    EXPECT_NE(strict->findChild<QWidget*>("whyText"), nullptr);
    h.shoot("why");
    ASSERT_TRUE(test::qt::waitUntil([&] { return !h.urls.empty(); }));
    EXPECT_EQ(h.urls.back(), "file:///");

    // Skip all: no next row, the card stays.
    for (auto step : platform::all<OnboardingStep>()) strict->skip(step);
    EXPECT_EQ(strict->findChild<QWidget*>("nextStep"), nullptr);
    EXPECT_TRUE(strict->showsCard());
    // "Open" on the review step acknowledges it (though skipped) and switches to Free up space.
    h.opened.clear();
    strict->perform(OnboardingStep::reviewFreeUpSpace);
    EXPECT_EQ(h.opened, std::vector<Screen>{Screen::reclaim});
    // Done wins over skipped: the step was skipped in the loop above, and performing it still
    // counts as finishing it. That is also why the menu below now offers the completed steps.
    EXPECT_EQ(strict->checklist().state(OnboardingStep::reviewFreeUpSpace), onboarding::OnboardingState::done);
    EXPECT_TRUE(onboarding::OnboardingStore(file, {}).load().acknowledged.contains(OnboardingStep::reviewFreeUpSpace));
    items.clear();
    for (auto* action : strict->optionsButton()->menu()->actions()) items << action->text();
    EXPECT_EQ(items, (QStringList{"Show completed steps", "Hide checklist"}));

    // Hide checklist: gone now and on a new page.
    strict->hideChecklist();
    EXPECT_FALSE(strict->showsCard());
    // The new page loads the same file, so the hidden state has to come from disk and not from the
    // old card.
    auto* page3 = h.show();
    Harness::loaded(page3);
    EXPECT_FALSE(page3->onboardingCard()->showsCard());
    h.shoot("card-hidden");

    // A save that fails is ignored; the change holds while the card is shown.
    std::filesystem::remove(file);
    // A plain file stands where the store below expects a folder, so onboarding.json can't be
    // created under it and the save fails.
    test::writeFile(h.home.path("blocker"), "x");
    OverviewPage::Parts parts = h.parts();
    // Replaces the store that parts() set up, which would have written to the temporary home
    // without trouble.
    parts.onboardingStore.emplace(h.home.path("blocker/onboarding.json"), platform::AppPaths::Environment{});
    auto* failing = new OverviewPage(std::move(parts), &h.window);
    Harness::loaded(failing);
    failing->onboardingCard()->skip(OnboardingStep::chooseVault);
    EXPECT_EQ(failing->onboardingCard()->checklist().state(OnboardingStep::chooseVault),
              onboarding::OnboardingState::skipped);
    // The failed save must also leave the file in its way untouched, and not replace it with a
    // folder.
    EXPECT_EQ(test::readFile(h.home.path("blocker")), "x");
}

} // namespace
} // namespace orvel::app::overview
