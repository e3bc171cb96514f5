/*
 * Checks how apps are sorted, filtered, dated, locked and described, using hand-built InstalledApp
 * values and one fixed moment instead of scanned folders and the real clock. Lists of apps are
 * compared by path, because names may repeat. The receipt tests follow a chain: receiptLines turns
 * an app and its leftovers into lines, defaultChecked or startingTicks picks the ticked paths, and
 * pathsToRemove narrows those to what may really go.
 */
#include <gtest/gtest.h>

#include "apps/apps_logic.h"
#include "support/locale_guard.h"

namespace orvel::apps {
namespace {

using namespace std::chrono_literals;
namespace L = AppsLogic;

// Identifier, version, kind and the running and system flags keep their defaults here; a test that
// depends on one sets it on the returned value.
InstalledApp app(std::string name, std::string path, int64_t size = 0, std::optional<TimePoint> used = std::nullopt) {
    InstalledApp a;
    a.name = std::move(name);
    a.path = std::move(path);
    a.sizeBytes = size;
    a.lastUsedAt = used;
    return a;
}

// Keeps the order of the apps, so a comparison checks the sorting as well as the selection.
std::vector<std::string> paths(const std::vector<InstalledApp>& apps) {
    std::vector<std::string> out;
    for (const auto& a : apps) out.push_back(a.path);
    return out;
}

// Falls on January 15, 2027, 08:00 UTC; the calendar date expected in LastUsedShortText depends on
// this value.
const TimePoint now = TimePoint{} + 1'800'000'000s;

TEST(AppsLogic, SortOrdersAndTies) {
    // The two betas share a size and, apart from case, a name, and they go in with /b2 first. They
    // must come out with /b1 first, so keeping the input order on a tie would fail.
    const std::vector<InstalledApp> apps{app("beta", "/b2", 10, now - 5s), app("Beta", "/b1", 10),
                                         app("alpha", "/a", 5, now - 10s), app("Gamma", "/g", 20, now - 10s)};
    EXPECT_EQ(paths(L::sortApps(apps, AppSort::size)), (std::vector<std::string>{"/g", "/b1", "/b2", "/a"}));
    // Case is ignored: in plain byte order "Beta" and "Gamma" would come before "alpha".
    EXPECT_EQ(paths(L::sortApps(apps, AppSort::name)), (std::vector<std::string>{"/a", "/b1", "/b2", "/g"}));
    // Never used first, then the oldest; equal dates by name.
    EXPECT_EQ(paths(L::sortApps(apps, AppSort::lastOpened)), (std::vector<std::string>{"/b1", "/a", "/g", "/b2"}));
}

TEST(AppsLogic, QueryAndUnusedFilter) {
    auto a = app("Text Edit", "/Applications/TextEdit.app", 1, now - 25h);
    a.bundleId = "org.example.TextEdit";
    a.version = "2.0";
    const auto b = app("Other", "/Applications/Other.app", 2, now - 23h);
    const auto c = app("Never", "/Applications/Never.app", 3);
    // A blank query matches everything. Otherwise each word is looked for on its own and may sit
    // in a different field: "edit" is in the name and "/applications" in the path, "2.0" is the
    // version and "org" is in the identifier.
    for (const char* query : {"", "   ", "ORG.EXAMPLE", "edit /applications", "\t2.0 org"})
        EXPECT_TRUE(L::matchesQuery(a, query)) << query;
    EXPECT_FALSE(L::matchesQuery(a, "other"));
    // Zero days act as one: 25 hours is unused, 23 hours is not, no date always is.
    EXPECT_EQ(paths(L::filterApps({a, b, c}, "", true, 0, AppSort::size, now)),
              (std::vector<std::string>{"/Applications/Never.app", "/Applications/TextEdit.app"}));
    EXPECT_FALSE(L::isUnused(now - 48h, 2, now)); // exactly the limit
    EXPECT_TRUE(L::isUnused(now - 48h - 1s, 2, now));
}

TEST(AppsLogic, LastUsedShortText) {
    test::LocaleGuard locale("en_US");
    // Whole spans of 24 hours count, not calendar days: 23 hours before 08:00 is already the
    // previous date, yet still "Today", and 47 hours is one full span. A date in the future also
    // reads "Today", and beyond 30 days the date itself is shown.
    const struct {
        std::optional<TimePoint> date;
        std::string text;
    } cases[] = {
        {std::nullopt, "Not recorded"},
        {now - 23h, "Today"},
        {now + 50h, "Today"},
        {now - 47h, "Yesterday"},
        {now - 30 * 24h, "30 days ago"},
        {now - 31 * 24h, "Dec 15, 2026"},
    };
    for (const auto& c : cases) EXPECT_EQ(L::lastUsedShort(c.date, now, "UTC"), c.text);
}

TEST(AppsLogic, LinesTicksAndLocks) {
    auto a = app("Tool", "/Applications/Tool.app", 100);
    // Five leftovers give three lines beside the app's own: the first repeats the app's path and
    // the last repeats the cache. For the app's path its own line wins, with 100 bytes and not 1.
    const std::vector<AppLeftover> leftovers{{"/Applications/Tool.app", 1, "Cache"},
                                             {"/h/Library/Caches/t", 10, "Cache"},
                                             {"/h/Downloads/Tool.dmg", -5, "Installer"},
                                             {"/h/Library/Group Containers/t", 20, "Shared app data"},
                                             {"/h/Library/Caches/t", 10, "Cache"}};
    const auto lines = L::receiptLines(a, leftovers);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], (ReceiptLine{"/Applications/Tool.app", "Application", 100, LineGroup::application}));
    EXPECT_EQ(lines[2].group, LineGroup::installer);
    EXPECT_EQ(lines[3].group, LineGroup::shared);
    EXPECT_EQ(L::receiptLines(a, {}).size(), 1u);

