/*
 * Builds an identifier from sixteen random bytes by fixing the version and variant bits and
 * printing the rest as hex.
 */
#include "platform/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <random>

namespace orvel::platform {

namespace {
void fillRandom(uint8_t* bytes, size_t count) {
    size_t filled = 0;
    // getrandom can return fewer bytes than asked or be interrupted by a signal; both cases loop
    // for the remainder.
    while (filled < count) {
        ssize_t got = ::getrandom(bytes + filled, count - filled, 0);
        if (got > 0) {
            filled += static_cast<size_t>(got);
        } else if (got < 0 && errno != EINTR) {
            // No getrandom (very old kernels or seccomp): random_device still reads the kernel pool.
            std::random_device device;
            for (; filled < count; ++filled) bytes[filled] = static_cast<uint8_t>(device());
        }
    }
}
} // namespace

std::string newUUID() {
    uint8_t bytes[16];
    fillRandom(bytes, sizeof bytes);
    // The low half stays random: 0xAB becomes 0x4B.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    // 0xFF becomes 0xBF.
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    static const char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        // Gives groups of 8-4-4-4-12 digits, 36 characters with the dashes.
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        text += hex[bytes[i] >> 4];
        text += hex[bytes[i] & 0x0F];
    }
    return text;
}

} // namespace orvel::platform
