#include "library/private_vault.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "library/aes_gcm.h"
#include "library/vault_crypto.h"
#include "platform/durability.h"
#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/iso_time.h"
#include "platform/json_fields.h"
#include "platform/outside_file.h"
#include "platform/page_buffer.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/store_envelope.h"
#include "platform/store_io.h"
#include "platform/text.h"
#include "platform/tree_walk.h"
#include "platform/uuid.h"

namespace orvel::library {

namespace {

using platform::SecretBytes;
using platform::SystemError;

constexpr const char* kInfoName = "vault.json";
constexpr const char* kManifestName = "manifest.bin";
constexpr const char* kManifestId = "manifest";
constexpr int64_t kManifestReadLimit = 1LL << 30;

std::string errorText(PrivateVaultError::Kind kind, const std::string& detail) {
    switch (kind) {
    case PrivateVaultError::Kind::keyMissing:
        return "The keyring has no key " + detail + " for this vault, so it cannot be opened.";
    case PrivateVaultError::Kind::unsafePath: return "Refused unsafe path in vault: " + detail;
    case PrivateVaultError::Kind::verifyFailed:
        return "Could not verify the encrypted copy of " + detail + "; the original was kept.";
    case PrivateVaultError::Kind::noVault: return "No vault found here.";
    case PrivateVaultError::Kind::emptyFolder: return "The folder has no files to lock.";
    case PrivateVaultError::Kind::notAFolder: return "That is not a folder.";
    case PrivateVaultError::Kind::keysForgotten:
        return "This key store forgets its keys when Orvel quits, so originals cannot be removed.";
    case PrivateVaultError::Kind::listIncomplete:
        return "The vault's file list lacks " + detail + " the vault records.";
    case PrivateVaultError::Kind::otherFormat:
        return "This vault is of another format (" + detail + "), which Orvel cannot open; it was left as it is.";
    case PrivateVaultError::Kind::newerVersion:
        return "This " + detail + ", which this Orvel cannot read; it was left as it is.";
    case PrivateVaultError::Kind::notAFile:
        return "The vault's " + detail + " is not a regular file, so the vault cannot be opened.";
    case PrivateVaultError::Kind::inUse:
        return "Another lock or unlock of this vault is running, so this one did not start; try again once it has "
               "finished.";
    }
    return {};
}

[[noreturn]] void undecodable(const char* what) {
    throw Error(std::string("The vault's ") + what + " could not be read.");
}

// Reads strictly; any field that is off makes the whole file undecodable.
platform::FieldReader<std::function<void(const char*, platform::FieldFault)>> fieldsOf(const char* what) {
    return platform::FieldReader<std::function<void(const char*, platform::FieldFault)>>(
        [what](const char*, platform::FieldFault) { undecodable(what); });
}

// A file of the vault that is there but cannot be read: a FIFO, a folder or a
// device gets a sentence of its own instead of the system's EINVAL or EISDIR.
[[noreturn]] void unreadable(int error, const std::string& path) {
    if (error == EINVAL || error == EISDIR)
        throw PrivateVaultError(PrivateVaultError::Kind::notAFile, platform::lastComponent(path));
    throw SystemError(error, path);
}

bool isVaultFolderName(std::string_view name) {
    const std::string_view suffix = ".orvelvault";
    if (name.size() < suffix.size()) return false;
    std::string tail(name.substr(name.size() - suffix.size()));
    std::transform(tail.begin(), tail.end(), tail.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return tail == suffix;
}

// Regular files below `root` (a standardized folder path), hidden ones and
// package contents included. Left out: vault folders (by name, and the given
// vault by device and inode), links, and names that are not UTF-8, which no
// manifest could record.
std::vector<std::string> filesBelow(const std::string& root, std::optional<std::pair<dev_t, ino_t>> vault) {
    std::vector<std::string> files;
    const auto visit = [&](const platform::WalkEntry& entry) {
        if (!platform::Text::isValidUtf8(entry.name)) return platform::WalkStep::skipChildren;
        const struct stat& st = entry.info;
        if (S_ISDIR(st.st_mode)) {
            if (isVaultFolderName(entry.name)) return platform::WalkStep::skipChildren;
            if (vault && st.st_dev == vault->first && st.st_ino == vault->second)
                return platform::WalkStep::skipChildren;
        } else if (S_ISREG(st.st_mode)) {
            files.push_back(entry.path);
        }
        return platform::WalkStep::proceed;
    };
    platform::walkTree(root, {.entry = visit});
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

// Reads of a regular file never block: plain reads from here on.
void blocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

// The first component of every path a lock records: the locked folder's name.
std::string folderLabel(const std::string& root) {
    const std::string name = platform::Text::sanitizeUtf8(platform::lastComponent(root));
    return name.empty() || name == "/" ? std::string("Files") : name;
}

// The recorded paths of a vault's entries, and every folder on their way.
// Unlock can put back only one of a file and a folder of the same path, so a
// path is free only when it is neither held as a file nor as a folder.
class HeldPaths {
public:
    void add(std::string_view path, size_t entry) {
        const std::string key = normal(path);
        files_.emplace(key, entry);
        for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
            folders_.insert(key.substr(0, slash));
    }
    // The entries recorded at exactly this path.
    std::vector<size_t> at(std::string_view path) const {
        std::vector<size_t> found;
        const auto [first, last] = files_.equal_range(normal(path));
        for (auto it = first; it != last; ++it) found.push_back(it->second);
        return found;
    }
    // Whether a file at `path` and a held one would stand in each other's way:
    // a folder of its path is a held file, or the path is a held folder.
    bool blocks(std::string_view path) const {
        const std::string key = normal(path);
        if (folders_.contains(key)) return true;
        for (size_t slash = key.find('/'); slash != std::string::npos; slash = key.find('/', slash + 1))
            if (files_.contains(key.substr(0, slash))) return true;
        return false;
    }

private:
    // As unlock reads a path: empty components dropped.
    static std::string normal(std::string_view path) {
        std::string joined;
        for (const auto& component : platform::components(path)) joined += (joined.empty() ? "" : "/") + component;
        return joined;
    }

    std::multimap<std::string, size_t> files_;
    std::set<std::string> folders_;
};

// Encrypts the open file (`size` bytes by its status) into `temp` and names
// it `blob`; answers the bytes locked. On any failure the temporary goes and
// the error passes on. Not synced here, only sent on its way to the disk: the
// lock syncs its blobs after the last one, before the list names any of them.
int64_t writeBlob(const std::string& id, const SecretBytes& key, int in, int64_t size, const std::string& source,
                  const std::string& temp, const std::string& blob) {
    platform::UniqueFd out(platform::createExclusive(temp, 0600));
    if (!out.valid()) throw SystemError(errno, temp);
    int64_t locked = size;
    try {
        // Each stretch goes to the disk while the next is encrypted, so the
        // sync at the end waits for little more than the last.
        constexpr int64_t kSendEvery = 8 << 20;
        int64_t written = 0, sent = 0;
        const auto write = [&](std::span<const uint8_t> bytes) {
            if (const int error = platform::writeAll(out.get(), bytes)) throw SystemError(error, temp);
            written += int64_t(bytes.size());
            if (written - sent >= kSendEvery) {
                (void)::sync_file_range(out.get(), sent, written - sent, SYNC_FILE_RANGE_WRITE);
                sent = written;
            }
        };
        if (!VaultCrypto::encryptSized(id, key, in, size, write)) {
            // The file changed size while it was read: start over, reading
            // until the end whatever its length now.
            if (::ftruncate(out.get(), 0) != 0 || ::lseek(out.get(), 0, SEEK_SET) != 0) throw SystemError(errno, temp);
            written = sent = 0;
            if (::lseek(in, 0, SEEK_SET) != 0) throw SystemError(errno, source);
            locked = 0;
            VaultCrypto::encrypt(
                id, key,
                [&](std::vector<uint8_t>& piece) {
                    piece.resize(VaultCrypto::kChunkSize);
                    const int64_t got = platform::readAll(in, piece.data(), piece.size());
                    if (got < 0) throw SystemError(errno, source);
                    piece.resize(size_t(got));
                    locked += got;
                    return got > 0;
                },
                write);
        }
        (void)::sync_file_range(out.get(), sent, 0, SYNC_FILE_RANGE_WRITE);
        out.reset();
        if (!platform::renameNoReplace(temp, blob)) throw SystemError(EEXIST, blob);
    } catch (...) {
        out.reset();
        ::unlink(temp.c_str());
        throw;
    }
    return locked;
}

// A list shorter than "vault.json" counts was put back from an older state
// (or lost entries): the files it lacks would vanish without a word.
void requireWholeList(const VaultInfo& info, const std::vector<VaultEntry>& entries) {
    const int64_t listed = int64_t(entries.size());
    if (listed < info.fileCount) throw PrivateVaultError::listIncomplete(info.fileCount - listed, info.fileCount);
}

void syncFolderAt(const std::string& path) {
    platform::UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) throw SystemError(errno, path);
    if (const int err = platform::durability().syncFolder(folder.get()); err != 0) throw SystemError(err, path);
}

void syncFileAt(const std::string& path) {
    platform::UniqueFd file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!file.valid()) throw SystemError(errno, path);
    if (const int err = platform::durability().syncFile(file.get()); err != 0) throw SystemError(err, path);
}

} // namespace

PrivateVaultError::PrivateVaultError(Kind kind, const std::string& detail)
    : Error(errorText(kind, detail)), kind_(kind) {}

PrivateVaultError PrivateVaultError::listIncomplete(int64_t lacking, int64_t counted) {
    return PrivateVaultError(Kind::listIncomplete,
                             platform::plural(lacking, "file") + " of the " + std::to_string(counted));
}

PrivateVaultError PrivateVaultError::newerVersion(const std::string& what, int64_t version) {
    return PrivateVaultError(Kind::newerVersion,
                             what + " was written by a later Orvel (format version " + std::to_string(version) + ")");
}

namespace detail {

namespace {

// Both files keep their members in the order the format fixes, compact.
namespace JsonText = platform::JsonText;
constexpr platform::JsonStyle kStyle{};

JsonText::Member textMember(std::string& out, std::string_view key, const std::string& value) {
    return JsonText::textMember(out, key, value, kStyle.escapeSlashes);
}
using JsonText::integerMember;

} // namespace

std::string encodeVaultInfo(const VaultInfo& info) {
    std::string out;
    JsonText::appendObject(out,
                           {textMember(out, "format", info.format), platform::versionMember(out, info.version),
                            textMember(out, "keyID", info.keyID), textMember(out, "createdAt", info.createdAt),
                            integerMember(out, "fileCount", info.fileCount)},
                           kStyle, 0, JsonText::MemberOrder::asGiven);
    return out;
}

VaultInfo decodeVaultInfo(std::string_view text) {
    const auto json = platform::parseStoreJson(text);
    if (!json || !json->is_object()) undecodable("description");
    const auto fields = fieldsOf("description");
    // Another kind of vault, or a later one, is refused before anything of it is relied on.
    const std::string format = fields.text(*json, "format");
    if (format != PrivateVault::formatName) throw PrivateVaultError(PrivateVaultError::Kind::otherFormat, format);
    const auto version = platform::versionOf(*json);
    if (!version) undecodable("description");
    if (*version > PrivateVault::formatVersion) throw PrivateVaultError::newerVersion("vault", *version);
    return VaultInfo{format, *version, fields.text(*json, "keyID"), fields.text(*json, "createdAt"),
                     fields.integer<int64_t>(*json, "fileCount")};
}

std::string encodeManifest(const std::vector<VaultEntry>& entries) {
    std::string out;
    const auto list = [&] {
        out += '[';
        for (const auto& entry : entries) {
            if (&entry != &entries.front()) out += ',';
            std::vector<JsonText::Member> members{
                textMember(out, "id", entry.id), textMember(out, "originalName", entry.originalName),
                textMember(out, "relativePath", entry.relativePath), integerMember(out, "sizeBytes", entry.sizeBytes)};
            if (entry.modified) members.push_back(integerMember(out, "modified", *entry.modified));
            JsonText::appendObject(out, std::move(members), kStyle, 2, JsonText::MemberOrder::asGiven);
        }
        out += ']';
    };
    JsonText::appendObject(out, {platform::versionMember(out, PrivateVault::formatVersion), {"entries", list}}, kStyle,
                           0, JsonText::MemberOrder::asGiven);
    return out;
}

std::vector<VaultEntry> decodeManifest(std::string_view text) {
    const auto json = platform::parseStoreJson(text);
    if (!json || !json->is_object()) undecodable("manifest");
    const auto fields = fieldsOf("manifest");
    // A list without a version is read as this one's.
    platform::VersionFault fault{};
    const auto version = platform::versionOf(*json, &fault);
    if (!version && fault != platform::VersionFault::noVersion) undecodable("manifest");
    if (version && *version > PrivateVault::formatVersion)
        throw PrivateVaultError::newerVersion("vault's file list", *version);
    std::vector<VaultEntry> entries;
    for (const auto& item : fields.asList(fields.member(*json, "entries"), "entries")) {
        fields.asObject(item, "entry");
        entries.push_back(VaultEntry{fields.text(item, "id"), fields.text(item, "originalName"),
                                     fields.text(item, "relativePath"), fields.integer<int64_t>(item, "sizeBytes"),
                                     fields.optionalInteger<int64_t>(item, "modified")});
    }
    return entries;
}

bool isVaultId(std::string_view id) {
    if (id.size() != 36) return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const char c = id[i];
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

} // namespace detail

PrivateVault::PrivateVault(std::string directory, VaultKeyStore& keys)
    : directory_(std::move(directory)), keys_(&keys) {}

bool PrivateVault::exists() const {
    return platform::lexists(platform::joinPath(directory_, kInfoName));
}

VaultInfo PrivateVault::readInfo() const {
    const std::string path = platform::joinPath(directory_, kInfoName);
    const auto read = platform::readWholeFile(path, 1 << 20);
    if (read.missing()) throw PrivateVaultError(PrivateVaultError::Kind::noVault);
    if (!read.ok()) unreadable(read.error, path);
    return detail::decodeVaultInfo(read.bytes);
}

std::optional<VaultInfo> PrivateVault::info() const {
    if (!exists()) return std::nullopt;
    return readInfo();
}

platform::FileLock PrivateVault::hold() const {
    platform::UniqueFd folder(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.valid()) throw SystemError(errno, directory_);
    auto held = platform::FileLock::tryAcquireOrThrow(std::move(folder), directory_);
    if (!held) throw PrivateVaultError(PrivateVaultError::Kind::inUse);
    return std::move(*held);
}

SecretBytes PrivateVault::keyFor(const VaultInfo& info) const {
    auto key = keys_->key(info.keyID);
    if (!key) throw PrivateVaultError(PrivateVaultError::Kind::keyMissing, info.keyID);
    return std::move(*key);
}

std::string PrivateVault::blobPath(const std::string& id, const char* suffix) const {
    // Only the vault's own form of id names a file: "../../x" never reaches outside "blobs".
    if (!detail::isVaultId(id)) throw PrivateVaultError(PrivateVaultError::Kind::unsafePath, id);
    return platform::joinPath(platform::joinPath(directory_, "blobs"), id + suffix);
}

std::vector<VaultEntry> PrivateVault::readManifest(const SecretBytes& key) const {
    const std::string path = platform::joinPath(directory_, kManifestName);
    auto opened = platform::openOutsideFileAt(AT_FDCWD, path);
    if (opened.status == platform::ReadResult::Status::missing) return {};
    if (!opened.ok()) unreadable(opened.error, path);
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
    std::vector<VaultEntry> entries = readManifest(key);
    requireWholeList(info, entries);
    return entries;
}

bool PrivateVault::blobMatches(const VaultEntry& entry, const SecretBytes& key, int originalFd) const {
    const std::string blob = blobPath(entry.id, ".bin");
    platform::UniqueFd fd(::open(blob.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) throw SystemError(errno, blob);
    if (::lseek(originalFd, 0, SEEK_SET) != 0) return false;
    // Each decrypted slice is held against the same stretch of the original:
    // no digest of either side is needed to know they are the same bytes, and
    // the blob counts only once every tag checked out.
    struct Differs {};
    struct Comparison : VaultCrypto::UnverifiedSink {
        explicit Comparison(int fd) : originalFd(fd) {}
        void take(std::span<const uint8_t> piece) override {
            // At the original's own place in a page: the kernel's copy is then a fast one.
            uint8_t* original = buffer.data() + size_t(count) % platform::kPageBytes;
            if (platform::readAll(originalFd, original, piece.size()) != int64_t(piece.size()) ||
                std::memcmp(original, piece.data(), piece.size()) != 0)
                throw Differs{};
            count += int64_t(piece.size());
        }
        void discard() noexcept override { count = -1; }
        int originalFd;
        const platform::PageBuffer buffer{platform::kPageBytes + VaultCrypto::kSliceBytes};
        int64_t count = 0;
    } comparison(originalFd);
    try {
        VaultCrypto::decryptSliced(entry.id, key, fd.get(), comparison);
    } catch (const Differs&) {
        return false;
    }
    uint8_t more = 0;
    return comparison.count == entry.sizeBytes && platform::readAll(originalFd, &more, 1) == 0;
}

bool PrivateVault::verify(const VaultEntry& entry, const SecretBytes& key, const std::string& original) const {
    auto opened = platform::openOutsideFileAt(AT_FDCWD, original, platform::LinkPolicy::refuse);
    if (!opened.ok()) return false;
    blocking(opened.fd.get());
    return blobMatches(entry, key, opened.fd.get());
}

// One lock: the vault's description, key and list as they stand, and the
// files locked so far.
class PrivateVault::LockRun {
public:
    LockRun(const PrivateVault& vault, const std::string& root)
        : vault_(vault), root_(root), prefix_(root == "/" ? root : root + "/"), label_(folderLabel(root)) {}

    const VaultInfo& info() const { return info_; }

    // The regular files below the folder; none when the folder is a vault.
    // A file whose recorded path unlock would refuse goes to `result` as left out.
    std::vector<std::string> filesToLock(VaultLockResult& result) const {
        // The vault never locks itself: not from outside, and not from a folder inside it.
        std::optional<std::pair<dev_t, ino_t>> vaultIdentity;
        if (struct stat vaultStat{}; ::stat(vault_.directory_.c_str(), &vaultStat) == 0) {
            vaultIdentity = std::make_pair(vaultStat.st_dev, vaultStat.st_ino);
            const auto realFolder = platform::realPath(root_);
            const auto realVault = platform::realPath(vault_.directory_);
            if (realFolder && realVault && platform::isInside(*realFolder, *realVault))
                throw PrivateVaultError(PrivateVaultError::Kind::emptyFolder);
        }
        if (isVaultFolderName(platform::lastComponent(root_))) return {};
        std::vector<std::string> files;
        for (auto& path : filesBelow(root_, vaultIdentity)) {
            // Locked, it could never come out again.
            if (!safeDestination("/", recordedUnder(label_, path))) {
                result.leftOut.push_back(std::move(path));
                result.reasons.push_back(LeftOutReason::backslash); // the one refusal a walked path can meet
            } else {
                files.push_back(std::move(path));
            }
        }
        return files;
    }

    // Reads the vault's description, key and list; a new vault gets a
    // description and a key, stored before any file is locked under it.
    void openVault() {
        if (vault_.exists()) {
            info_ = vault_.readInfo();
            key_ = vault_.keyFor(info_);
            entries_ = vault_.readManifest(key_);
            // Rewriting a shortened list would make the files it lacks unreachable for good.
            requireWholeList(info_, entries_);
        } else {
            key_ = newKey();
            info_ = VaultInfo{formatName, formatVersion, platform::newUUID(),
                              platform::isoMillis(std::chrono::system_clock::now()), 0};
            vault_.keys_->store(key_, info_.keyID);
        }
        for (size_t i = 0; i < entries_.size(); ++i) held_.add(entries_[i].relativePath, i);
    }

    // Locks the files in turn; the flag is asked before each one.
    void lockAll(const std::vector<std::string>& files, const platform::CancelFlag& cancel, const Progress& progress) {
        for (size_t i = 0; i < files.size(); ++i) {
            if (cancel.isCancelled()) break;
            lockFile(files[i]);
            if (progress) progress(int64_t(i + 1), int64_t(files.size()));
        }
    }

    // Makes the blobs durable, then names them in the list and its count.
    void record(const std::string& blobs, const std::vector<std::string>& madeFolders) {
        // Every blob must survive a power cut before the manifest points at it.
        // Each was sent to the disk as it was written, so these syncs mostly
        // wait for the last one; a sync of the whole volume would also wait
        // for every other program's unwritten data.
        // Every folder this lock made must hold its name before an original goes:
        // synced from the deepest up to the folder above them all.
        for (const auto& blob : written_) syncFileAt(blob);
        syncFolderAt(blobs);
        for (auto made = madeFolders.rbegin(); made != madeFolders.rend(); ++made)
            syncFolderAt(platform::parentPath(*made));
        // The list first, then its count: a cut between them leaves a list longer
        // than the count, never shorter, so a shorter one is known to be stale.
        vault_.writeManifest(entries_, key_);
        info_.fileCount = int64_t(entries_.size());
        platform::writeFileAtomically(platform::joinPath(vault_.directory_, kInfoName), detail::encodeVaultInfo(info_));
        syncFolderAt(vault_.directory_);
    }

    // Deletes each locked original once its copy, new or held before, was
    // decrypted and found to hold its bytes.
    void removeOriginals() const {
        for (const auto& [path, index] : locked_) {
            const VaultEntry& entry = entries_[index];
            // Only an original that unlock would put back may go: an entry held
            // from an earlier Orvel may share its path with another.
            if (!safeDestination("/", entry.relativePath) || held_.at(entry.relativePath).size() > 1)
                throw PrivateVaultError(PrivateVaultError::Kind::verifyFailed, entry.originalName);
            if (vault_.beforeCheck) vault_.beforeCheck(path);
            // Checked again although a held copy matched when it was found: the
            // vault folder may have been written since, by a sync client or another program.
            if (!vault_.verify(entry, key_, path))
                throw PrivateVaultError(PrivateVaultError::Kind::verifyFailed, entry.originalName);
            if (::unlink(path.c_str()) != 0) throw SystemError(errno, path);
        }
    }

private:
    struct Locked {
        std::string path;
        size_t entry;
    };

    std::string recordedUnder(const std::string& label, const std::string& path) const {
        return label + "/" + path.substr(prefix_.size());
    }

    // Encrypts the file into a new blob and entry, unless an entry the vault
    // holds stands for it.
    void lockFile(const std::string& path) {
        auto in = platform::openOutsideFileAt(AT_FDCWD, path, platform::LinkPolicy::refuse);
        if (!in.ok()) throw SystemError(in.error, path);
        blocking(in.fd.get());
        const int64_t modified = platform::nanosecondsOf(in.st.st_mtim);
        const auto [recorded, reused] = placeOf(path, in, modified);
        if (reused) {
            locked_.push_back({path, *reused});
            return;
        }
        VaultEntry entry;
        entry.id = lowerUUID();
        if (::lseek(in.fd.get(), 0, SEEK_SET) != 0) throw SystemError(errno, path);
        entry.sizeBytes = writeBlob(entry.id, key_, in.fd.get(), in.size, path, vault_.blobPath(entry.id, ".tmp"),
                                    vault_.blobPath(entry.id, ".bin"));
        entry.originalName = platform::lastComponent(path);
        entry.relativePath = recorded;
        entry.modified = modified;
        entries_.push_back(entry);
        written_.push_back(vault_.blobPath(entry.id, ".bin"));
        held_.add(recorded, entries_.size() - 1);
        locked_.push_back({path, entries_.size() - 1});
    }

    // The path the file is recorded under, and the held entry that stands for
    // it if one does. The folder's name keeps files of different folders
    // apart; a path held by other content, or a file and a folder of the same
    // path, move this file to the next numbered name.
    std::pair<std::string, std::optional<size_t>>
    placeOf(const std::string& path, const platform::OpenedOutsideFile& in, int64_t modified) const {
        std::string recorded;
        std::optional<size_t> reused;
        for (int n = 1; !reused; ++n) {
            recorded = recordedUnder(n == 1 ? label_ : label_ + " " + std::to_string(n), path);
            if (held_.blocks(recorded)) continue;
            const std::vector<size_t> held = held_.at(recorded);
            if (held.empty()) break;
            for (const size_t index : held)
                if (!reused && holds(entries_[index], in, modified)) reused = index;
        }
        return {recorded, reused};
    }

    // A held entry stands for the file when it records the same size and time
    // and its blob decrypts to the file's bytes; a blob that cannot be read never does.
    bool holds(const VaultEntry& entry, const platform::OpenedOutsideFile& in, int64_t modified) const {
        if (entry.sizeBytes != in.size || entry.modified != modified || !detail::isVaultId(entry.id)) return false;
        try {
            return vault_.blobMatches(entry, key_, in.fd.get());
        } catch (const Error&) {
            return false;
        }
    }

    const PrivateVault& vault_;
    const std::string& root_;
    const std::string prefix_;
    const std::string label_; // the first component of every path the lock records
    VaultInfo info_;
    SecretBytes key_;
    std::vector<VaultEntry> entries_;
    HeldPaths held_;
    std::vector<Locked> locked_;
    std::vector<std::string> written_; // the blobs this lock wrote
};

VaultLockResult PrivateVault::lock(const std::string& folder, bool removePlaintext, const platform::CancelFlag& cancel,
                                   const Progress& progress) {
    // A key that dies with the process would leave removed originals unreadable.
    if (removePlaintext && !keys_->persistent()) throw PrivateVaultError(PrivateVaultError::Kind::keysForgotten);

    struct stat folderStat {};
    if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode))
        throw PrivateVaultError(PrivateVaultError::Kind::notAFolder);
    const std::string root = platform::standardize(folder);
    LockRun run(*this, root);
    VaultLockResult result;
    const std::vector<std::string> files = run.filesToLock(result);
    if (files.empty()) throw PrivateVaultError(PrivateVaultError::Kind::emptyFolder);

