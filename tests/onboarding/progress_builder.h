#pragma once
// Progress records for the tests, with every member given.
#include <set>
#include <utility>

#include "onboarding/onboarding_checklist.h"

namespace orvel::onboarding {

inline OnboardingProgress progress(bool dismissed, std::set<OnboardingStep> skipped,
                                   std::set<OnboardingStep> acknowledged) {
    OnboardingProgress out;
    out.dismissed = dismissed;
    out.skipped = std::move(skipped);
    out.acknowledged = std::move(acknowledged);
    return out;
}

} // namespace orvel::onboarding
