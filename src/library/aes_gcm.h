#pragma once
// AES-256-GCM through OpenSSL, streaming: both vault formats seal and open
// with it, a chunk or a whole file at a time, without holding the file.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "platform/error.h"
#include "platform/secret_bytes.h"

namespace orvel::library {

// The one error of a refused tag or a failed authentication of the earlier
// product's sealed boxes.
class CipherError : public Error {
public:
    CipherError() : Error("The data failed AES-GCM authentication.") {}
};

// The cipher refused a nonce (OpenSSL takes 1 to 128 bytes); a reader of
// outside files names the field instead.
class NonceRefused : public Error {
public:
    NonceRefused() : Error("The cipher refused the nonce's length.") {}
};

class AesGcm {
public:
    static constexpr size_t kKeyBytes = 32;
    static constexpr size_t kTagBytes = 16;
    enum class Direction { seal, open };

    // The key must be 32 bytes (std::invalid_argument otherwise); it is copied
    // into OpenSSL's context, which wipes it when freed.
    AesGcm(Direction direction, const platform::SecretBytes& key);
    ~AesGcm();
    AesGcm(const AesGcm&) = delete;
    AesGcm& operator=(const AesGcm&) = delete;

    // Starts a message under this nonce; NonceRefused for a length the cipher
    // does not take.
    void start(std::span<const uint8_t> nonce);
    void addAuthenticatedData(std::span<const uint8_t> aad);
    // Writes in.size() bytes to out.
    void update(std::span<const uint8_t> in, uint8_t* out);
    void finishSeal(uint8_t tag[kTagBytes]);
    // False when the tag does not authenticate the message.
    bool finishOpen(std::span<const uint8_t, kTagBytes> tag);

private:
    struct Context;
    std::unique_ptr<Context> context_;
    Direction direction_;
};

// Fills the buffer from the system's random source; throws when it cannot.
void randomBytes(uint8_t* out, size_t size);

} // namespace orvel::library
