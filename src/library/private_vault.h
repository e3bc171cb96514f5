#pragma once
// The private vault: a folder's files encrypted into a vault folder under a
// key that lives only in a key store, listed in an encrypted manifest, and
// decrypted back without overwriting anything. Originals are removed only on
// request, one at a time, after the copy decrypted to the same SHA-256.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "library/vault_key_store.h"
#include "library/vault_restore.h"
#include "platform/cancel_flag.h"
#include "platform/error.h"

namespace orvel::library {

class VaultError : public Error {
public:
    enum class Kind { keyMissing, unsafePath, verifyFailed, noVault, emptyFolder, notAFolder, keysForgotten };
    VaultError(Kind kind, const std::string& detail = {});
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// "vault.json".
struct VaultInfo {
    std::string format;
    int64_t version = 0;
    std::string keyID;
    std::string createdAt;
    int64_t fileCount = 0;
    bool operator==(const VaultInfo&) const = default;
};

// One locked file of the manifest.
struct VaultEntry {
    std::string id;
    std::string originalName;
    std::string relativePath;
    int64_t sizeBytes = 0;
    bool operator==(const VaultEntry&) const = default;
};

class PrivateVault {
public:
    static constexpr const char* directoryName = "Private Vault.orvelvault";
    static constexpr const char* formatName = "orvel-vault";
    static constexpr int64_t formatVersion = 2;

    // (files done, files found) or (entries done, entries in the manifest).
    using Progress = std::function<void(int64_t done, int64_t total)>;

    PrivateVault(std::string directory, VaultKeyStore& keys);
    const std::string& directory() const { return directory_; }

    bool exists() const;
    // Nothing without "vault.json"; throws when it cannot be read or decoded.
    std::optional<VaultInfo> info() const;
    std::vector<VaultEntry> entries() const;
    // Encrypts every regular file below `folder` (hidden ones and package
    // contents included; vault folders left out) and, with removePlaintext,
    // deletes each original once its copy checked out. The flag is asked
    // before each file; a cancelled lock records what it locked.
    VaultInfo lock(const std::string& folder, bool removePlaintext, const platform::CancelFlag& cancel = {},
                   const Progress& progress = {});
    VaultUnlockResult unlock(const std::string& destination, const Progress& progress = {});

    // Whether the blob decrypts to the original's size and SHA-256. A blob that
    // cannot be opened or decrypted throws.
    bool verify(const VaultEntry& entry, const platform::SecretBytes& key, const std::string& original) const;

    // Called with each original's path just before its copy is checked (tests).
    std::function<void(const std::string& original)> beforeCheck;

private:
    std::vector<VaultEntry> readManifest(const platform::SecretBytes& key) const;
    void writeManifest(const std::vector<VaultEntry>& entries, const platform::SecretBytes& key) const;
    VaultInfo readInfo() const;
    platform::SecretBytes keyFor(const VaultInfo& info) const;
    std::string blobPath(const std::string& id, const char* suffix) const;

    std::string directory_;
    VaultKeyStore* keys_;
};

namespace detail {
std::string encodeVaultInfo(const VaultInfo& info);
VaultInfo decodeVaultInfo(std::string_view json);
std::string encodeManifest(const std::vector<VaultEntry>& entries);
std::vector<VaultEntry> decodeManifest(std::string_view json);
} // namespace detail

} // namespace orvel::library
