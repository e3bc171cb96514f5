/*
 * Seals or opens messages with AES-256-GCM through one OpenSSL context, whose direction and key
 * are fixed at construction. Each message runs in order: start, additional data if there is any,
 * update for each piece, then the finishing call for the direction. When opening, update hands out
 * plaintext before the tag is checked, so callers must not rely on it until finishOpen returns
 * true.
 */
#include "library/aes_gcm.h"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <stdexcept>

namespace orvel::library {

namespace {

// Empties OpenSSL's per-thread error queue so that a later call does not find this failure's
// entries.
[[noreturn]] void fail(const char* step) {
    ERR_clear_error();
    throw Error(std::string("The cipher failed (") + step + ").");
}

// OpenSSL takes lengths as int. 2147483647 bytes pass; one more throws instead of wrapping to a
// negative length.
int checkedLength(size_t size) {
    if (size > size_t(INT_MAX)) throw std::invalid_argument("AES-GCM piece too large");
    return int(size);
}

} // namespace

// Freeing accepts null, so a failed allocation needs no special case here; the constructor checks
// for it.
struct AesGcm::Context {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~Context() { EVP_CIPHER_CTX_free(ctx); }
};

AesGcm::AesGcm(Direction direction, const platform::SecretBytes& key)
    : context_(std::make_unique<Context>()), direction_(direction) {
    if (key.size() != kKeyBytes) throw std::invalid_argument("AES-256-GCM needs a 32-byte key");
    if (context_->ctx == nullptr) fail("context");
    // Sets the cipher and key without a nonce, which start supplies for each message.
    const int ok = direction == Direction::seal
                       ? EVP_EncryptInit_ex(context_->ctx, EVP_aes_256_gcm(), nullptr, key.data(), nullptr)
                       : EVP_DecryptInit_ex(context_->ctx, EVP_aes_256_gcm(), nullptr, key.data(), nullptr);
    if (ok != 1) fail("key");
}

AesGcm::~AesGcm() = default;

// The nonce length must be set before the nonce itself. Null cipher and key arguments keep those
// already set, so one object can process several messages. When sealing, a nonce must not repeat
// under the same key.
void AesGcm::start(std::span<const uint8_t> nonce) {
    if (nonce.empty() || nonce.size() > size_t(INT_MAX) ||
        EVP_CIPHER_CTX_ctrl(context_->ctx, EVP_CTRL_GCM_SET_IVLEN, int(nonce.size()), nullptr) != 1) {
        ERR_clear_error();
        throw NonceRefused();
    }
    const int ok = direction_ == Direction::seal
                       ? EVP_EncryptInit_ex(context_->ctx, nullptr, nullptr, nullptr, nonce.data())
                       : EVP_DecryptInit_ex(context_->ctx, nullptr, nullptr, nullptr, nonce.data());
    if (ok != 1) fail("nonce");
}

// A null output pointer tells OpenSSL that the bytes are authenticated but not encrypted. They
// must come before the message's first update.
void AesGcm::addAuthenticatedData(std::span<const uint8_t> aad) {
    int written = 0;
    const int ok = direction_ == Direction::seal
                       ? EVP_EncryptUpdate(context_->ctx, nullptr, &written, aad.data(), checkedLength(aad.size()))
                       : EVP_DecryptUpdate(context_->ctx, nullptr, &written, aad.data(), checkedLength(aad.size()));
    if (ok != 1) fail("additional data");
}

void AesGcm::update(std::span<const uint8_t> in, uint8_t* out) {
    if (in.empty()) return;
    int written = 0;
    const int ok = direction_ == Direction::seal
                       ? EVP_EncryptUpdate(context_->ctx, out, &written, in.data(), checkedLength(in.size()))
                       : EVP_DecryptUpdate(context_->ctx, out, &written, in.data(), checkedLength(in.size()));
    // GCM is a stream mode: every byte comes out at once.
    if (ok != 1 || size_t(written) != in.size()) fail("update");
}

// The tag exists only after the final step, which has no bytes left to write in GCM.
void AesGcm::finishSeal(uint8_t tag[kTagBytes]) {
    int written = 0;
    uint8_t rest[16];
    if (EVP_EncryptFinal_ex(context_->ctx, rest, &written) != 1 || written != 0) fail("final");
    if (EVP_CIPHER_CTX_ctrl(context_->ctx, EVP_CTRL_GCM_GET_TAG, int(kTagBytes), tag) != 1) fail("tag");
}

// The expected tag must be set before the final step, which compares it. A mismatch is an ordinary
// false, with its queued error cleared, while failing to set the tag throws.
bool AesGcm::finishOpen(std::span<const uint8_t, kTagBytes> tag) {
    if (EVP_CIPHER_CTX_ctrl(context_->ctx, EVP_CTRL_GCM_SET_TAG, int(kTagBytes), const_cast<uint8_t*>(tag.data())) != 1)
        fail("tag");
    int written = 0;
    uint8_t rest[16];
    const bool ok = EVP_DecryptFinal_ex(context_->ctx, rest, &written) == 1;
    ERR_clear_error();
    return ok;
}

void randomBytes(uint8_t* out, size_t size) {
    if (RAND_bytes(out, checkedLength(size)) != 1) fail("random");
}

} // namespace orvel::library
