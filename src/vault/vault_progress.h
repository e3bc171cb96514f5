#pragma once
// How far a baseline or a check has come, and the gate that thins the events.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/enum_text.h"
#include "platform/progress_throttle.h"

namespace orvel::vault {

struct VaultProgress {
    enum class Phase { listing, hashing, done };
    Phase phase = Phase::listing;
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
    int64_t bytesDone = 0;
    std::string currentPath;
    bool operator==(const VaultProgress&) const = default;
};

std::span<const platform::EnumName<VaultProgress::Phase>> enumNames(VaultProgress::Phase);

using ProgressSink = std::function<void(const VaultProgress&)>;
using ProgressThrottle = platform::ProgressThrottle<VaultProgress>;

} // namespace orvel::vault
