/*
 * Derives a key of a chosen length from a password and salt with scrypt, using OpenSSL only for
 * the PBKDF2-HMAC-SHA256 steps. derive checks the cost numbers, stretches the password into p
 * blocks, mixes each block through a large table, then runs PBKDF2 again with the mixed blocks as
 * salt. The mixing works on little-endian 32-bit words, in buffers that derive allocates once and
 * reuses for each block. Rejected parameters and OpenSSL failures are thrown as ScryptFailure.
 */
#include "library/scrypt.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>

#include <cstring>
#include <limits>
#include <vector>

namespace orvel::library {

namespace {

std::string failureText(ScryptFailure::Kind kind, int64_t status) {
    if (kind == ScryptFailure::Kind::invalidParameters) return "The scrypt parameters are not valid.";
    return "Key derivation failed (status " + std::to_string(status) + ").";
}

// Caps the table, the expanded blocks and the output separately, not their sum.
constexpr int64_t kMaxWorkingBytes = int64_t(2) * 1024 * 1024 * 1024;

// The shift must stay within 1 to 31, since shifting a 32-bit value by 32 is undefined; the
// callers pass 7, 9, 13 and 18.
inline uint32_t rotl(uint32_t value, int shift) {
    return (value << shift) | (value >> (32 - shift));
}

// Assembling the word byte by byte gives the same value on any host and needs no alignment: bytes
// 01 02 03 04 become 0x04030201.
inline uint32_t loadLE(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

inline void storeLE(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

// Y = BlockMix(B); B = Y. `t` is the 16-word Salsa state.
void blockMix(uint32_t* b, uint32_t* y, uint32_t* t, size_t r) {
    // The chain starts from the last 64-byte block, so the first output already depends on the end
    // of the input.
    std::memcpy(t, b + (2 * r - 1) * 16, 64);
    for (size_t i = 0; i < 2 * r; ++i) {
        for (int k = 0; k < 16; ++k) t[k] ^= b[i * 16 + k];
        Scrypt::detail::salsa8(t);
        // Even results fill the first half, odd ones the second.
        std::memcpy(y + ((i % 2) * r + i / 2) * 16, t, 64);
    }
    // The results are gathered in y because later rounds still read b; with r = 8, block 1 is
    // written to slot 8, which is input until i reaches 8.
    std::memcpy(b, y, 128 * r);
}

} // namespace

ScryptFailure::ScryptFailure(Kind kind, int64_t status)
    : Error(failureText(kind, status)), kind_(kind), status_(status) {}

namespace Scrypt {

namespace detail {

void salsa8(uint32_t w[16]) {
    uint32_t x0 = w[0], x1 = w[1], x2 = w[2], x3 = w[3], x4 = w[4], x5 = w[5], x6 = w[6], x7 = w[7], x8 = w[8],
             x9 = w[9], x10 = w[10], x11 = w[11], x12 = w[12], x13 = w[13], x14 = w[14], x15 = w[15];
    // Each pass does two rounds, first down the columns and then along the rows of the 4x4 state.
    // Within a group of four, each line uses the word just updated, so their order matters.
    for (int round = 0; round < 8; round += 2) {
        x4 ^= rotl(x0 + x12, 7);
        x8 ^= rotl(x4 + x0, 9);
        x12 ^= rotl(x8 + x4, 13);
        x0 ^= rotl(x12 + x8, 18);
        x9 ^= rotl(x5 + x1, 7);
        x13 ^= rotl(x9 + x5, 9);
        x1 ^= rotl(x13 + x9, 13);
        x5 ^= rotl(x1 + x13, 18);
        x14 ^= rotl(x10 + x6, 7);
        x2 ^= rotl(x14 + x10, 9);
        x6 ^= rotl(x2 + x14, 13);
        x10 ^= rotl(x6 + x2, 18);
        x3 ^= rotl(x15 + x11, 7);
        x7 ^= rotl(x3 + x15, 9);
        x11 ^= rotl(x7 + x3, 13);
        x15 ^= rotl(x11 + x7, 18);
        x1 ^= rotl(x0 + x3, 7);
        x2 ^= rotl(x1 + x0, 9);
        x3 ^= rotl(x2 + x1, 13);
        x0 ^= rotl(x3 + x2, 18);
        x6 ^= rotl(x5 + x4, 7);
        x7 ^= rotl(x6 + x5, 9);
        x4 ^= rotl(x7 + x6, 13);
        x5 ^= rotl(x4 + x7, 18);
        x11 ^= rotl(x10 + x9, 7);
        x8 ^= rotl(x11 + x10, 9);
        x9 ^= rotl(x8 + x11, 13);
        x10 ^= rotl(x9 + x8, 18);
        x12 ^= rotl(x15 + x14, 7);
        x13 ^= rotl(x12 + x15, 9);
        x14 ^= rotl(x13 + x12, 13);
        x15 ^= rotl(x14 + x13, 18);
    }
    // Adding the input back keeps the permutation from being simply run in reverse.
    w[0] += x0, w[1] += x1, w[2] += x2, w[3] += x3, w[4] += x4, w[5] += x5, w[6] += x6, w[7] += x7;
    w[8] += x8, w[9] += x9, w[10] += x10, w[11] += x11, w[12] += x12, w[13] += x13, w[14] += x14, w[15] += x15;
}

platform::SecretBytes pbkdf2(std::span<const uint8_t> password, std::span<const uint8_t> salt, uint32_t iterations,
                             size_t length) {
    platform::SecretBytes out(length);
    // OpenSSL takes ints; the callers' sizes are bounded far below that.
    if (password.size() > size_t(std::numeric_limits<int>::max()) ||
        salt.size() > size_t(std::numeric_limits<int>::max()) || length > size_t(std::numeric_limits<int>::max()) ||
        iterations > uint32_t(std::numeric_limits<int>::max()))
        throw ScryptFailure(ScryptFailure::Kind::invalidParameters, 0);
    // Errors left on this thread's queue by earlier calls would otherwise be reported as the cause
    // of this failure.
    ERR_clear_error();
    const int ok = PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()), int(password.size()), salt.data(),
                                     int(salt.size()), int(iterations), EVP_sha256(), int(length), out.data());
    if (ok != 1) {
        const unsigned long code = ERR_get_error();
        // A status of -1 means OpenSSL failed without queuing an error code.
        throw ScryptFailure(ScryptFailure::Kind::pbkdf2, code != 0 ? int64_t(code) : -1);
    }
    return out;
}

} // namespace detail

platform::SecretBytes derive(std::span<const uint8_t> password, std::span<const uint8_t> salt, int64_t n, int64_t r,
                             int64_t p, int64_t length) {
    const auto invalid = [] { return ScryptFailure(ScryptFailure::Kind::invalidParameters, 0); };
    // A power of two shares no bit with its predecessor: 16 & 15 is 0, while 12 & 11 is 8 and is
    // refused.
    if (n < 2 || (n & (n - 1)) != 0 || r < 1 || p < 1 || length < 1) throw invalid();
    // Every size below is checked against the cap before it is multiplied further.
    const int64_t blockBytes = 128;
    if (r > kMaxWorkingBytes / blockBytes) throw invalid();
    const int64_t rowBytes = blockBytes * r;
    // Dividing the cap avoids overflow in the products. With r = 8 a row is 1024 bytes, so n may
    // reach 2097152; n = 16384 takes a 16 MiB table.
    if (n > kMaxWorkingBytes / rowBytes || p > kMaxWorkingBytes / rowBytes || length > kMaxWorkingBytes)
        throw invalid();

    const size_t row = size_t(rowBytes);
    const size_t words = row / 4;
    platform::SecretBytes b = detail::pbkdf2(password, salt, 1, row * size_t(p));

    std::vector<uint32_t> v(words * size_t(n), 0);
    std::vector<uint32_t> x(words), y(words);
    uint32_t t[16];
    const uint64_t mask = uint64_t(n) - 1;
    // Blocks are mixed one after another over the same table, so a larger p costs time but no
    // further table memory.
    for (int64_t block = 0; block < p; ++block) {
        uint8_t* bytes = b.data() + size_t(block) * row;
        for (size_t k = 0; k < words; ++k) x[k] = loadLE(bytes + 4 * k);
        for (int64_t i = 0; i < n; ++i) {
            // Row i holds the state before its i-th mix, so the copy must come before blockMix.
            std::memcpy(v.data() + size_t(i) * words, x.data(), row);
            blockMix(x.data(), y.data(), t, size_t(r));
        }
        for (int64_t i = 0; i < n; ++i) {
            // The row to read depends on the current state. The mask equals a modulo because n is
            // a power of two, and one 32-bit word is enough because the cap holds n to at most
            // 2^24.
            const uint64_t j = x[(2 * size_t(r) - 1) * 16] & mask;
            const uint32_t* vj = v.data() + size_t(j) * words;
            for (size_t k = 0; k < words; ++k) x[k] ^= vj[k];
            blockMix(x.data(), y.data(), t, size_t(r));
        }
        for (size_t k = 0; k < words; ++k) storeLE(bytes + 4 * k, x[k]);
    }
    // The table and blocks are derived from the password: wipe them too.
    OPENSSL_cleanse(v.data(), v.size() * 4);
    OPENSSL_cleanse(x.data(), x.size() * 4);
    OPENSSL_cleanse(y.data(), y.size() * 4);
    OPENSSL_cleanse(t, sizeof t);
    return detail::pbkdf2(password, std::span<const uint8_t>(b.data(), b.size()), 1, size_t(length));
}

} // namespace Scrypt

} // namespace orvel::library
