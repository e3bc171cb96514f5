/*
 * Checks the screen names, the navigation history and the choice of layout from stored text.
 * Choosing a screen pushes the current one onto the back list and empties the forward list, while
 * going back or forward moves screens between the two. Settings requests, repeated choices and
 * restoring are the cases that leave the history alone.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "app/shell/navigation.h"
#include "app/shell/orvel_layout.h"
#include "app/shell/screen.h"

using namespace orvel::app;

TEST(Screen, RawValuesRoundTripAndOnlyExactTextMakesAScreen) {
    for (Screen screen : orvel::platform::all<Screen>())
        EXPECT_EQ(orvel::platform::fromRaw<Screen>(orvel::platform::rawValue(screen)), screen);
    EXPECT_EQ(orvel::platform::all<Screen>().size(), 14u);
    // Near misses: wrong capitals, empty text, a leading space, and a camel-case form of a
    // displayed title. None may be accepted as a screen.
    for (const char* text : {"Overview", "", "Settings", " overview", "freeUpSpace"}) {
        EXPECT_FALSE(orvel::platform::fromRaw<Screen>(text).has_value()) << text;
    }
}

TEST(Screen, NavigableOrderAndTitles) {
    std::vector<QString> titles;
    for (Screen screen : navigableScreens()) titles.push_back(displayTitle(screen));
    // Thirteen of the fourteen screens are listed. Settings has a title but is left out, since it
    // is not a place to navigate to.
    const std::vector<QString> expected{"Overview",      "Review",  "Library", "Devices", "Activity",
                                        "Free up space", "Storage", "Cleanup", "Apps",    "Search",
                                        "Duplicates",    "Rules",   "Vault"};
    EXPECT_EQ(titles, expected);
    EXPECT_EQ(displayTitle(Screen::settings), "Settings");
    const auto& sections = screenSections();
    // Must hold before the sections are indexed below.
    ASSERT_EQ(sections.size(), 4u);
    EXPECT_FALSE(sections[0].title.has_value());
    EXPECT_EQ(sections[2].title, QString("Space"));
    EXPECT_EQ(sections[2].screens.front(), Screen::reclaim);
}

class NavigationTest : public ::testing::Test {
protected:
    // Declared before the spies, which connect to it and are destroyed first.
    Navigation nav;
    QSignalSpy screenSpy{&nav, &Navigation::screenChanged};
    QSignalSpy requestSpy{&nav, &Navigation::settingsRequestsChanged};
    QSignalSpy backSpy{&nav, &Navigation::backChanged};
    QSignalSpy forwardSpy{&nav, &Navigation::forwardChanged};
};

TEST_F(NavigationTest, StartsOnOverviewWithEmptyHistory) {
    EXPECT_EQ(nav.screen(), Screen::overview);
    EXPECT_TRUE(nav.back().empty());
    EXPECT_TRUE(nav.forward().empty());
    EXPECT_EQ(nav.settingsRequests(), 0);
}

TEST_F(NavigationTest, SettingsBecomesARequestAndNeverAScreen) {
    nav.setScreen(Screen::review);
    const auto back = nav.back();
    nav.setScreen(Screen::settings);
    nav.setScreen(Screen::settings);
    EXPECT_EQ(nav.screen(), Screen::review);
    EXPECT_EQ(nav.settingsRequests(), 2);
    EXPECT_EQ(requestSpy.count(), 2);
    EXPECT_EQ(nav.back(), back);
    EXPECT_TRUE(nav.forward().empty());
    // The single change is the move to review; neither settings request adds one.
    EXPECT_EQ(screenSpy.count(), 1);
}

TEST_F(NavigationTest, SameScreenChangesNothing) {
    nav.setScreen(Screen::review);
    nav.setScreen(Screen::library);
    // Leaves review showing, with overview behind it and library ahead. Choosing review again must
    // not clear that forward entry, as a real choice would.
    nav.goBack();
    screenSpy.clear();
    backSpy.clear();
    forwardSpy.clear();
    nav.setScreen(Screen::review);
    EXPECT_EQ(nav.back(), std::vector<Screen>{Screen::overview});
    EXPECT_EQ(nav.forward(), std::vector<Screen>{Screen::library});
    EXPECT_EQ(screenSpy.count() + backSpy.count() + forwardSpy.count(), 0);
}

TEST_F(NavigationTest, BackKeepsTheLatestFiftyScreens) {
    const std::vector<Screen> cycle{Screen::review, Screen::library, Screen::devices};
    std::vector<Screen> shown{Screen::overview};
    for (int i = 0; i < 51; ++i) {
        // Three screens in rotation make each step a real change, as a repeated screen would
        // record nothing.
        nav.setScreen(cycle[static_cast<size_t>(i) % cycle.size()]);
        shown.push_back(nav.screen());
    }
    ASSERT_EQ(nav.back().size(), 50u);
    // The earlier screens, newest last, without the one now shown.
    EXPECT_EQ(nav.back(), std::vector<Screen>(shown.end() - 51, shown.end() - 1));
}

TEST_F(NavigationTest, BackThenForwardReturnsAndNewChoiceClearsForward) {
    nav.setScreen(Screen::review);
    nav.setScreen(Screen::library);
    const auto backBefore = nav.back();
    nav.goBack();
    EXPECT_EQ(nav.screen(), Screen::review);
    EXPECT_EQ(nav.forward(), std::vector<Screen>{Screen::library});
    nav.goForward();
    EXPECT_EQ(nav.screen(), Screen::library);
    EXPECT_EQ(nav.back(), backBefore);
    EXPECT_TRUE(nav.forward().empty());

    // Review is showing again with library ahead. Choosing vault puts review on the back list and
    // discards library.
    nav.goBack();
    nav.setScreen(Screen::vault);
    EXPECT_TRUE(nav.forward().empty());
    EXPECT_EQ(nav.back(), (std::vector<Screen>{Screen::overview, Screen::review}));
}

TEST_F(NavigationTest, EmptyHistoriesDoNothing) {
    nav.goBack();
    nav.goForward();
    EXPECT_EQ(nav.screen(), Screen::overview);
    EXPECT_EQ(screenSpy.count() + backSpy.count() + forwardSpy.count(), 0);
}

TEST_F(NavigationTest, RestoringRecordsNoHistory) {
    // While this is on, a screen change is still signalled but the screen being left is not
    // remembered.
    nav.setRestoring(true);
    nav.setScreen(Screen::reclaim);
    nav.setRestoring(false);
    EXPECT_EQ(nav.screen(), Screen::reclaim);
    EXPECT_TRUE(nav.back().empty());
    EXPECT_EQ(screenSpy.count(), 1);
}

TEST(OrvelLayout, StoredTextPicksLayoutAndAnythingElseIsSidebar) {
    // Matching is case-sensitive, so "Rail" and "topbar" fall back to the sidebar just as empty
    // text does.
    const std::vector<std::pair<std::string, OrvelLayout>> cases{
        {"sidebar", OrvelLayout::sidebar}, {"topBar", OrvelLayout::topBar},  {"rail", OrvelLayout::rail},
        {"Rail", OrvelLayout::sidebar},    {"topbar", OrvelLayout::sidebar}, {"", OrvelLayout::sidebar},
    };
    for (const auto& [text, layout] : cases) EXPECT_EQ(layoutForPreference(text), layout) << text;
}
