#pragma once
// scrypt (RFC 7914) over OpenSSL's PBKDF2-HMAC-SHA256. Only the earlier
// product's vault reader uses it, with N 16384, r 8, p 1.
#include <cstdint>
#include <span>
#include <string>

#include "platform/error.h"
#include "platform/secret_bytes.h"

namespace orvel::library {

class ScryptFailure : public Error {
public:
    enum class Kind { pbkdf2, invalidParameters };
    ScryptFailure(Kind kind, int64_t status);
    Kind kind() const { return kind_; }
    // OpenSSL's error code for pbkdf2 (or -1 when it left none); 0 otherwise.
    int64_t status() const { return status_; }

private:
    Kind kind_;
    int64_t status_;
};

namespace Scrypt {

// N a power of two of at least 2, r, p and length at least 1. Parameters whose
// working memory (128·r·N or 128·r·p bytes) would pass 2 GiB or overflow are
// refused too, before anything is allocated.
platform::SecretBytes derive(std::span<const uint8_t> password, std::span<const uint8_t> salt, int64_t n, int64_t r,
                             int64_t p, int64_t length);

namespace detail {
// One PBKDF2-HMAC-SHA256 round trip through OpenSSL; throws ScryptFailure::pbkdf2.
platform::SecretBytes pbkdf2(std::span<const uint8_t> password, std::span<const uint8_t> salt, uint32_t iterations,
                             size_t length);
void salsa8(uint32_t words[16]);
} // namespace detail

} // namespace Scrypt

} // namespace orvel::library
