/*
 * Covers the tray menu's texts, its two open actions and the late arrival of a tray. A hand-set
 * watcher supplies the count and lambdas stand in for the windows and the tray check, so the logic
 * runs without a real inbox or tray.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/services/inbox_watching.h"
#include "app/shell/menu_bar_model.h"
#include "app/shell/orvel_menu_bar.h"

#include <QSignalSpy>

using namespace orvel::app;

namespace {

class CountingWatcher : public InboxWatching {
public:
    int count = 0;
    int newCount() const override { return count; }
    void start(const orvel::core::OrganizerSettings&) override {}
    void markSeen() override { count = 0; }
};

} // namespace

TEST(MenuBarModel, LabelAndStatusLineFollowTheCount) {
    struct Case {
        int count;
        QString title, symbol, line;
    };
    // Zero and negative counts share the idle look. One item has its own singular wording.
    const std::vector<Case> cases{
        {0, "Orvel", "tray", "Nothing new"},
        {-1, "Orvel", "tray", "Nothing new"},
        {1, "1", "tray.full.fill", "1 new item waiting"},
        {12, "12", "tray.full.fill", "12 new items waiting"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MenuBarModel::label(c.count).title, c.title);
        EXPECT_EQ(QString::fromStdString(MenuBarModel::label(c.count).symbol.name), c.symbol);
        EXPECT_EQ(MenuBarModel::statusLine(c.count), c.line);
    }
}

TEST(MenuBarModel, OpenReviewRunsInOrderAndResetsCountOpenOrvelDoesNot) {
    CountingWatcher watcher;
    watcher.count = 3;
    std::vector<std::string> calls;
    // Each callback records the count at the moment it runs, which reveals both the call order and
    // when the reset happens.
    MenuBarModel model(
        watcher, [&] { calls.push_back("review:" + std::to_string(watcher.count)); },
        [&] { calls.push_back("forward:" + std::to_string(watcher.count)); });

    model.openOrvel();
    EXPECT_EQ(watcher.count, 3);
    model.openReview();
    // The first entry comes from openOrvel. The other two still see 3, so openReview marks the
    // items as seen after both callbacks have run.
    EXPECT_EQ(calls, (std::vector<std::string>{"forward:3", "review:3", "forward:3"}));
    EXPECT_EQ(watcher.count, 0);
    EXPECT_EQ(model.statusLine(), "Nothing new");
}

// A tray host that starts after Orvel (launch at login) is used once it is there.
TEST(OrvelMenuBar, ATrayThatAppearsLaterIsUsed) {
    CountingWatcher watcher;
    bool available = false;
    // The last lambda answers whether a tray exists. It captures the flag by reference, so
    // flipping it later changes what the next lookForTray call finds.
    OrvelMenuBar bar(
        watcher, [] {}, [] {}, [] {}, [&] { return available; });
    QSignalSpy shown(&bar, &OrvelMenuBar::shownChanged);
    EXPECT_FALSE(bar.isShown());
    bar.lookForTray();
    EXPECT_FALSE(bar.isShown());
    available = true;
    bar.lookForTray();
    EXPECT_TRUE(bar.isShown());
    EXPECT_EQ(shown.count(), 1);
    bar.lookForTray(); // once only
    EXPECT_EQ(shown.count(), 1);
}
