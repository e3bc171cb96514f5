#pragma once
// SHA-1 and SHA-256 through OpenSSL, written as lower-case hexadecimal text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace orvel::platform {

// Two lower-case hex digits per byte.
std::string lowerHex(const uint8_t* bytes, size_t size);

// The 40 hex digits of the SHA-1 of the bytes.
std::string sha1Hex(std::string_view bytes);

// The SHA-1 of the pieces one after another, without allocating: a caller
// hashing millions of short names pays for the hashing alone.
std::array<uint8_t, 20> sha1Of(std::initializer_list<std::string_view> pieces);

// A SHA-256 fed piece by piece.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;
    void update(const void* data, size_t size);
    // The 64 hex digits; the digest cannot be fed afterwards.
    std::string finishHex();

private:
    struct Context;
    std::unique_ptr<Context> context_;
};

} // namespace orvel::platform
