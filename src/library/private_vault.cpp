#include "library/private_vault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "library/aes_gcm.h"
#include "library/content_hasher.h"
#include "library/vault_crypto.h"
#include "platform/digest.h"
#include "platform/dir_reader.h"
#include "platform/durability.h"
#include "platform/fs_ops.h"
#include "platform/iso_time.h"
#include "platform/outside_file.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/store_io.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace orvel::library {

namespace {

using platform::SecretBytes;
using platform::SystemError;

constexpr const char* kInfoName = "vault.json";
constexpr const char* kManifestName = "manifest.bin";
constexpr const char* kManifestId = "manifest";
constexpr int64_t kManifestReadLimit = 1LL << 30;

std::string errorText(VaultError::Kind kind, const std::string& detail) {
    switch (kind) {
    case VaultError::Kind::keyMissing:
        return "The keyring has no key " + detail + " for this vault, so it cannot be opened.";
    case VaultError::Kind::unsafePath: return "Refused unsafe path in vault: " + detail;
    case VaultError::Kind::verifyFailed:
        return "Could not verify the encrypted copy of " + detail + "; the original was kept.";
    case VaultError::Kind::noVault: return "No vault found here.";
    case VaultError::Kind::emptyFolder: return "The folder has no files to lock.";
    case VaultError::Kind::notAFolder: return "That is not a folder.";
    case VaultError::Kind::keysForgotten:
        return "This key store forgets its keys when Orvel quits, so originals cannot be removed.";
    }
    return {};
}

[[noreturn]] void undecodable(const char* what) {
    throw Error(std::string("The vault's ") + what + " could not be read.");
}

bool isVaultFolderName(const std::string& name) {
    const std::string suffix = ".orvelvault";
    if (name.size() < suffix.size()) return false;
    std::string tail = name.substr(name.size() - suffix.size());
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == suffix;
}

// Regular files below `root` (a standardized folder path), hidden ones and
// package contents included. Left out: vault folders (by name, and the given
// vault by device and inode), links, and names that are not UTF-8, which no
// manifest could record.
std::vector<std::string> filesBelow(const std::string& root, std::optional<std::pair<dev_t, ino_t>> vault) {
    std::vector<std::string> files;
    std::vector<std::string> folders{root};
    while (!folders.empty()) {
        const std::string folder = std::move(folders.back());
        folders.pop_back();
        platform::DirReader reader(folder, folder == root ? platform::DirReader::Links::follow
                                                          : platform::DirReader::Links::refuse);
        if (!reader.valid()) continue;
        while (auto entry = reader.next()) {
            if (!platform::Text::isValidUtf8(entry->name)) continue;
            struct stat st {};
            if (::fstatat(reader.fd(), entry->name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            const std::string path = platform::joinPath(folder, entry->name);
            if (S_ISDIR(st.st_mode)) {
                if (isVaultFolderName(entry->name)) continue;
                if (vault && st.st_dev == vault->first && st.st_ino == vault->second) continue;
                folders.push_back(path);
            } else if (S_ISREG(st.st_mode)) {
                files.push_back(path);
            }
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

SecretBytes newKey() {
    SecretBytes key(AesGcm::kKeyBytes);
    randomBytes(key.data(), key.size());
    return key;
}

std::string lowerUUID() {
    std::string id = platform::newUUID();
    std::transform(id.begin(), id.end(), id.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return id;
}

// Reads the file in chunk-size pieces until a read gives no bytes.
VaultCrypto::NextPiece fileReader(int fd, const std::string& path) {
    return [fd, path](std::vector<uint8_t>& piece) {
        piece.resize(VaultCrypto::kChunkSize);
        size_t filled = 0;
        while (filled < piece.size()) {
            const ssize_t n = ::read(fd, piece.data() + filled, piece.size() - filled);
            if (n < 0) {
                if (errno == EINTR) continue;
                throw SystemError(errno, path);
            }
            if (n == 0) break;
            filled += size_t(n);
        }
        piece.resize(filled);
        return filled > 0;
    };
}

void syncFolderAt(const std::string& path) {
    platform::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) throw SystemError(errno, path);
    if (const int err = platform::durability().syncFolder(folder.get()); err != 0) throw SystemError(err, path);
}

} // namespace

VaultError::VaultError(Kind kind, const std::string& detail) : Error(errorText(kind, detail)), kind_(kind) {}

namespace detail {

std::string encodeVaultInfo(const VaultInfo& info) {
    nlohmann::ordered_json json;
    json["format"] = info.format;
    json["version"] = info.version;
    json["keyID"] = info.keyID;
    json["createdAt"] = info.createdAt;
    json["fileCount"] = info.fileCount;
    return json.dump();
}

VaultInfo decodeVaultInfo(std::string_view text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    const auto text_ = [&](const char* key) -> std::string {
        if (!json.contains(key) || !json[key].is_string()) undecodable("description");
        return json[key].get<std::string>();
    };
    const auto integer = [&](const char* key) -> int64_t {
        if (!json.contains(key) || !json[key].is_number_integer()) undecodable("description");
        return json[key].get<int64_t>();
    };
    if (!json.is_object()) undecodable("description");
    return VaultInfo{text_("format"), integer("version"), text_("keyID"), text_("createdAt"), integer("fileCount")};
}

std::string encodeManifest(const std::vector<VaultEntry>& entries) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& entry : entries) {
        nlohmann::ordered_json item;
        item["id"] = entry.id;
        item["originalName"] = entry.originalName;
        item["relativePath"] = entry.relativePath;
        item["sizeBytes"] = entry.sizeBytes;
        list.push_back(std::move(item));
    }
    nlohmann::ordered_json json;
    json["version"] = PrivateVault::formatVersion;
    json["entries"] = std::move(list);
    return json.dump();
}

std::vector<VaultEntry> decodeManifest(std::string_view text) {
    const auto json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object() || !json.contains("entries") || !json["entries"].is_array()) undecodable("manifest");
    std::vector<VaultEntry> entries;
    for (const auto& item : json["entries"]) {
        if (!item.is_object()) undecodable("manifest");
        const auto text_ = [&](const char* key) -> std::string {
            if (!item.contains(key) || !item[key].is_string()) undecodable("manifest");
            return item[key].get<std::string>();
        };
        if (!item.contains("sizeBytes") || !item["sizeBytes"].is_number_integer()) undecodable("manifest");
        entries.push_back(
            VaultEntry{text_("id"), text_("originalName"), text_("relativePath"), item["sizeBytes"].get<int64_t>()});
    }
    return entries;
}

} // namespace detail

PrivateVault::PrivateVault(std::string directory, VaultKeyStore& keys)
    : directory_(std::move(directory)), keys_(&keys) {}

bool PrivateVault::exists() const {
    return platform::lexists(platform::joinPath(directory_, kInfoName));
}

VaultInfo PrivateVault::readInfo() const {
    const auto read = platform::readWholeFile(platform::joinPath(directory_, kInfoName), 1 << 20);
    if (read.missing()) throw VaultError(VaultError::Kind::noVault);
    if (!read.ok()) throw SystemError(read.error, platform::joinPath(directory_, kInfoName));
    return detail::decodeVaultInfo(read.bytes);
}

std::optional<VaultInfo> PrivateVault::info() const {
    if (!exists()) return std::nullopt;
    return readInfo();
}

SecretBytes PrivateVault::keyFor(const VaultInfo& info) const {
    auto key = keys_->key(info.keyID);
    if (!key) throw VaultError(VaultError::Kind::keyMissing, info.keyID);
    return std::move(*key);
}

std::string PrivateVault::blobPath(const std::string& id, const char* suffix) const {
    return platform::joinPath(platform::joinPath(directory_, "blobs"), id + suffix);
}

std::vector<VaultEntry> PrivateVault::readManifest(const SecretBytes& key) const {
    const std::string path = platform::joinPath(directory_, kManifestName);
    auto opened = platform::openOutsideFileAt(AT_FDCWD, path);
    if (opened.status == platform::ReadResult::Status::missing) return {};
    if (!opened.ok()) throw SystemError(opened.error, path);
    std::string plain;
    VaultCrypto::decrypt(kManifestId, key, opened.fd.get(), [&](std::span<const uint8_t> piece) {
        if (plain.size() + piece.size() > size_t(kManifestReadLimit)) undecodable("manifest");
        plain.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    });
    return detail::decodeManifest(plain);
}

void PrivateVault::writeManifest(const std::vector<VaultEntry>& entries, const SecretBytes& key) const {
    const std::string json = detail::encodeManifest(entries);
    size_t offset = 0;
    std::string sealed;
    VaultCrypto::encrypt(
        kManifestId, key,
        [&](std::vector<uint8_t>& piece) {
            const size_t take = std::min<size_t>(VaultCrypto::kChunkSize, json.size() - offset);
            piece.assign(json.begin() + ptrdiff_t(offset), json.begin() + ptrdiff_t(offset + take));
            offset += take;
            return take > 0;
        },
        [&](std::span<const uint8_t> bytes) {
            sealed.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        });
    platform::writeFileAtomically(platform::joinPath(directory_, kManifestName), sealed);
}

std::vector<VaultEntry> PrivateVault::entries() const {
    const VaultInfo info = readInfo();
    const SecretBytes key = keyFor(info);
    return readManifest(key);
}

bool PrivateVault::verify(const VaultEntry& entry, const SecretBytes& key, const std::string& original) const {
    const std::string blob = blobPath(entry.id, ".bin");
    platform::UniqueFd fd(::open(blob.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) throw SystemError(errno, blob);
    platform::Sha256 digest;
    int64_t count = 0;
    VaultCrypto::decrypt(entry.id, key, fd.get(), [&](std::span<const uint8_t> piece) {
        digest.update(piece.data(), piece.size());
        count += int64_t(piece.size());
    });
    fd.reset();
    if (count != entry.sizeBytes) return false;
    const auto originalDigest = ContentHasher::sha256HexAt(AT_FDCWD, original, {}, platform::LinkPolicy::refuse);
    return originalDigest && *originalDigest == digest.finishHex();
}

VaultInfo PrivateVault::lock(const std::string& folder, bool removePlaintext, const platform::CancelFlag& cancel,
                             const Progress& progress) {
    // A key that dies with the process would leave removed originals unreadable.
    if (removePlaintext && !keys_->persistent()) throw VaultError(VaultError::Kind::keysForgotten);

    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode))
        throw VaultError(VaultError::Kind::notAFolder);
    const std::string root = platform::standardize(folder);
    const std::string prefix = root == "/" ? root : root + "/";

    // The vault never locks itself: not from outside, and not from a folder inside it.
    std::optional<std::pair<dev_t, ino_t>> vaultIdentity;
    if (struct stat vaultStat{}; ::stat(directory_.c_str(), &vaultStat) == 0) {
        vaultIdentity = std::make_pair(vaultStat.st_dev, vaultStat.st_ino);
        const auto realFolder = platform::realPath(root);
        const auto realVault = platform::realPath(directory_);
        if (realFolder && realVault && platform::isInside(*realFolder, *realVault))
            throw VaultError(VaultError::Kind::emptyFolder);
    }
    const std::vector<std::string> files =
        isVaultFolderName(platform::lastComponent(root)) ? std::vector<std::string>{} : filesBelow(root, vaultIdentity);
    if (files.empty()) throw VaultError(VaultError::Kind::emptyFolder);

    const bool isNew = !exists();
    VaultInfo info;
    SecretBytes key;
    std::vector<VaultEntry> entries;
    if (!isNew) {
        info = readInfo();
        key = keyFor(info);
        entries = readManifest(key);
    } else {
        key = newKey();
        info = VaultInfo{formatName, formatVersion, platform::newUUID(),
                         platform::isoMillis(std::chrono::system_clock::now()), 0};
        keys_->store(key, info.keyID);
    }

    const std::string blobs = platform::joinPath(directory_, "blobs");
    std::filesystem::create_directories(blobs);

    struct Locked {
        std::string path;
        size_t entry;
    };
    std::vector<Locked> locked;
    for (size_t i = 0; i < files.size(); ++i) {
        if (cancel.isCancelled()) break;
        const std::string& path = files[i];
        VaultEntry entry;
        entry.id = lowerUUID();
        const std::string temp = blobPath(entry.id, ".tmp");
        platform::UniqueFd out(platform::createExclusive(temp, 0600));
        if (!out.valid()) throw SystemError(EEXIST, temp);
        platform::OpenedOutsideFile in;
        try {
            in = platform::openOutsideFileAt(AT_FDCWD, path, platform::LinkPolicy::refuse);
            if (!in.ok()) throw SystemError(in.error, path);
            // Reads of a regular file never block; plain reads from here on.
            ::fcntl(in.fd.get(), F_SETFL, ::fcntl(in.fd.get(), F_GETFL) & ~O_NONBLOCK);
            VaultCrypto::encrypt(entry.id, key, fileReader(in.fd.get(), path), [&](std::span<const uint8_t> bytes) {
                detail::writeAll(out.get(), bytes.data(), bytes.size(), temp);
            });
            if (const int err = platform::durability().syncFile(out.get()); err != 0) throw SystemError(err, temp);
            out.reset();
            if (!platform::renameNoReplace(temp, blobPath(entry.id, ".bin")))
                throw SystemError(EEXIST, blobPath(entry.id, ".bin"));
        } catch (...) {
            out.reset();
            ::unlink(temp.c_str());
            throw;
        }
        entry.originalName = platform::lastComponent(path);
        entry.relativePath = path.substr(prefix.size());
        entry.sizeBytes = in.size;
        entries.push_back(entry);
        locked.push_back({path, entries.size() - 1});
        if (progress) progress(int64_t(i + 1), int64_t(files.size()));
    }

    // Every blob's name must survive a power cut before the manifest points at it.
    syncFolderAt(blobs);
    if (isNew) syncFolderAt(platform::parentPath(platform::standardize(directory_)));
    writeManifest(entries, key);
    info.fileCount = int64_t(entries.size());
    platform::writeFileAtomically(platform::joinPath(directory_, kInfoName), detail::encodeVaultInfo(info));
    syncFolderAt(directory_);

    if (removePlaintext) {
        std::map<std::string, int> pathCounts;
        for (const auto& entry : entries) ++pathCounts[entry.relativePath];
        for (const auto& [path, index] : locked) {
            const VaultEntry& entry = entries[index];
            // Only an original that unlock would put back may go.
            if (!safeDestination("/", entry.relativePath) || pathCounts[entry.relativePath] > 1)
                throw VaultError(VaultError::Kind::verifyFailed, entry.originalName);
            if (beforeCheck) beforeCheck(path);
            if (!verify(entry, key, path)) throw VaultError(VaultError::Kind::verifyFailed, entry.originalName);
            if (::unlink(path.c_str()) != 0) throw SystemError(errno, path);
        }
    }
    return info;
}

VaultUnlockResult PrivateVault::unlock(const std::string& destination, const Progress& progress) {
    const VaultInfo info = readInfo();
    const SecretBytes key = keyFor(info);
    const std::vector<VaultEntry> entries = readManifest(key);

    std::filesystem::create_directories(destination);
    const detail::RestoreTarget target(destination);
    VaultUnlockResult result;
    for (size_t i = 0; i < entries.size(); ++i) {
        const VaultEntry& entry = entries[i];
        const auto place = target.vacant(entry.relativePath);
        if (!place) {
            result.skipped.push_back(entry.relativePath);
            continue;
        }
        const std::string blob = blobPath(entry.id, ".bin");
        const bool placed = target.place(*place, [&](int out) {
            platform::UniqueFd in(::open(blob.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!in.valid()) throw SystemError(errno, blob);
            VaultCrypto::decrypt(entry.id, key, in.get(), [&](std::span<const uint8_t> piece) {
                detail::writeAll(out, piece.data(), piece.size(), destination);
            });
        });
        if (!placed) {
            result.skipped.push_back(entry.relativePath);
            continue;
        }
        result.restored.push_back(entry.relativePath);
        if (progress) progress(int64_t(i + 1), int64_t(entries.size()));
    }
    return result;
}

} // namespace orvel::library
