/*
 * Draws an eight-byte seed from the kernel, failing with a SystemError rather than returning a
 * partly filled value.
 */
#include "vault/seeded_generator.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "platform/posix_error.h"

namespace orvel::vault {

uint64_t secureRandomSeed() {
    unsigned char bytes[8];
    size_t filled = 0;
    // One call may deliver fewer bytes or be interrupted by a signal, so it asks again for the
    // remainder.
    while (filled < sizeof bytes) {
        const ssize_t n = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw platform::SystemError(errno, "getrandom");
        }
        filled += static_cast<size_t>(n);
    }
    uint64_t seed = 0;
    std::memcpy(&seed, bytes, sizeof seed);
    return seed;
}

} // namespace orvel::vault
