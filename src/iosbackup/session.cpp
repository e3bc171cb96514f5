#include "iosbackup/session.h"

#include <algorithm>
#include <cstring>
#include <deque>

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
    // Sorted once: listings only filter this order. Keys are views; only a
    // path that normalisation changes gets a copy of its own.
    const ManifestTable& table = index_.entries;
    std::vector<std::string> domainKeys;
    domainKeys.reserve(table.domainCount());
    for (size_t d = 0; d < table.domainCount(); ++d) domainKeys.push_back(platform::Text::nfc(table.domainName(d)));
    std::deque<std::string> normalized;
    std::vector<std::string_view> pathKeys(table.size());
    std::vector<uint32_t> domainOf(table.size());
    for (size_t i = 0; i < table.size(); ++i) {
        const std::string_view path = table.relativePath(i);
        const bool ascii =
            std::all_of(path.begin(), path.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        std::string key = ascii ? std::string() : platform::Text::nfc(path);
        if (ascii || key == path) {
            pathKeys[i] = path;
        } else {
            normalized.push_back(std::move(key));
            pathKeys[i] = normalized.back();
        }
        domainOf[i] = uint32_t(table.domainID(i));
    }
    // Domains are few: each row compares their ranks, not their texts.
    std::vector<uint32_t> byKey(domainKeys.size());
    for (uint32_t d = 0; d < byKey.size(); ++d) byKey[d] = d;
    std::sort(byKey.begin(), byKey.end(), [&](uint32_t a, uint32_t b) { return domainKeys[a] < domainKeys[b]; });
    std::vector<uint32_t> rank(domainKeys.size());
    for (uint32_t r = 0; r < byKey.size(); ++r)
        rank[byKey[r]] = r > 0 && domainKeys[byKey[r]] == domainKeys[byKey[r - 1]] ? rank[byKey[r - 1]] : r;
    // Sorted by whole integers only: each row's rank, 16 bytes of its path
    // as two big-endian numbers (zero-padded: paths hold no zero byte) and
    // the row. Rows that tie on those bytes and run on past them are sorted
    // again on their next 16 bytes, so a shared prefix ("Library/Caches/…")
    // costs one reload per row and level, never a text comparison per pair.
    struct Key {
        uint64_t head[2];
        uint32_t rank;
        uint32_t row;
    };
    auto load = [&](Key& key, size_t from) {
        const std::string_view path = pathKeys[key.row];
        unsigned char bytes[16] = {};
        if (from < path.size()) std::memcpy(bytes, path.data() + from, std::min<size_t>(16, path.size() - from));
        uint64_t high, low;
        std::memcpy(&high, bytes, 8);
        std::memcpy(&low, bytes + 8, 8);
        key.head[0] = __builtin_bswap64(high);
        key.head[1] = __builtin_bswap64(low);
    };
    auto sameHead = [](const Key& a, const Key& b) {
        return a.rank == b.rank && a.head[0] == b.head[0] && a.head[1] == b.head[1];
    };
    auto before = [](const Key& a, const Key& b) {
        if (a.rank != b.rank) return a.rank < b.rank;
        if (a.head[0] != b.head[0]) return a.head[0] < b.head[0];
        return a.head[1] < b.head[1];
    };
    std::vector<Key> order(table.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i].rank = rank[domainOf[i]];
        order[i].row = uint32_t(i);
        load(order[i], 0);
    }
    std::stable_sort(order.begin(), order.end(), before);
    struct Run {
        size_t begin, end, from;
    };
    std::vector<Run> runs{{0, order.size(), 0}};
    while (!runs.empty()) {
        const Run run = runs.back();
        runs.pop_back();
        for (size_t i = run.begin; i < run.end;) {
            size_t j = i + 1;
            while (j < run.end && sameHead(order[i], order[j])) ++j;
            // A zero last byte means the paths ended: they are equal and stay in row order.
            if (j - i > 1 && (order[i].head[1] & 0xFF) != 0) {
                const size_t from = run.from + 16;
                bool differ = false;
                for (size_t k = i; k < j; ++k) {
                    load(order[k], from);
                    differ = differ || !sameHead(order[k], order[i]);
                }
                if (differ) std::stable_sort(order.begin() + ptrdiff_t(i), order.begin() + ptrdiff_t(j), before);
                runs.push_back({i, j, from});
            }
            i = j;
        }
    }
    sorted_.resize(order.size());
    for (size_t i = 0; i < order.size(); ++i) sorted_[i] = order[i].row;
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
    const ManifestTable& table = index_.entries;
    std::vector<size_t> kept;
    for (size_t i : sorted_) {
        const int64_t flags = table.flags(i);
        if (filter.kind && flags != *filter.kind) continue;
        const std::string_view domain = table.domain(i);
        if (filter.domain && domain != *filter.domain) continue;
        const std::string_view path = table.relativePath(i);
        if (filter.prefix && !path.starts_with(*filter.prefix)) continue;
        if (filter.category && (flags != FileFlag::file || !BackupCategories::matches(*filter.category, domain, path)))
            continue;
        if (search && platform::Text::lowercased(path).find(*search) == std::string::npos) continue;
        kept.push_back(i);
    }
    Page page;
    page.total = int64_t(kept.size());
    const int64_t start = std::clamp<int64_t>(offset, 0, page.total);
    const int64_t length = std::clamp<int64_t>(limit, 1, maxPageRows);
    for (int64_t i = start; i < page.total && i < start + length; ++i) page.rows.push_back(table[kept[size_t(i)]]);
    return page;
}

std::optional<ManifestEntry> BackupSession::entry(const std::string& domain, const std::string& relativePath) const {
    const ManifestTable& table = index_.entries;
    for (size_t i = 0; i < table.size(); ++i)
        if (table.domain(i) == domain && table.relativePath(i) == relativePath) return table[i];
    return std::nullopt;
}

std::vector<ManifestEntry> BackupSession::entries(BackupCategoryID category) const {
    const ManifestTable& table = index_.entries;
    std::vector<ManifestEntry> out;
    for (size_t i = 0; i < table.size(); ++i)
        if (table.isFile(i) && BackupCategories::matches(category, table.domain(i), table.relativePath(i)))
            out.push_back(table[i]);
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
