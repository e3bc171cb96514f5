/*
 * Checks Scrypt::derive against known vectors, against OpenSSL's scrypt on random inputs, and for
 * its refusal of bad parameters. Keys are compared as hex text, so a mismatch prints readably.
 */
#include "library/scrypt.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <string>

#include "platform/byte_codec.h"

namespace orvel::library {
namespace {

// Borrows the text's storage without copying, so the text must outlive the span.
std::span<const uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string hexOf(const platform::SecretBytes& key) {
    return platform::encodeHex(key.data(), key.size());
}

struct Vector {
    const char* password;
    const char* salt;
    int64_t n, r, p;
    const char* hex;
};

// RFC 7914 section 12, the vectors with a password and a salt.
TEST(ScryptTest, ReproducesTheRfcVectors) {
    const Vector vectors[] = {
        {"password", "NaCl", 1024, 8, 16,
         "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb94a83"
         "ee6d8360cbdfa2cc0640"},
        {"pleaseletmein", "SodiumChloride", 16384, 8, 1,
         "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9e61e85dc0d65"
         "1e40dfcf017b45575887"},
    };
    // Each 64-byte key becomes 128 hex digits. Streaming n tells which vector failed.
    for (const auto& v : vectors)
        EXPECT_EQ(hexOf(Scrypt::derive(bytes(v.password), bytes(v.salt), v.n, v.r, v.p, 64)), v.hex) << v.n;
}

// The 1 GiB table: run by hand with ORVEL_SCRYPT_LARGE=1.
TEST(ScryptTest, ReproducesTheLargeRfcVector) {
    // The table takes 128 * r * n bytes: 128 * 8 * 1048576 is 1 GiB.
    if (std::getenv("ORVEL_SCRYPT_LARGE") == nullptr) GTEST_SKIP() << "set ORVEL_SCRYPT_LARGE=1 (1 GiB of memory)";
    EXPECT_EQ(
        hexOf(Scrypt::derive(bytes("pleaseletmein"), bytes("SodiumChloride"), 1048576, 8, 1, 64)),
        "2101cb9b6a511aaeaddbbe09cf70f881ec568d574a2ffd4dabe5ee9820adaa478e56fd8f4ba5d09ffa1c6d927c40f4c337304049e8a9"
        "52fbcbf45c6fa77a41a4");
}

platform::SecretBytes oracle(std::span<const uint8_t> password, std::span<const uint8_t> salt, uint64_t n, uint64_t r,
                             uint64_t p, size_t length) {
    // The 0 selects OpenSSL's default memory limit, which the small tables used here stay under.
    // EXPECT_EQ is used because ASSERT_EQ can't appear in a function that returns a value.
    platform::SecretBytes out(length);
    EXPECT_EQ(EVP_PBE_scrypt(reinterpret_cast<const char*>(password.data()), password.size(), salt.data(), salt.size(),
                             n, r, p, 0, out.data(), length),
              1);
    return out;
}

TEST(ScryptTest, MatchesOpenSslForSmallRandomParameters) {
    for (int round = 0; round < 12; ++round) {
        uint8_t random[64];
        RAND_bytes(random, sizeof random);
        const size_t passwordLength = random[0] % 40;
        const size_t saltLength = random[1] % 40;
        // The shift is 0 to 8, so n is a power of two from 2 to 512. A random byte of 11 gives 11
        // % 9 = 2, hence n = 8.
        const uint64_t n = uint64_t(2) << (random[2] % 9);
        const uint64_t r = 1 + random[3] % 4;
        const uint64_t p = 1 + random[4] % 3;
        const size_t length = 1 + random[5] % 80;
        // Both lengths end up between 0 and 27, so empty inputs can occur. The password stays
        // within bytes 8 to 34 and the salt within 36 to 62, so they neither overlap nor run past
        // the buffer.
        std::span<const uint8_t> password(random + 8, passwordLength % 28);
        std::span<const uint8_t> salt(random + 36, saltLength % 28);
        EXPECT_EQ(hexOf(Scrypt::derive(password, salt, int64_t(n), int64_t(r), int64_t(p), int64_t(length))),
                  hexOf(oracle(password, salt, n, r, p, length)))
            << n << " " << r << " " << p << " " << length;
    }
    EXPECT_EQ(Scrypt::derive(bytes("pw"), bytes("salt"), 16384, 8, 1, 32).size(), 32u);
}

TEST(ScryptTest, RefusesParametersBeforeAnyWork) {
    // Signed fields let negative values reach derive. Each row spoils one parameter of a otherwise
    // plausible set; 16383, for instance, is just short of a power of two.
    const struct {
        int64_t n, r, p, length;
    } refused[] = {
        {1, 8, 1, 32},
        {0, 8, 1, 32},
        {3, 8, 1, 32},
        {16383, 8, 1, 32},
        {-16384, 8, 1, 32},
        {16384, 0, 1, 32},
        {16384, 8, 0, 32},
        {16384, 8, 1, 0},
        {16384, -1, 1, 32},
        {16384, 8, -1, 32},
        {int64_t(1) << 62, 8, 1, 32}, // table far beyond 2 GiB
        {1 << 22, 8, 1, 32},          // a 4 GiB table
        {2, int64_t(1) << 56, 1, 32}, // 128·r overflows
        {2, 1, int64_t(1) << 40, 32},
    };
    for (const auto& c : refused) {
        // Catching by hand lets the test inspect kind(). A normal return reports the row's values,
        // and the loop goes on to the next row.
        try {
            Scrypt::derive(bytes("pw"), bytes("salt"), c.n, c.r, c.p, c.length);
            ADD_FAILURE() << c.n << " " << c.r << " " << c.p << " " << c.length;
        } catch (const ScryptFailure& failure) {
            EXPECT_EQ(failure.kind(), ScryptFailure::Kind::invalidParameters);
        }
    }
}

} // namespace
} // namespace orvel::library
