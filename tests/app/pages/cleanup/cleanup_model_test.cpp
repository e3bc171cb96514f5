/*
 * Checks how the cleanup model words a finished run, and how scan, selection, confirmation and
 * deletion follow one another. The wording is tested by calling CleanupModel::outcome on reports
 * made by hand; most of the rest runs over a CleanupWorld with real files in a temporary home.
 * There a test ticks candidates, makes a request, which sets pending, and confirms it, which
 * starts the run in the background. It then waits until busy, and after a real run scanning too,
 * has ended before it looks at the result.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "app/pages/cleanup/cleanup_model.h"
#include "cleanup_page_fixture.h"
#include "core/organizer_settings.h"

namespace orvel::app {
namespace {

using namespace cleanup;
using test::cleanup_page::CleanupWorld;
using Tone = CacheCleanupOutcome::Tone;
namespace fs = std::filesystem;

// Names only, with no files behind them: paths(3) gives "/h/c/0" to "/h/c/2", and the outcome only
// needs their number.
std::vector<std::string> paths(int n, const std::string& prefix = "/h/c/") {
    std::vector<std::string> list;
    for (int i = 0; i < n; ++i) list.push_back(prefix + std::to_string(i));
    return list;
}

TEST(CleanupModel, MaxAgeComesFromTheSettingsAndIsAtLeastOne) {
    test::TempHome temp;
    const std::string file = temp.root() + "/settings.json";
    ::setenv("ORVEL_SETTINGS_FILE", file.c_str(), 1);
    // Pairs of stored and expected days: 0 and -4 are raised to 1, while 1, 2 and 30 pass through
    // unchanged.
    for (const auto& [stored, expected] : std::vector<std::pair<int, int>>{{0, 1}, {-4, 1}, {1, 1}, {2, 2}, {30, 30}}) {
        // The same file is rewritten in each round, so system() has to read the settings anew on
        // every call.
        auto settings = core::OrganizerSettings::load(file);
        settings.cacheMaxAgeDays = stored;
        settings.save(file);
        EXPECT_EQ(CleanupModelDeps::system().maxAgeDays, expected) << stored;
    }
    ::unsetenv("ORVEL_SETTINGS_FILE");
    EXPECT_EQ(CleanupModelDeps::system().allowlist.home(), temp.home());
}

// Titles, sentences and tones of finished runs; a failed item is left in
// place in the figures, never counted as removed.
TEST(CleanupModel, OutcomesOfFinishedRuns) {
    const auto at = Clock::now();
    struct Case {
        CleanupReport report;
        std::string title, message;
        Tone tone;
        int64_t after, reclaimed;
    };
    // A dry run frees nothing: the 300 bytes stay as the figure after the run and 0 are reclaimed,
    // although the report itself carries a 0 there.
    CleanupReport dry{true, CleanupKind::cache, 300, 0, paths(3), {}, {}, {}, false};
    CleanupReport moveOne{false, CleanupKind::cache, 100, 0, paths(1), {}, {}, {}, false};
    // 12'000 bytes before and 2'000 after give 10'000 reclaimed. The two failed paths get their
    // own sentence and turn the tone to a warning.
    CleanupReport trash12{false, CleanupKind::trash, 12'000, 2'000, paths(10), {}, paths(2, "/f/"), {}, true};
    // The count is printed plainly as 1200, without a thousands separator.
    CleanupReport big{false, CleanupKind::trash, 1, 0, paths(1200), {}, {}, {}, true};
    // A skipped item turns the tone to a warning but adds nothing to the message; it is told
    // through skippedMessages, checked below.
    CleanupReport skipped{
        false, CleanupKind::cache, 50, 0, paths(1), {}, {}, {CleanupError::appRunning("/h/c/mozilla", "firefox")},
        false};
    // A refused path is the reverse: it adds a sentence to the message, and the tone stays ok.
    CleanupReport refused{
        false, CleanupKind::cache, 50, 0, paths(1), {CleanupError::pathRejected("/h/c/x", "protected name")}, {}, {},
        false};
    // Five billion does not fit in 32 bits, so this case also checks that sizes are carried in 64.
    // Before and after are equal, so nothing counts as reclaimed.
    CleanupReport allFailed{false, CleanupKind::trash, 5'000'000'000, 5'000'000'000, {}, {}, paths(1), {}, true};
    CleanupReport dryTrash{true, CleanupKind::trash, 70, 0, paths(2), {}, {}, {}, false};
    const std::string moved = "Put them back from the Trash in your file manager if you need them. Empty the Trash to "
                              "free the space.";
    const std::vector<Case> cases{
        {dry, "Dry run: nothing was moved", "3 items would be moved to the Trash.", Tone::info, 300, 0},
        {dryTrash, "Dry run: nothing was moved", "2 items would be erased from the Trash.", Tone::info, 70, 0},
        {moveOne, "Moved 1 item to the Trash", moved, Tone::ok, 0, 100},
        {trash12, "Emptied the Trash", "Erased 10 items from the Trash. 2 items could not be moved (in use or locked).",
         Tone::warn, 2'000, 10'000},
        {big, "Emptied the Trash", "Erased 1200 items from the Trash.", Tone::ok, 0, 1},
        {skipped, "Moved 1 item to the Trash", moved, Tone::warn, 0, 50},
        {refused, "Moved 1 item to the Trash", moved + " 1 item refused by the safety check.", Tone::ok, 0, 50},
        {allFailed, "Emptied the Trash", "Erased 0 items from the Trash. 1 item could not be moved (in use or locked).",
         Tone::warn, 5'000'000'000, 0},
    };
    for (const auto& c : cases) {
        const auto outcome = CleanupModel::outcome(c.report, c.report.kind, 10, 20, at);
        EXPECT_EQ(outcome.title, c.title);
        EXPECT_EQ(outcome.receipt.message, c.message);
        EXPECT_EQ(outcome.tone, c.tone) << c.message;
        EXPECT_EQ(outcome.receipt.afterBytes, c.after) << c.message;
        EXPECT_EQ(outcome.receipt.reclaimedBytes, c.reclaimed) << c.message;
        EXPECT_EQ(outcome.receipt.dryRun, c.report.dryRun);
    }
    // The item is named by the last part of its path, so "/h/c/mozilla" becomes "mozilla".
    EXPECT_EQ(CleanupModel::outcome(skipped, CleanupKind::cache, {}, {}, at).skippedMessages,
              std::vector<std::string>{"Skipped mozilla: firefox is running. Quit firefox and try again."});
    // Two outcomes of the same report get different ids, so equal results in a row can still be
    // told apart.
    EXPECT_NE(CleanupModel::outcome(dry, CleanupKind::cache, {}, {}, at).id,
              CleanupModel::outcome(dry, CleanupKind::cache, {}, {}, at).id);
}

TEST(CleanupModel, RequestsConfirmAndMeasureAgain) {
    CleanupWorld world;
    // Three cache entries, one of which, mozilla, will count as in use.
    world.home.file(".cache/mozilla/db", 20'000).file(".cache/big/x", 90'000).file(".cache/small", 4'000);
    // Replaced before world.model(), which hands the pointer on to the model's deps.
    world.apps =
        std::make_shared<test::cleanup_page::FakeApps>(std::map<std::string, std::string>{{"mozilla", "firefox"}});
    auto model = world.model();
    EXPECT_EQ(model->inUse(), (std::map<std::string, std::string>{{world.caches() + "/mozilla", "firefox"}}));
    EXPECT_EQ(model->freeBytes(), 5'000'000'000);
    ASSERT_EQ(model->categories().size(), 1u);
    EXPECT_EQ(model->categories()[0].root.id, "user-caches");

    // Nothing chosen and an empty Trash: no request.
    model->requestCaches();
    model->requestTrash();
    EXPECT_FALSE(model->pending());

    const auto items = model->scan().candidatesOf(CleanupKind::cache);
    model->toggleAll(items);
    model->requestCaches();
    ASSERT_TRUE(model->pending());
    // The item in use stays among the three candidates and is listed as blocked as well.
    EXPECT_EQ(model->pending()->candidates.size(), 3u);
    ASSERT_EQ(model->pending()->blocked.size(), 1u);
    EXPECT_EQ(model->pending()->blocked[0].candidate.name, "mozilla");
    EXPECT_EQ(model->pending()->blocked[0].program, "firefox");

    // A dry run keeps the selection and moves nothing.
    model->setDryRun(true);
    model->confirm(*model->pending());
    // confirm() clears the request and raises busy before it returns, so neither needs a wait.
    EXPECT_FALSE(model->pending());
    EXPECT_TRUE(model->busy());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy(); }, 20000));
    ASSERT_TRUE(model->result());
    EXPECT_EQ(model->result()->title, "Dry run: nothing was moved");
    // Three chosen less the blocked one makes two.
    EXPECT_EQ(model->result()->receipt.message, "2 items would be moved to the Trash.");
    EXPECT_EQ(model->selection().paths().size(), 3u);
    EXPECT_TRUE(fs::exists(world.caches() + "/big"));

    // A real run; a second confirmation while it runs is dropped.
    model->setDryRun(false);
    model->requestCaches();
    // A copy, as confirm() empties the model's own pending request.
    const auto pending = *model->pending();
    // Held before confirming; otherwise the run could be over before the second confirmation is
    // tried.
    world.gate->hold();
    model->confirm(pending);
    model->requestCaches();
    ASSERT_TRUE(model->pending());
    model->confirm(*model->pending());
    EXPECT_FALSE(model->pending());
    world.gate->release();
    // A real run measures again afterwards, so this waits for scanning as well as busy.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy() && !model->scanning(); }, 20000));
    EXPECT_EQ(world.gate->removed, (std::vector<std::string>{world.caches() + "/big", world.caches() + "/small"}));
    EXPECT_EQ(model->result()->title, "Moved 2 items to the Trash");
    // Both free items were moved, yet the tone is a warning because mozilla was skipped.
    EXPECT_EQ(model->result()->tone, Tone::warn);
    EXPECT_EQ(model->result()->skippedMessages.size(), 1u);
    EXPECT_TRUE(model->selection().paths().empty());
    // Measured again: only the item in use is left.
    EXPECT_EQ(model->scan().candidatesOf(CleanupKind::cache).size(), 1u);
    // The two items moved a moment ago now turn up as candidates of the Trash.
    EXPECT_EQ(model->scan().candidatesOf(CleanupKind::trash).size(), 2u);

    // The Trash: erased with their .trashinfo files.
    model->requestTrash();
    ASSERT_TRUE(model->pending());
    EXPECT_EQ(model->pending()->kind, CleanupKind::trash);
    model->confirm(*model->pending());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->busy() && !model->scanning(); }, 20000));
    EXPECT_EQ(model->result()->title, "Emptied the Trash");
    EXPECT_EQ(model->result()->receipt.message, "Erased 2 items from the Trash.");
    EXPECT_TRUE(model->scan().candidatesOf(CleanupKind::trash).empty());
    EXPECT_TRUE(fs::is_empty(world.temp.dataHome() + "/Trash/info"));
}

TEST(CleanupModel, AChosenItemThatVanishesLeavesTheSelection) {
    CleanupWorld world;
    world.home.file(".cache/a/x", 10).file(".cache/b/y", 10);
    auto model = world.model();
    model->toggleAll(model->scan().candidatesOf(CleanupKind::cache));
    // Deleted behind the model's back; its selection still holds the path until the refresh finds
    // it gone.
    fs::remove_all(world.caches() + "/a");
    model->refresh();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model->scanning(); }, 20000));
    EXPECT_EQ(model->selection().paths(), std::set<std::string>{world.caches() + "/b"});
}

// A clean-up whose page went away still stores its result in the model it holds.
TEST(CleanupModel, RunningWorkKeepsTheModel) {
    CleanupWorld world;
    world.home.file(".cache/a/x", 10);
    auto model = world.model();
    std::weak_ptr<CleanupModel> weak = model;
    model->toggleAll(model->scan().candidatesOf(CleanupKind::cache));
    model->requestCaches();
    // The deleter waits at the gate, so the run cannot end before the test has dropped its
    // reference and looked at the weak pointer.
    world.gate->hold();
    model->confirm(*model->pending());
    model.reset();
    EXPECT_FALSE(weak.expired());
    world.gate->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return weak.expired(); }, 20000));
    // The file is gone, so the run was carried through and not given up with the page.
    EXPECT_FALSE(fs::exists(world.caches() + "/a"));
}

} // namespace
} // namespace orvel::app
