#include "iosbackup/session.h"

#include <algorithm>

#include "iosbackup/errors.h"
#include "iosbackup/plist_file.h"
#include "platform/text.h"

namespace orvel::iosbackup {

namespace {

ManifestIndex readManifest(const std::string& dbPath, const SecretBytes* manifestKey) {
    ManifestReader::Opened opened = ManifestReader::openDatabase(dbPath, manifestKey);
    ManifestIndex index = ManifestReader::query(opened.db());
    opened.close(); // also on a failed query, by the destructor
    return index;
}

bool validFileID(const std::string& id) {
    return id.size() == 40 &&
           std::all_of(id.begin(), id.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

} // namespace

BackupSession::BackupSession(BackupInfo info, ManifestIndex index, std::optional<ClassKeys> keys)
    : info_(std::move(info)), index_(std::move(index)), classKeys_(std::move(keys)) {
    // Sorted once: listings only filter this order.
    std::vector<std::pair<std::string, std::string>> keysForSort;
    keysForSort.reserve(index_.entries.size());
    for (const ManifestEntry& e : index_.entries)
        keysForSort.emplace_back(platform::Text::nfc(e.domain), platform::Text::nfc(e.relativePath));
    sorted_.resize(index_.entries.size());
    for (size_t i = 0; i < sorted_.size(); ++i) sorted_[i] = i;
    std::stable_sort(sorted_.begin(), sorted_.end(),
                     [&](size_t a, size_t b) { return keysForSort[a] < keysForSort[b]; });
}

std::shared_ptr<BackupSession> BackupSession::open(const BackupInfo& info, const SecretBytes* password) {
    if (info.format == BackupFormat::legacyMbdb) throw IOSBackupError::legacyFormat();
    if (info.format == BackupFormat::unknown) throw IOSBackupError::formatError("Manifest.db is missing.");
    const std::string dbPath = info.path + "/Manifest.db";
    if (!info.encrypted)
        return std::shared_ptr<BackupSession>(new BackupSession(info, readManifest(dbPath, nullptr), std::nullopt));

    if (!password) throw IOSBackupError::passwordRequired();
    PlistDict manifest = PlistFile::readDictionary(info.path + "/Manifest.plist");
    const auto* keybagBytes = plistData(manifest, "BackupKeyBag");
    const auto* manifestKeyBytes = plistData(manifest, "ManifestKey");
    if (!keybagBytes || !manifestKeyBytes)
        throw IOSBackupError::formatError("The backup is encrypted but its keybag or ManifestKey is missing.");
    ClassKeys classKeys = Keybag::parse(*keybagBytes).unlock(*password);
    auto split = splitManifestKey(*manifestKeyBytes);
    SecretBytes manifestKey = unwrapWithClass(classKeys, split.protectionClass, split.wrapped);
    ManifestIndex index = readManifest(dbPath, &manifestKey);
    manifestKey.wipe();
    return std::shared_ptr<BackupSession>(new BackupSession(info, std::move(index), std::move(classKeys)));
}

bool BackupSession::isLocked() const {
    std::lock_guard guard(lock_);
    return locked_ && info_.encrypted;
}

BackupSession::Page BackupSession::list(const Filter& filter, int64_t offset, int64_t limit) const {
    const std::optional<std::string> search =
        filter.search ? std::optional(platform::Text::lowercased(*filter.search)) : std::nullopt;
    std::vector<size_t> kept;
    for (size_t i : sorted_) {
        const ManifestEntry& e = index_.entries[i];
        if (filter.kind && e.flags != *filter.kind) continue;
        if (filter.domain && e.domain != *filter.domain) continue;
        if (filter.prefix && e.relativePath.rfind(*filter.prefix, 0) != 0) continue;
        if (filter.category && (!e.isFile() || !BackupCategories::matches(*filter.category, e.domain, e.relativePath)))
            continue;
        if (search && platform::Text::lowercased(e.relativePath).find(*search) == std::string::npos) continue;
        kept.push_back(i);
    }
    Page page;
    page.total = int64_t(kept.size());
    const int64_t start = std::clamp<int64_t>(offset, 0, page.total);
    const int64_t length = std::clamp<int64_t>(limit, 1, maxPageRows);
    for (int64_t i = start; i < page.total && i < start + length; ++i)
        page.rows.push_back(index_.entries[kept[size_t(i)]]);
    return page;
}

std::optional<ManifestEntry> BackupSession::entry(const std::string& domain, const std::string& relativePath) const {
    for (const ManifestEntry& e : index_.entries)
        if (e.domain == domain && e.relativePath == relativePath) return e;
    return std::nullopt;
}

std::vector<ManifestEntry> BackupSession::entries(BackupCategoryID category) const {
    std::vector<ManifestEntry> out;
    for (const ManifestEntry& e : index_.entries)
        if (e.isFile() && BackupCategories::matches(category, e.domain, e.relativePath)) out.push_back(e);
    return out;
}

ContentLocation BackupSession::location(const ManifestEntry& entry) const {
    if (!validFileID(entry.fileID)) throw IOSBackupError::formatError("File id is not valid.");
    return {info_.path, entry.fileID};
}

std::string BackupSession::contentURL(const ManifestEntry& entry) const {
    return location(entry).path();
}

FileContent BackupSession::open(const ManifestEntry& entry) const {
    if (!entry.isFile()) throw IOSBackupError::formatError("Only regular files have content.");
    const ContentLocation where = location(entry);
    if (!info_.encrypted) return FileContent::openPlain(where);
    if (!entry.wrappedKey) {
        if (entry.size == 0 && !FileContent::exists(where)) return FileContent::empty();
        throw IOSBackupError::formatError("A file key is missing; the backup may be damaged.");
    }
    // Only the one class key is copied out of the lock; the slow work runs without it.
    ClassKeys one;
    {
        std::lock_guard guard(lock_);
        if (!classKeys_ || locked_) throw IOSBackupError::passwordRequired();
        auto found = classKeys_->find(entry.protectionClass);
        if (found != classKeys_->end()) one.emplace(found->first, found->second.clone());
    }
    SecretBytes fileKey = unwrapWithClass(one, entry.protectionClass, *entry.wrappedKey);
    return FileContent::openEncrypted(where, std::move(fileKey), entry.size);
}

BackupSummary BackupSession::summary() const {
    return BackupCategories::summarize(index_, info_.encrypted);
}

void BackupSession::lockSession() {
    std::lock_guard guard(lock_);
    if (classKeys_) {
        for (auto& [protectionClass, key] : *classKeys_) key.wipe();
        classKeys_->clear();
    }
    locked_ = true;
}

} // namespace orvel::iosbackup
