#include "platform/digest.h"

#include <openssl/evp.h>

#include "platform/byte_codec.h"
#include "platform/error.h"

namespace orvel::platform {

std::string lowerHex(const uint8_t* bytes, size_t size) {
    return encodeHex(bytes, size);
}

std::string sha1Hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    // Fetched once: the implicit lookup on every call costs as much as hashing a short name.
    static EVP_MD* const sha1 = EVP_MD_fetch(nullptr, "SHA1", nullptr);
    if (!sha1 || EVP_Digest(bytes.data(), bytes.size(), digest, &size, sha1, nullptr) != 1)
        throw Error("SHA-1 is not available");
    return lowerHex(digest, size);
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
