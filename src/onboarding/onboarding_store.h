#pragma once
// The checklist's progress in "onboarding.json": exactly the keys
// "acknowledged", "dismissed" and "skipped", pretty-printed with sorted keys.
// A missing, foreign, damaged or unreadable file reads as the default
// progress and is left as it is; the first save sets a damaged or foreign
// file aside before it writes, and never writes over one it cannot read
// (platform::WholeFileStore).
#include <memory>
#include <optional>
#include <string>

#include "onboarding/onboarding_checklist.h"
#include "platform/app_paths.h"
#include "platform/store_io.h"

namespace orvel::onboarding {

class OnboardingStore {
public:
    static constexpr const char* environmentKey = "ORVEL_ONBOARDING_FILE";
    static constexpr const char* fileName = "onboarding.json";

    // Without a URL: ORVEL_ONBOARDING_FILE exactly as written (no tilde
    // expansion; empty counts as unset), else the support folder's file.
    OnboardingStore(std::optional<std::string> url, const platform::AppPaths::Environment& environment);

    const std::string& url() const { return url_; }

    // Never fails: anything unreadable is the default progress.
    OnboardingProgress load() const;
    // Creates missing folders and replaces the file atomically. Throws the
    // platform's read or write error (or JsonEncodeError); a failed save leaves the old file.
    void save(const OnboardingProgress& progress) const;

private:
    std::string url_;
    std::shared_ptr<platform::WholeFileStore> file_;
};

} // namespace orvel::onboarding
