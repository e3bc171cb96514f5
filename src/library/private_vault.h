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
#include "platform/file_lock.h"

namespace orvel::library {

class PrivateVaultError : public Error {
public:
    enum class Kind {
        keyMissing,
        unsafePath,
        verifyFailed,
        noVault,
        emptyFolder,
        notAFolder,
        keysForgotten,
        listIncomplete, // the file list names fewer files than "vault.json" counts
        otherFormat,    // "vault.json" names another format
        newerVersion,   // "vault.json" or the file list is of a later version
        notAFile,       // "vault.json" or "manifest.bin" is not a regular file
        inUse,          // another lock or unlock holds the vault folder
    };
    PrivateVaultError(Kind kind, const std::string& detail = {});
    // The file list lacks `lacking` of the `counted` files "vault.json" records.
    static PrivateVaultError listIncomplete(int64_t lacking, int64_t counted);
    // `what` ("vault" or "file list") was written as format version `version`.
    static PrivateVaultError newerVersion(const std::string& what, int64_t version);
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
    std::string id; // a lower-case UUID; other forms are never read as a blob's name
    std::string originalName;
    // The locked folder's name (numbered, "DCIM 2", when that path was taken
    // by other content), then the file's path below it.
    std::string relativePath;
    int64_t sizeBytes = 0;
    // The original's modification time when it was locked, nanoseconds since
    // 1970; none in entries written before it was kept.
    std::optional<int64_t> modified;
    bool operator==(const VaultEntry&) const = default;
};

// What a lock wrote, and the files it left where they are with the reason,
// in the same order.
struct VaultLockResult {
    VaultInfo info;
    std::vector<std::string> leftOut; // paths of the originals
    std::vector<std::string> reasons;
};

// Why a file was not locked.
namespace LeftOutReason {
inline constexpr const char* backslash = "its name holds a backslash, which the vault cannot restore";
} // namespace LeftOutReason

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
    // Nothing without "vault.json"; throws when it cannot be read or decoded,
    // or is of another format or a later version.
    std::optional<VaultInfo> info() const;
    // Throws listIncomplete when the list names fewer files than "vault.json" counts.
    std::vector<VaultEntry> entries() const;
    // Encrypts every regular file below `folder` (hidden ones and package
    // contents included; vault folders left out) under the folder's name and,
    // with removePlaintext, deletes each original once its copy checked out.
    // A file the vault already holds (same recorded path, size, time and
    // content) is not added again: its entry stands for it, so a lock that was
    // interrupted can be run again to finish. A file unlock could not put back
    // is left out, with its reason. The flag is asked before each file; a
    // cancelled lock records what it locked. Lock and unlock each hold the
    // vault folder alone: while one runs, another throws inUse.
    VaultLockResult lock(const std::string& folder, bool removePlaintext, const platform::CancelFlag& cancel = {},
                         const Progress& progress = {});
    // Restores every listed entry it safely can and counts the blobs no
    // entry names (left as they are); a list shorter than "vault.json" counts
    // then fails with listIncomplete.
    VaultUnlockResult unlock(const std::string& destination, const Progress& progress = {});

    // Whether the blob decrypts to exactly the original's bytes. A blob that
    // cannot be opened or decrypted throws; an original that cannot be opened is false.
    bool verify(const VaultEntry& entry, const platform::SecretBytes& key, const std::string& original) const;

    // Called with each original's path just before its copy is checked (tests).
    std::function<void(const std::string& original)> beforeCheck;

private:
    class LockRun;

    std::vector<VaultEntry> readManifest(const platform::SecretBytes& key) const;
    void writeManifest(const std::vector<VaultEntry>& entries, const platform::SecretBytes& key) const;
    VaultInfo readInfo() const;
    platform::SecretBytes keyFor(const VaultInfo& info) const;
    // Holds the vault folder for one lock or unlock.
    platform::FileLock hold() const;
    std::string blobPath(const std::string& id, const char* suffix) const;
    // The blob decrypts to exactly what the open original holds from its first byte.
    bool blobMatches(const VaultEntry& entry, const platform::SecretBytes& key, int originalFd) const;

    std::string directory_;
    VaultKeyStore* keys_;
};

namespace detail {
std::string encodeVaultInfo(const VaultInfo& info);
// Throws PrivateVaultError otherFormat or newerVersion before reading the rest.
VaultInfo decodeVaultInfo(std::string_view json);
std::string encodeManifest(const std::vector<VaultEntry>& entries);
// Throws PrivateVaultError newerVersion for a list of a later version.
std::vector<VaultEntry> decodeManifest(std::string_view json);
// The form of the ids the vault writes: a lower-case UUID.
bool isVaultId(std::string_view id);
} // namespace detail

} // namespace orvel::library