    auto checked = L::defaultChecked(lines, std::nullopt);
    EXPECT_EQ(checked.size(), 4u);
    EXPECT_EQ(L::selectedBytes(lines, checked), 130); // a negative size counts 0
    // A repeated path and one without a line may both be among the ticks; neither adds a line.
    checked.push_back("/h/Library/Caches/t");
    checked.push_back("/not/a/line");
    EXPECT_EQ(L::checkedLines(lines, checked).size(), 4u);
    // The path is ticked twice by now, and one toggle has to clear both copies.
    checked = L::toggleChecked(checked, "/h/Library/Caches/t");
    EXPECT_EQ(
        L::pathsToRemove(lines, checked, std::nullopt),
        (std::vector<std::string>{"/Applications/Tool.app", "/h/Downloads/Tool.dmg", "/h/Library/Group Containers/t"}));
    // A group with nothing ticked still has an entry of zeros, so looking it up with at() does not
    // throw.
    const auto totals = L::groupTotals(lines, checked);
    EXPECT_EQ(totals.size(), 4u);
    EXPECT_EQ(totals.at(LineGroup::support), (L::GroupTotal{0, 0}));
    EXPECT_EQ(totals.at(LineGroup::shared), (L::GroupTotal{1, 20}));

    // A running app keeps its ticks but yields nothing to remove. When it is a system app too,
    // that lock takes precedence and clears the ticks as well.
    a.running = true;
    EXPECT_EQ(L::lockReason(a), AppLock::running);
    EXPECT_EQ(L::defaultChecked(lines, AppLock::running).size(), 4u);
    EXPECT_TRUE(L::pathsToRemove(lines, checked, AppLock::running).empty());
    a.system = true;
    EXPECT_EQ(L::lockReason(a), AppLock::system);
    EXPECT_TRUE(L::defaultChecked(lines, AppLock::system).empty());
    EXPECT_EQ(L::runningLabel(std::nullopt), "Not reported");
    EXPECT_EQ(L::runningLabel(true), "Yes");
}

// Only Flatpak removes a Flatpak app: the command shown ends the options
// before the id, the app never starts ticked, and while it stays installed
// neither does its own data in ~/.var/app. Other apps keep their ticks.
TEST(AppsLogic, FlatpakCommandAndStartingTicks) {
    InstalledApp flatpak = app("Paint", "/h/.local/share/flatpak/app/org.example.Paint");
    flatpak.kind = AppKind::flatpak;
    flatpak.bundleId = "org.example.Paint";
    EXPECT_EQ(L::uninstallCommand(flatpak), "flatpak uninstall --user -- org.example.Paint");
    InstalledApp odd = flatpak;
    odd.bundleId = "--all";
    EXPECT_EQ(L::uninstallCommand(odd), "flatpak uninstall --user -- --all");
    EXPECT_EQ(L::uninstallCommand(app("Tool", "/A/Tool.app")), std::nullopt);

    const std::vector<AppLeftover> leftovers{{"/h/.var/app/org.example.Paint", 40, "Container"},
                                             {"/h/.cache/org.example.Paint", 10, "Cache"},
                                             {"/h/.config/org.example.Paint", 10, "Preferences"}};
    EXPECT_EQ(L::startingTicks(flatpak, L::receiptLines(flatpak, leftovers)),
              (std::vector<std::string>{"/h/.cache/org.example.Paint", "/h/.config/org.example.Paint"}));
    // The same identifier and leftovers on an ordinary bundle tick all four lines, so it is the
    // kind of app that holds back ~/.var/app, not the path.
    InstalledApp bundle = app("Tool", "/A/Tool.app");
    bundle.bundleId = "org.example.Paint";
    EXPECT_EQ(L::startingTicks(bundle, L::receiptLines(bundle, leftovers)).size(), 4u);
    bundle.system = true;
    EXPECT_TRUE(L::startingTicks(bundle, L::receiptLines(bundle, leftovers)).empty());
}

// The tone is danger whenever nothing moved, even with no failures, and warning when some moved
// and some failed. Only a count of 1 takes the singular, and 1200 is written without a separator.
TEST(AppsLogic, RemovalSentences) {
    const struct {
        int removed, failed;
        L::Tone tone;
        std::string message;
    } cases[] = {
        {1, 0, L::Tone::success, "Moved 1 item to Trash for Tool."},
        {3, 2, L::Tone::warning, "Moved 3 items to Trash for Tool. 2 could not be moved."},
        {0, 1, L::Tone::danger, "Nothing was moved to Trash for Tool. 1 item could not be moved."},
        {0, 0, L::Tone::danger, "Nothing was moved to Trash for Tool. 0 items could not be moved."},
        {1200, 0, L::Tone::success, "Moved 1200 items to Trash for Tool."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(L::removalSummary("Tool", c.removed, c.failed), (L::Summary{c.tone, c.message}));
}

} // namespace
} // namespace orvel::apps
