#pragma once
// The keybag of an encrypted backup and the primitives the reader decrypts
// with: PBKDF2, RFC 3394 key unwrap, AES-256-CBC without padding removal.
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "iosbackup/secret_bytes.h"

namespace orvel::iosbackup {

using Bytes = std::vector<uint8_t>;
// Unwrapped class keys by protection class.
using ClassKeys = std::map<int64_t, SecretBytes>;

struct KeybagDerivation {
    Bytes salt;
    int64_t iterations = 0;
    std::optional<Bytes> dpsl;
    std::optional<int64_t> dpic;
};

struct KeybagClass {
    int64_t protectionClass = 0;
    int64_t wrap = 0;
    int64_t keyType = 0;
    std::optional<Bytes> wrappedKey;
};

struct Keybag {
    int64_t type = 0;
    std::optional<int64_t> version;
    KeybagDerivation derivation;
    std::vector<KeybagClass> classes;

    static constexpr size_t maxBytes = 65'536;
    static Keybag parse(const Bytes& bytes);
    ClassKeys unlock(const SecretBytes& password) const;
    ClassKeys unwrapClassKeys(const SecretBytes& passcodeKey) const;
};

namespace BackupCrypto {
inline constexpr uint32_t prfHmacSha1 = 1;
inline constexpr uint32_t prfHmacSha256 = 3;

SecretBytes pbkdf2(const uint8_t* password, size_t passwordSize, const Bytes& salt, int64_t iterations, uint32_t prf,
                   size_t length);
SecretBytes deriveBackupKey(const SecretBytes& password, const KeybagDerivation& params);
// Nothing when the input is unusable or the integrity check fails.
std::optional<SecretBytes> aesKeyUnwrap(const SecretBytes& kek, const uint8_t* wrapped, size_t wrappedSize);
std::optional<SecretBytes> aesKeyUnwrap(const SecretBytes& kek, const Bytes& wrapped);
// Padding included; nothing is removed.
Bytes cbcDecrypt(const SecretBytes& key, const uint8_t* iv, size_t ivSize, const uint8_t* cipher, size_t size);
// The same, decrypting `data` where it lies (for the manifest database).
void cbcDecryptInPlace(const SecretBytes& key, const uint8_t iv[16], uint8_t* data, size_t size);
int pkcs7PadLength(const uint8_t* block, size_t size);
bool encryptedSizeMatches(int64_t plainSize, int64_t diskSize);
} // namespace BackupCrypto

struct SplitManifestKey {
    int64_t protectionClass = 0;
    Bytes wrapped;
};
SplitManifestKey splitManifestKey(const Bytes& manifestKey);
SecretBytes unwrapWithClass(const ClassKeys& keys, int64_t protectionClass, const Bytes& wrapped);

} // namespace orvel::iosbackup
