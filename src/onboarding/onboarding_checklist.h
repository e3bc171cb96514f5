#pragma once
// The getting-started checklist: its five steps, what the app has observed of
// the user's set-up (facts), what the user did with the list (progress), and
// the rules that turn both into a state per step. Plain values throughout; a
// caller builds a fresh checklist whenever facts or progress change.
#include <optional>
#include <set>
#include <span>
#include <string_view>
#include <vector>

#include "platform/enum_text.h"

namespace orvel::onboarding {

// In checklist order everywhere.
enum class OnboardingStep { chooseVault, grantFullDiskAccess, runFirstScan, reviewFreeUpSpace, connectIPhone };
std::span<const platform::EnumName<OnboardingStep>> enumNames(OnboardingStep);
std::string_view title(OnboardingStep step);
bool isOptional(OnboardingStep step);

// Computed only, never stored.
enum class OnboardingState { todo, done, skipped };
std::span<const platform::EnumName<OnboardingState>> enumNames(OnboardingState);

struct OnboardingFacts {
    bool vaultChosen;
    bool fullDiskAccessGranted;
    bool firstScanDone;
    bool freeUpSpaceReviewed;
    bool iPhoneConnected;
    bool operator==(const OnboardingFacts&) const = default;

    bool holds(OnboardingStep step) const;
};

struct OnboardingProgress {
    bool dismissed = false;
    std::set<OnboardingStep> skipped;
    std::set<OnboardingStep> acknowledged;
    bool operator==(const OnboardingProgress&) const = default;
};

struct OnboardingChecklist {
    OnboardingFacts facts;
    OnboardingProgress progress;
    bool operator==(const OnboardingChecklist&) const = default;

    const std::vector<OnboardingStep>& steps() const;
    // A fact beats both sets; an acknowledgement beats a skip.
    OnboardingState state(OnboardingStep step) const;
    // Every required step done; a skipped required step keeps it incomplete.
    bool isComplete() const;
    bool shouldShow() const { return !progress.dismissed && !isComplete(); }
    int doneCount() const;
    // The first todo step, the optional one included.
    std::optional<OnboardingStep> nextStep() const;
};

} // namespace orvel::onboarding
