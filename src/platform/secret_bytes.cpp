/*
 * Zeroes held bytes with OPENSSL_cleanse, which compilers do not optimise away.
 */
#include "platform/secret_bytes.h"

#include <openssl/crypto.h>

namespace orvel::platform {

void SecretBytes::wipe() {
    if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
    bytes_.clear();
}

} // namespace orvel::platform