    const std::string blobs = platform::joinPath(directory_, "blobs");
    const std::vector<std::string> madeFolders = platform::makeFolders(blobs);
    const platform::FileLock held = hold();
    run.openVault();
    run.lockAll(files, cancel, progress);
    run.record(blobs, madeFolders);
    if (removePlaintext) run.removeOriginals();
    result.info = run.info();
    return result;
}

VaultUnlockResult PrivateVault::unlock(const std::string& destination, const Progress& progress) {
    if (!exists()) throw PrivateVaultError(PrivateVaultError::Kind::noVault);
    const platform::FileLock held = hold();
    const VaultInfo info = readInfo();
    const SecretBytes key = keyFor(info);
    const std::vector<VaultEntry> entries = readManifest(key);

    std::filesystem::create_directories(destination);
    const detail::RestoreTarget target(destination);
    VaultUnlockResult result;
    for (size_t i = 0; i < entries.size(); ++i) {
        const VaultEntry& entry = entries[i];
        const auto place = target.admit(result, entry.relativePath, detail::isVaultId(entry.id));
        if (!place) continue;
        const std::string blob = blobPath(entry.id, ".bin");
        const bool restored = target.put(result, entry.relativePath, *place, [&](int out) {
            platform::UniqueFd in(::open(blob.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
            if (!in.valid()) throw SystemError(errno, blob);
            // Written a slice at a time while it is still in the cache; the
            // temporary is renamed into place only once the whole blob is authentic.
            struct Temporary : VaultCrypto::UnverifiedSink {
                Temporary(int fd, const std::string& path) : out(fd), path(path) {}
                void take(std::span<const uint8_t> slice) override {
                    if (const int error = platform::writeAll(out, slice)) throw SystemError(error, path);
                }
                void discard() noexcept override { (void)::ftruncate(out, 0); }
                int out;
                const std::string& path;
            } temporary(out, destination);
            VaultCrypto::decryptSliced(entry.id, key, in.get(), temporary);
        });
        if (restored && progress) progress(int64_t(i + 1), int64_t(entries.size()));
    }
    // Blobs no entry names (an older list put back with its count) are told
    // of, never removed: their originals may be gone.
    std::set<std::string> named;
    for (const auto& entry : entries) named.insert(entry.id + ".bin");
    for (const auto& name : platform::folderNames(platform::joinPath(directory_, "blobs")))
        if (name.ends_with(".bin") && detail::isVaultId(std::string_view(name).substr(0, name.size() - 4)) &&
            !named.contains(name))
            ++result.unlisted;
    // What the list names is back; the files it lacks are still the vault's to account for.
    requireWholeList(info, entries);
    return result;
}

} // namespace orvel::library
