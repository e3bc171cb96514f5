#pragma once
// Reads the earlier product's password vault ("Private Photos.dornwhisk"):
// a plain "vault.json", an AES-GCM sealed "manifest.enc" and one sealed blob
// per file, keyed by scrypt from the password. Only reads; restores files
// into a folder the caller names, never over anything.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "library/vault_restore.h"
#include "platform/error.h"
#include "platform/secret_bytes.h"

namespace orvel::library {

class LegacyVaultFailure : public Error {
public:
    enum class Kind { malformed, unsafePath, noVault, wrongPassword };
    LegacyVaultFailure(Kind kind, const std::string& detail = {});
    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }

private:
    Kind kind_;
    std::string detail_;
};

namespace LegacyElectronVault {

inline constexpr std::array<const char*, 2> directoryNames = {"Private Photos.dornwhisk", "Private Photos.orvel"};

struct Meta {
    int64_t version = 0;
    std::string createdAt;
    std::string salt;
    std::string verifier;
    std::string verifierSalt;
    int64_t fileCount = 0;
    std::optional<std::string> relativeVaultPath;
    bool operator==(const Meta&) const = default;
};

struct Entry {
    std::string id;
    std::string originalName;
    std::string relativePath;
    int64_t sizeBytes = 0;
    std::string iv;
    std::string authTag;
    bool operator==(const Entry&) const = default;
};

// The first vault folder (by directoryNames) inside `folder` holding a "vault.json".
std::optional<std::string> find(const std::string& folder);
Meta readMeta(const std::string& vault);
// scrypt (16384, 8, 1) of the password over the hex salt: 32 key bytes.
platform::SecretBytes deriveKey(const platform::SecretBytes& password, const Meta& meta);
bool verify(const platform::SecretBytes& key, const Meta& meta);
// (relativePath, sizeBytes) in manifest order.
std::vector<std::pair<std::string, int64_t>> entries(const std::string& vault, const platform::SecretBytes& password);
VaultUnlockResult unlock(const std::string& vault, const platform::SecretBytes& password,
                         const std::string& destination);

namespace detail {
// Strict decoders of the outside files; nothing when the bytes are not the record.
std::optional<Meta> decodeMeta(std::string_view json);
std::string encodeMeta(const Meta& meta);
// The wrapper's "iv", "authTag" and decoded "data".
struct SealedManifest {
    std::vector<uint8_t> iv;
    std::vector<uint8_t> tag;
    std::vector<uint8_t> data;
};
// Throws malformed("manifest.enc") or malformed("iv/tag").
SealedManifest decodeWrapper(std::string_view json);
std::optional<std::vector<Entry>> decodeManifest(std::string_view json);
// Letters and numbers of any script only (the empty id passes).
bool isSafeId(std::string_view id);
} // namespace detail

} // namespace LegacyElectronVault

} // namespace orvel::library
