/*
 * Derives a state for each getting-started step from observed facts and the user's progress, then
 * answers from those states whether the list is complete, how many steps are done and which comes
 * next. state() is where the two inputs meet; the other queries walk steps() and ask it, so a
 * change to its rule reaches them all.
 */
#include "onboarding/onboarding_checklist.h"

#include <array>

namespace orvel::onboarding {

namespace {
// The size is written out, so a new step needs both a row and a larger count: a surplus row fails
// to compile, a missing one leaves an empty entry.
constexpr std::array<platform::EnumName<OnboardingStep>, 5> kStepNames{{
    {OnboardingStep::chooseVault, "chooseVault"},
    {OnboardingStep::grantFullDiskAccess, "grantFullDiskAccess"},
    {OnboardingStep::runFirstScan, "runFirstScan"},
    {OnboardingStep::reviewFreeUpSpace, "reviewFreeUpSpace"},
    {OnboardingStep::connectIPhone, "connectIPhone"},
}};
constexpr std::array<platform::EnumName<OnboardingState>, 3> kStateNames{{
    {OnboardingState::todo, "todo"},
    {OnboardingState::done, "done"},
    {OnboardingState::skipped, "skipped"},
}};
} // namespace

// The argument's value is ignored; its type picks the overload.
std::span<const platform::EnumName<OnboardingStep>> enumNames(OnboardingStep) {
    return kStepNames;
}

std::span<const platform::EnumName<OnboardingState>> enumNames(OnboardingState) {
    return kStateNames;
}

std::string_view title(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::chooseVault: return "Choose your vault location";
    case OnboardingStep::grantFullDiskAccess: return "Check folder access";
    case OnboardingStep::runFirstScan: return "Run your first scan";
    case OnboardingStep::reviewFreeUpSpace: return "Review Free up space results";
    case OnboardingStep::connectIPhone: return "Connect your iPhone (optional)";
    }
    // Reached only by a value outside the enumeration. Leaving out a default label lets the
    // compiler warn about a step without a title.
    return {};
}

bool isOptional(OnboardingStep step) {
    return step == OnboardingStep::connectIPhone;
}

bool OnboardingFacts::holds(OnboardingStep step) const {
    switch (step) {
    case OnboardingStep::chooseVault: return vaultChosen;
    case OnboardingStep::grantFullDiskAccess: return fullDiskAccessGranted;
    case OnboardingStep::runFirstScan: return firstScanDone;
    case OnboardingStep::reviewFreeUpSpace: return freeUpSpaceReviewed;
    case OnboardingStep::connectIPhone: return iPhoneConnected;
    }
    return false;
}

const std::vector<OnboardingStep>& OnboardingChecklist::steps() const {
    return platform::all<OnboardingStep>();
}

OnboardingState OnboardingChecklist::state(OnboardingStep step) const {
    if (facts.holds(step) || progress.acknowledged.contains(step)) return OnboardingState::done;
    if (progress.skipped.contains(step)) return OnboardingState::skipped;
    return OnboardingState::todo;
}

bool OnboardingChecklist::isComplete() const {
    for (OnboardingStep step : steps())
        if (!isOptional(step) && state(step) != OnboardingState::done) return false;
    return true;
}

int OnboardingChecklist::doneCount() const {
    int count = 0;
    for (OnboardingStep step : steps())
        if (state(step) == OnboardingState::done) ++count;
    return count;
}

// Skipped steps are passed over, so nothing may be left to suggest while isComplete() is still
// false, as when every step was skipped.
std::optional<OnboardingStep> OnboardingChecklist::nextStep() const {
    for (OnboardingStep step : steps())
        if (state(step) == OnboardingState::todo) return step;
    return std::nullopt;
}

} // namespace orvel::onboarding
