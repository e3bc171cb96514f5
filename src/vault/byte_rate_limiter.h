#pragma once
// Paces one file's read so its average rate since its start stays at or
// under the limit.
#include <algorithm>
#include <cstdint>

namespace orvel::vault {

struct ByteRateLimiter {
    explicit ByteRateLimiter(int64_t rate) : bytesPerSecond(std::max<int64_t>(rate, 1)) {}

    // Seconds still to wait after reading totalBytes in `elapsed` seconds; never negative.
    double delay(int64_t totalBytes, double elapsed) const {
        const double wait = static_cast<double>(totalBytes) / static_cast<double>(bytesPerSecond) - elapsed;
        return wait > 0 ? wait : 0;
    }

    int64_t bytesPerSecond;
};

} // namespace orvel::vault
