#include "platform/digest.h"

// SHA1_Init and its kin are deprecated for EVP, whose context is allocated,
// reset and wiped around every digest: three times the cost of hashing a short name.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/evp.h>
#include <openssl/sha.h>

#include "platform/byte_codec.h"
#include "platform/error.h"

namespace orvel::platform {

std::string lowerHex(const uint8_t* bytes, size_t size) {
    return encodeHex(bytes, size);
}

std::string sha1Hex(std::string_view bytes) {
    const auto digest = sha1Of({bytes});
    return lowerHex(digest.data(), digest.size());
}

std::array<uint8_t, 20> sha1Of(std::initializer_list<std::string_view> pieces) {
    std::array<uint8_t, 20> digest;
    SHA_CTX context;
    if (SHA1_Init(&context) != 1) throw Error("SHA-1 is not available");
    for (std::string_view piece : pieces) SHA1_Update(&context, piece.data(), piece.size());
    SHA1_Final(digest.data(), &context);
    return digest;
}

struct Sha256::Context {
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    ~Context() { EVP_MD_CTX_free(md); }
};

Sha256::Sha256() : context_(std::make_unique<Context>()) {
    // Fetched once: the implicit lookup takes a lock every hashing thread would share, file after file.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!sha256 || !context_->md || EVP_DigestInit_ex(context_->md, sha256, nullptr) != 1)
        throw Error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(const void* data, size_t size) {
    EVP_DigestUpdate(context_->md, data, size);
}

std::string Sha256::finishHex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_DigestFinal_ex(context_->md, digest, &size);
    return lowerHex(digest, size);
}

} // namespace orvel::platform
