/*
 * Checks the rules that turn facts about the system and the user's saved progress into a state for
 * each onboarding step, and into the checklist's summary values. A table feeds pairs of facts and
 * progress to OnboardingChecklist and compares the five states first, then completeness,
 * visibility, the done count and the next step. A second test fixes the step order and the raw
 * names, which the first test's state lists and the saved progress file rely on.
 */
#include <gtest/gtest.h>

#include "onboarding/onboarding_checklist.h"
#include "onboarding/progress_builder.h"

namespace orvel::onboarding {
namespace {

using S = OnboardingStep;
using St = OnboardingState;

// The five values stand in step order, from chooseVault to connectIPhone, so a true in one place
// makes the step in that place done.
constexpr OnboardingFacts noFacts{false, false, false, false, false};
constexpr OnboardingFacts allFacts{true, true, true, true, true};
constexpr OnboardingFacts firstFour{true, true, true, true, false};

struct Case {
    const char* name;
    OnboardingFacts facts;
    OnboardingProgress progress;
    std::vector<St> states;
    bool complete;
    // True while the list is neither complete nor dismissed, so skipping every step does not hide
    // it by itself.
    bool show;
    // Counts done steps and leaves skipped ones out: with everything skipped it is 0.
    int done;
    std::optional<S> next;
};

TEST(OnboardingChecklist, RulesTurnFactsAndProgressIntoStates) {
    const std::set<S> allSteps{S::chooseVault, S::grantFullDiskAccess, S::runFirstScan, S::reviewFreeUpSpace,
                               S::connectIPhone};
    const Case cases[] = {
        {"all facts", allFacts, {}, {St::done, St::done, St::done, St::done, St::done}, true, false, 5, std::nullopt},
        {"first four facts",
         firstFour,
         {},
         {St::done, St::done, St::done, St::done, St::todo},
         true,
         false,
         4,
         S::connectIPhone},
        {"first run", noFacts, {}, {St::todo, St::todo, St::todo, St::todo, St::todo}, false, true, 0, S::chooseVault},
        {"vault skipped",
         noFacts,
         progress(false, {S::chooseVault}, {}),
         {St::skipped, St::todo, St::todo, St::todo, St::todo},
         false,
         true,
         0,
         S::grantFullDiskAccess},
        {"everything skipped",
         noFacts,
         progress(false, allSteps, {}),
         {St::skipped, St::skipped, St::skipped, St::skipped, St::skipped},
         false,
         true,
         0,
         std::nullopt},
        {"everything skipped and dismissed",
         noFacts,
         progress(true, allSteps, {}),
         {St::skipped, St::skipped, St::skipped, St::skipped, St::skipped},
         false,
         false,
         0,
         std::nullopt},
        {"acknowledgement beats skip",
         noFacts,
         progress(false, {S::reviewFreeUpSpace}, {S::reviewFreeUpSpace}),
         {St::todo, St::todo, St::todo, St::done, St::todo},
         false,
         true,
         1,
         S::chooseVault},
        {"fact beats skip",
         {true, false, false, false, false},
         progress(false, {S::chooseVault}, {}),
         {St::done, St::todo, St::todo, St::todo, St::todo},
         false,
         true,
         1,
         S::grantFullDiskAccess},
        {"required done by acknowledgement, optional skipped",
         {true, true, true, false, false},
         progress(false, {S::connectIPhone}, {S::reviewFreeUpSpace}),
         {St::done, St::done, St::done, St::done, St::skipped},
         true,
         false,
         4,
         std::nullopt},
        {"optional fact alone",
         {false, false, false, false, true},
         {},
         {St::todo, St::todo, St::todo, St::todo, St::done},
         false,
         true,
         1,
         S::chooseVault},
        {"dismissed with nothing done",
         noFacts,
         progress(true, {}, {}),
         {St::todo, St::todo, St::todo, St::todo, St::todo},
         false,
         false,
         0,
         S::chooseVault},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const OnboardingChecklist list{c.facts, c.progress};
        // A wrong size has to stop the test here, since the loop below indexes five entries.
        ASSERT_EQ(list.steps().size(), 5u);
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(list.state(list.steps()[i]), c.states[i]) << i;
        EXPECT_EQ(list.isComplete(), c.complete);
        EXPECT_EQ(list.shouldShow(), c.show);
        EXPECT_EQ(list.doneCount(), c.done);
        EXPECT_EQ(list.nextStep(), c.next);
    }
}

TEST(OnboardingChecklist, StepsKeepTheirOrderNamesAndTitles) {
    const std::vector<S> expected{S::chooseVault, S::grantFullDiskAccess, S::runFirstScan, S::reviewFreeUpSpace,
                                  S::connectIPhone};
    EXPECT_EQ(platform::all<S>(), expected);
    EXPECT_EQ(platform::rawValue(S::grantFullDiskAccess), "grantFullDiskAccess");
    EXPECT_EQ(platform::fromRaw<S>("connectIPhone"), S::connectIPhone);
    // Raw names match by exact case, and an unknown one gives an empty result.
    EXPECT_EQ(platform::fromRaw<S>("connectiphone"), std::nullopt);
    EXPECT_EQ(title(S::reviewFreeUpSpace), "Review Free up space results");
    EXPECT_EQ(title(S::connectIPhone), "Connect your iPhone (optional)");
    for (S step : expected) EXPECT_EQ(isOptional(step), step == S::connectIPhone);
}

} // namespace
} // namespace orvel::onboarding
