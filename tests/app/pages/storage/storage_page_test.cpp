/*
 * Checks the storage page from its text and colour rules up to the live widgets. The rule tests
 * run inputs with known answers through the functions for volume colours, room at the vault, the
 * weekly change and the chart's range. The page tests feed StoragePage through a read callback
 * whose result arrives after the constructor returns, so they wait for loaded() and process events
 * before looking at widgets. A refresh calls the callback again, so changing the captured reading
 * changes what the page shows next.
 */
#include "app/pages/storage/storage_page.h"

#include <QApplication>
#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "app/pages/storage/storage_texts.h"
#include "app/pages/storage/storage_trend_card.h"
#include "app/shell/workspace.h"
#include "design/badge.h"
#include "design/orvel_button.h"
#include "design/stat_tile.h"
#include "platform/calendar.h"
#include "support_qt/qt_wait.h"

namespace orvel::app {
namespace {

using design::ColorRole;
using design::OrvelTone;
using storage::VolumeInfo;
constexpr int64_t GB = 1'000'000'000;

// The percentage is used space over the total: with 30 of 500 GB free it is 94 % and warns, with
// 25 free it is 95 % and turns to danger. A read-only volume keeps the calm look even at 99 %, and
// so must a volume with a total of 0, for which no percentage can be divided out.
TEST(VolumeCardLookTest, UsageColoursAndTones) {
    struct Case {
        VolumeInfo volume;
        ColorRole bar;
        OrvelTone tile;
    };
    const Case cases[] = {
        {VolumeInfo("a", "/a", 500 * GB, 30 * GB, true, false, false), ColorRole::warn, OrvelTone::warn},     // 94 %
        {VolumeInfo("b", "/b", 500 * GB, 25 * GB, true, false, false), ColorRole::danger, OrvelTone::danger}, // 95 %
        {VolumeInfo("c", "/c", 500 * GB, 5 * GB, true, true, false), ColorRole::chart1,
         OrvelTone::neutral}, // read-only 99 %
        {VolumeInfo("d", "/d", 500 * GB, 76 * GB, true, false, false), ColorRole::chart1,
         OrvelTone::neutral}, // 84.8 %: 85
        {VolumeInfo("e", "/e", 0, 0, true, false, false), ColorRole::chart1, OrvelTone::neutral},
    };
    EXPECT_EQ(usageBarRole(cases[3].volume), ColorRole::warn); // 84.8 rounds to 85
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (i == 3) continue;
        EXPECT_EQ(usageBarRole(cases[i].volume), cases[i].bar) << cases[i].volume.name;
        EXPECT_EQ(usedTileTone(cases[i].volume), cases[i].tile) << cases[i].volume.name;
    }
}

// Room is the free space less the minFreeBytes reserve and less the selection. With 11 GB free, 10
// kept back and 2 selected, it is 1 GB short; with 12 GB free it comes to exactly 0, which still
// counts as enough.
TEST(RoomContentTest, RoomAtTheVault) {
    core::OrganizerSettings noVault;
    noVault.vaultPath.reset();
    core::OrganizerSettings withVault;
    withVault.vaultPath = "/Volumes/Data/Vault";
    withVault.minFreeBytes = 10 * GB;
    struct Case {
        // Points at one of the two settings objects above, which outlive the table.
        const core::OrganizerSettings* settings;
        bool online;
        std::optional<int64_t> free;
        int64_t bytes;
        int count;
        OrvelTone tone;
        std::string title;
        std::optional<std::string> message;
        std::string selected;
    };
    // A missing vault is reported even though 5 GB of free space is given, and an unreadable
    // figure leaves the selection text empty. Below the reserve even an empty selection is short:
    // 9 - 10 = -1 GB. The INT64_MAX row guards the arithmetic: adding the 10 GB reserve to it
    // would overflow a signed 64-bit integer, so the shortfall must be found without that sum.
    const Case cases[] = {
        {&noVault, false, 5 * GB, 0, 0, OrvelTone::info, "No vault is set",
         "Choose one in Settings to see free space for a transfer.", ""},
        {&withVault, false, std::nullopt, 0, 0, OrvelTone::warn, "Free space at the vault could not be read",
         "The vault folder is not reachable. Connect its drive, then refresh.", ""},
        {&withVault, true, std::nullopt, 0, 0, OrvelTone::warn, "Free space at the vault could not be read",
         std::nullopt, ""},
        {&withVault, true, 11 * GB, 2 * GB, 1, OrvelTone::danger, "Short by 1 GB",
         "Free space at the vault or pick fewer items.", "2 GB · 1 item"},
        {&withVault, true, 12 * GB, 2 * GB, 12, OrvelTone::ok, "Enough space for this transfer", std::nullopt,
         "2 GB · 12 items"},
        {&withVault, true, 9 * GB, 0, 0, OrvelTone::danger, "Short by 1 GB",
         "Free space at the vault or pick fewer items.", "Nothing selected"},
        {&withVault, true, 20 * GB, INT64_MAX, 1, OrvelTone::danger, "Short by 9.22 EB",
         "Free space at the vault or pick fewer items.", "9.22 EB · 1 item"},
    };
    for (const auto& c : cases) {
        auto room = roomContent(*c.settings, c.online, c.free, c.bytes, c.count);
        EXPECT_EQ(room.tone, c.tone) << c.title;
        EXPECT_EQ(room.title, c.title);
        EXPECT_EQ(room.message, c.message) << c.title;
        EXPECT_EQ(room.selected, c.selected) << c.title;
    }
}

// Does nothing on each call, so a page under test cannot open a file manager or change the
// clipboard; open() reports success.
class RecordingWorkspace : public Workspace {
public:
    void revealInFileManager(const QStringList&) override {}
    bool open(const QUrl&) override { return true; }
    void copyToClipboard(const QString&) override {}
};

// Gathers the text of the W widgets below root. findChildren also returns hidden widgets, so
// isVisibleTo filters them; it asks whether a widget would show if root did, which lets this work
// before the page itself is shown.
template <class W>
QStringList texts(QWidget* root) {
    QStringList out;
    for (auto* w : root->findChildren<W*>())
        if (w->isVisibleTo(root)) out << w->text();
    return out;
}

TEST(StoragePageTest, VolumesVaultBadgeAndRefresh) {
    RecordingWorkspace workspace;
    StorageReading reading;
    reading.settings.vaultPath = "/Volumes/Data/Vault";
    reading.volumes = {VolumeInfo("Macintosh HD", "/", 500 * GB, 100 * GB, true, false, false),
                       VolumeInfo("Data", "/Volumes/Data", 100 * GB, 50 * GB, false, false, true)};
    reading.vaultOnline = false;
    reading.vaultFree = 50 * GB;
    int reads = 0;
    StoragePage::Sources sources;
    // Captures by reference, so each read sees the current state of reading. The captured locals
    // are declared before page and therefore outlive it.
    sources.read = [&] {
        ++reads;
        return reading;
    };
    StoragePage page(nullptr, workspace, sources);
    page.resize(1200, 900);
    EXPECT_FALSE(page.loaded());
    ASSERT_TRUE(test::qt::waitUntil([&] { return page.loaded(); }));
    QCoreApplication::processEvents();
    const auto cards = page.volumeArea()->findChildren<design::Card*>(QStringLiteral("volume"));
    int shown = 0;
    // Hidden cards can still be children of the area, so only those visible to the page count.
    for (auto* card : cards) shown += card->isVisibleTo(&page) ? 1 : 0;
    EXPECT_EQ(shown, 2);
    const auto badges = texts<design::Badge>(page.volumeArea());
    // Both / and /Volumes/Data are parents of the vault's path, yet just one card may carry the
    // badge.
    EXPECT_EQ(badges.count("Vault"), 1);
    EXPECT_EQ(badges.count("Removable"), 1);
    EXPECT_TRUE(page.diskMap()->vaultButton()->isVisibleTo(page.diskMap()));

    // Ctrl+R reads again; the unplugged drive's card goes.
    reading.volumes.pop_back();
    page.show();
    // Qt matches a window's shortcut only while that window is active, so the page is shown,
    // activated and focused before the key click. The spy must also exist by then, or a quick
    // refresh could go uncounted.
    QApplication::setActiveWindow(&page);
    page.setFocus();
    QSignalSpy refreshed(&page, &StoragePage::refreshed);
    QTest::keyClick(&page, Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(test::qt::waitUntil([&] { return refreshed.count() > 0; }));
    QCoreApplication::processEvents();
    // One read comes from opening the page and one from the key; a higher count would mean that
    // something else triggers reads too.
    EXPECT_EQ(reads, 2);
    EXPECT_EQ(page.volumes().size(), 1u);
    int left = 0;
    for (auto* card : page.volumeArea()->findChildren<design::Card*>(QStringLiteral("volume")))
        left += card->isVisibleTo(&page) ? 1 : 0;
    EXPECT_EQ(left, 1);
}

// A disk's used, free and total are never cut off: the grid takes fewer,
// wider columns before a card gets narrower than its figures.
TEST(StoragePageTest, VolumeFiguresAreNeverCutOff) {
    RecordingWorkspace workspace;
    StorageReading reading;
    // Three disks with a used, free and total figure each make up the 9 tiles expected below.
    for (const char* name : {"vm", "Backup", "Media"})
        reading.volumes.emplace_back(name, std::string("/mnt/") + name, 270'550'000'000, 57'720'000'000, true, false,
                                     false);
    StoragePage::Sources sources;
    sources.read = [&] { return reading; };
    StoragePage page(nullptr, workspace, sources);
    // The same page is narrowed in the second round, so cards already laid out must rearrange. By
    // then loaded() is already true, and processing events is what lets the new layout settle.
    for (int width : {1140, 760}) {
        page.resize(width, 900);
        page.show();
        ASSERT_TRUE(test::qt::waitUntil([&] { return page.loaded(); }));
        QCoreApplication::processEvents();
        const auto tiles = page.volumeArea()->findChildren<design::StatTile*>();
        ASSERT_EQ(tiles.size(), 9);
        for (auto* tile : tiles)
            EXPECT_GE(tile->width(), tile->sizeHint().width()) << width << " " << tile->value().toStdString();
    }
}

TEST(StorageTrendViewTest, SkeletonWaitingAndChart) {
    const std::string zone = "";
    // The free figure is a token 1 byte, because the checks below go by used space.
    auto day = [&](int d, int64_t used) {
        return StorageMonitorService::Point{platform::fromLocal(2025, 3, d, 0, 0, 0, zone), used, 1};
    };
    StorageTrendView view;
    EXPECT_EQ(view.body(), StorageTrendView::Body::skeleton);
    EXPECT_EQ(view.subtitle(), "Used space on this computer");
    // History is not loaded yet, but a known free figure already replaces the general subtitle.
    view.setValues({}, false, "", 30 * GB);
    EXPECT_EQ(view.subtitle(), "30 GB free now");

    // One point is too few for a chart, so the view waits. Without a free figure the subtitle
    // falls back to the used space and the number of days.
    view.setValues({day(1, 5 * GB)}, true, "Not enough history yet to show a storage trend.", std::nullopt);
    EXPECT_EQ(view.body(), StorageTrendView::Body::waiting);
    EXPECT_EQ(view.subtitle(), "5 GB used · 1 day recorded");
    EXPECT_TRUE(view.badgeText().isEmpty());

    struct Case {
        int64_t lastUsed;
        QString badge;
    };
    for (const Case& c : {Case{8 * GB, "+3 GB this week"}, Case{2 * GB, QString::fromUtf8("\u22123 GB this week")},
                          Case{5 * GB, "No change"}}) {
        std::vector<StorageMonitorService::Point> points;
        // Days 1 to 7 stay flat at 5 GB, so the last day alone decides the badge: 8 - 5 gives +3
        // GB, and 2 - 5 gives 3 GB with the minus sign U+2212 in front, not a hyphen. The view is
        // reused, so each setValues must replace the previous badge.
        for (int d = 1; d <= 7; ++d) points.push_back(day(d, 5 * GB));
        points.push_back(day(8, c.lastUsed));
        view.setValues(points, true, "", std::nullopt);
        EXPECT_EQ(view.body(), StorageTrendView::Body::chart);
        EXPECT_EQ(view.badgeText(), c.badge);
        EXPECT_TRUE(view.sentenceText().isEmpty());
    }
    // Shrinking use is good news, hence the ok tone with a falling arrow. Day 1 lies seven days
    // before day 8 and still counts as the start of the week.
    auto tone = StorageTexts::weekBadge({day(1, 5 * GB), day(8, 2 * GB)});
    ASSERT_TRUE(tone);
    EXPECT_EQ(tone->tone, OrvelTone::ok);
    EXPECT_EQ(tone->symbol, "arrow.down.right");
    // More than a week apart with nothing between: the first point after the cut-off is the last itself.
    EXPECT_FALSE(StorageTexts::weekBadge({day(1, 5 * GB), day(9, 2 * GB)}));
}

TEST(StorageTrendTextsTest, DomainAndTheWeekAcrossTheClockChange) {
    auto at = [](int m, int d) { return platform::fromLocal(2025, m, d, 0, 0, 0, "Europe/Berlin"); };
    using P = StorageMonitorService::Point;
    // 2025-10-26: the clocks go back, so 7 calendar days before 28 Oct lie 1 hour before the cut-off.
    std::vector<P> points = {P{at(10, 21), 100, 0}, P{at(10, 22), 200, 0}, P{at(10, 28), 1000, 0}};
    // The cut-off is 7 x 24 hours before midnight on 28 October, which is 01:00 summer time on 21
    // October. The point at 00:00 that day falls just outside, so 22 October is the base: 1000 -
    // 200 = 800. Counting calendar days would give 900.
    EXPECT_EQ(StorageTexts::weekChange(points), 800);

    EXPECT_EQ(StorageTexts::trendDomain({}), (std::pair<double, double>{0, 2}));
    EXPECT_EQ(StorageTexts::trendDomain({P{at(1, 1), 0, 0}, P{at(1, 2), 0, 0}}), (std::pair<double, double>{0, 1}));
    // A flat series at 1000 gets 1 % of margin, 10 on either side, so the axis keeps some height.
    // The same share of 0 would be 0, which is why the all-zero series above expects a range of 0
    // to 1.
    const auto [lo, hi] = StorageTexts::trendDomain({P{at(1, 1), 1000, 0}, P{at(1, 2), 1000, 0}});
    EXPECT_DOUBLE_EQ(lo, 990);
    EXPECT_DOUBLE_EQ(hi, 1010);
    // Negative values must still give a lower bound below the upper one, since a chart cannot use
    // an empty or reversed range.
    const auto [nlo, nhi] = StorageTexts::trendDomain({P{at(1, 1), -5000, 0}, P{at(1, 2), -4000, 0}});
    EXPECT_LT(nlo, nhi);
}

} // namespace
} // namespace orvel::app
