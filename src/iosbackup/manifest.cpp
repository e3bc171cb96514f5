/*
 * Opens the Manifest.db of an iOS backup and turns its Files table into an in-memory index that
 * packs each row into a few bytes. openDatabase works from a private copy when a plain database
 * has a -wal beside it, and otherwise reads the file in place, decrypting it if given a key; both
 * routes limit the connection before handing it on. query then scans the rows, has
 * MBFileMeta::decode read their records, counts rejected rows by reason and adds the rest to a
 * ManifestTable. The table's add and its readers must agree on the record layout byte for byte.
 */
#include "iosbackup/manifest.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "iosbackup/content_database.h"
#include "iosbackup/errors.h"
#include "iosbackup/file_content.h"
#include "iosbackup/outside_io.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/plist.h"
#include "platform/posix_error.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace orvel::iosbackup {

using platform::PlistArray;
using platform::PlistDict;
using platform::PlistNode;

namespace {
constexpr platform::EnumName<RejectReason> kRejectReasons[] = {{RejectReason::badID, "badID"},
                                                               {RejectReason::badDomain, "badDomain"},
                                                               {RejectReason::badPath, "badPath"},
                                                               {RejectReason::badFlags, "badFlags"},
                                                               {RejectReason::badRecord, "badRecord"}};
} // namespace

// The argument has no name because its value is not used: its type picks this overload.
std::span<const platform::EnumName<RejectReason>> enumNames(RejectReason) {
    return kRejectReasons;
}

int64_t ManifestIndex::rejectedTotal() const {
    int64_t total = 0;
    for (const auto& [reason, count] : rejected) total += count;
    return total;
}

// The size is tested first, so memcmp does not read past a shorter input. The zero byte that ends
// the header is compared too.
bool startsWithSQLiteHeader(const void* bytes, size_t size) {
    static const char header[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    return size >= 16 && std::memcmp(bytes, header, 16) == 0;
}

// Domain "HomeDomain" with path "Library/a" hashes "HomeDomain-Library/a"; with an empty path the
// dash stays, giving "HomeDomain-". query hashes the same three pieces itself, so the two must
// stay alike.
std::string fileID(const std::string& domain, const std::string& relativePath) {
    return sha1Hex(domain + "-" + relativePath);
}

namespace {

// Record layout: bits, flags, domain, path length, path, id (none when it is
// the hash, 20 bytes when 40 lower-case hex digits, else length and text),
// size, modified?, birth?, protection class, key?, link target?. Integers are
// zigzag varints; lengths plain varints.
enum RecordBits : uint8_t {
    // At most one of kHashID and kBinaryID is set. With neither, the id is stored as a length and
    // its text.
    kHashID = 1,
    kBinaryID = 2,
    kModified = 4,
    kBirth = 8,
    kKey = 16,
    kTarget = 32,
};
constexpr size_t kBlockBytes = 256 * 1024;
constexpr size_t kLargeBlockBytes = 4 * 1024 * 1024;
// Seven bits go in each byte, so nine bytes hold 63 bits and a full 64-bit value needs a tenth.
constexpr size_t kVarintBytes = 10;

// Writes the low seven bits first and sets the high bit on every byte but the last. 300 becomes
// 0xAC 0x02: its low seven bits are 0x2C, marked with 0x80, and 300 >> 7 is 2. The caller must
// have room for up to kVarintBytes.
uint8_t* putVarint(uint8_t* out, uint64_t value) {
    while (value >= 0x80) {
        *out++ = uint8_t(value | 0x80);
        value >>= 7;
    }
    *out++ = uint8_t(value);
    return out;
}

// Zigzag puts the sign in the lowest bit, so small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3. A plain cast would make -1 take ten bytes.
uint8_t* putSigned(uint8_t* out, int64_t value) {
    return putVarint(out, (uint64_t(value) << 1) ^ uint64_t(value >> 63));
}

uint8_t* putText(uint8_t* out, std::string_view text) {
    out = putVarint(out, text.size());
    if (!text.empty()) std::memcpy(out, text.data(), text.size()); // an empty view may have no data at all
    return out + text.size();
}

// Moves `in` past the number. Nothing checks for an end of data: the loop stops at the first byte
// without the high bit, so `in` must point at something putVarint wrote.
uint64_t getVarint(const uint8_t*& in) {
    uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
        const uint8_t byte = *in++;
        value |= uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return value;
    }
}

// Undoes putSigned: raw 3 gives 1 ^ -1, which is -2, and raw 2 gives 1 ^ 0, which is 1.
int64_t getSigned(const uint8_t*& in) {
    const uint64_t raw = getVarint(in);
    return int64_t(raw >> 1) ^ -int64_t(raw & 1);
}

// The view points into the record itself, so it lasts as long as the block that holds the record.
std::string_view getText(const uint8_t*& in) {
    const size_t length = getVarint(in);
    std::string_view text(reinterpret_cast<const char*>(in), length);
    in += length;
    return text;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Upper-case digits fail here on purpose: twenty bytes can't record the case, and reading them
// back gives lower case. Such an id is kept as text instead.
bool isLowerHexID(const std::string& id) {
    return id.size() == 40 && std::all_of(id.begin(), id.end(), [](char c) { return hexValue(c) >= 0; });
}

} // namespace

// The front part of a record, as far as the path. `domain` is a position in domains_, not text,
// and `path` points into the record. With kHashID there is no id, so `rest` already points at the
// size.
struct ManifestTable::Head {
    uint8_t bits = 0;
    int64_t flags = 0;
    size_t domain = 0;
    std::string_view path;
    const uint8_t* rest = nullptr; // the id
};

ManifestTable::ManifestTable(std::initializer_list<ManifestEntry> rows) {
    for (const ManifestEntry& entry : rows) push_back(entry);
}

// Rows are pointers into the other table's blocks, so they can't be copied as they are. Each row
// is unpacked and packed again into blocks of this table.
ManifestTable::ManifestTable(const ManifestTable& other) {
    for (ManifestEntry entry : other) push_back(entry);
}

// The argument is already a copy or a moved table, so swapping is enough. Rows stay valid because
// the bytes of a block don't move when the lists that own them are swapped; all the members must
// change hands together.
ManifestTable& ManifestTable::operator=(ManifestTable other) noexcept {
    rows_.swap(other.rows_);
    blocks_.swap(other.blocks_);
    std::swap(free_, other.free_);
    std::swap(freeBytes_, other.freeBytes_);
    std::swap(sharedBytes_, other.sharedBytes_);
    domains_.swap(other.domains_);
    domainIDs_.swap(other.domainIDs_);
    return *this;
}

// Hands out room without taking it: free_ moves in commit, so no other reserve may come between
// the two calls. Starting a new shared block leaves the rest of the old one unused. A request of
// up to a quarter of kBlockBytes fits in any new shared block.
uint8_t* ManifestTable::reserve(size_t bytes) {
    if (bytes <= freeBytes_) return free_;
    if (bytes > kBlockBytes / 4) { // a large record gets a block of its own; the shared one carries on
        blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(bytes));
        return blocks_.back().get();
    }
    // Shared blocks grow with the table, up to 4 MiB: fewer, larger blocks for a
    // table of millions of rows, little room left over in a small one.
    const size_t size = std::clamp(sharedBytes_ / 2, kBlockBytes, kLargeBlockBytes);
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(size));
    // Blocks with a single record aren't counted here, so they don't speed up the growth. The
    // first three shared blocks are 256 KiB each; with 768 KiB reached, the fourth is 384 KiB.
    sharedBytes_ += size;
    free_ = blocks_.back().get();
    freeBytes_ = size;
    return free_;
}

// A start other than free_ means the record has a block of its own, and the shared block must not
// be charged for it.
void ManifestTable::commit(const uint8_t* start, size_t used) {
    if (start != free_) return;
    free_ += used;
    freeBytes_ -= used;
}

std::string_view ManifestTable::keep(std::string_view text) {
    if (text.empty()) return {}; // nothing to copy, and a fresh table has no block yet
    uint8_t* start = reserve(text.size());
    std::memcpy(start, text.data(), text.size());
    commit(start, text.size());
    return {reinterpret_cast<const char*>(start), text.size()};
}

// Works out whether the id is the hash, at the cost of one SHA-1. query already knows the answer
// and calls add directly.
void ManifestTable::push_back(const ManifestEntry& entry) {
    add(entry, entry.fileID == fileID(entry.domain, entry.relativePath));
}

// `idIsHash` must be true only if the id equals fileID(domain, relativePath): the id is then not
// stored at all, and reading the row computes it afresh.
void ManifestTable::add(const ManifestEntry& entry, bool idIsHash) {
    auto known = domainIDs_.find(entry.domain);
    if (known == domainIDs_.end()) {
        // Each distinct domain is stored once and rows carry its number. The map and the list get
        // the copy in the block, not entry.domain, whose text query overwrites for the next row.
        // This must come before the reserve below, since keep itself reserves and commits.
        const std::string_view kept = keep(entry.domain);
        known = domainIDs_.emplace(kept, uint32_t(domains_.size())).first;
        domains_.push_back(kept);
    }
    uint8_t bits = 0;
    if (idIsHash)
        bits |= kHashID;
    else if (isLowerHexID(entry.fileID))
        bits |= kBinaryID;
    if (entry.modified) bits |= kModified;
    if (entry.birth) bits |= kBirth;
    if (entry.wrappedKey) bits |= kKey;
    if (entry.symlinkTarget) bits |= kTarget;

    // Ten varints can occur, yet 80 bytes cover them: the five signed ones take at most 10 each
    // and the 32-bit domain number at most 5, which leaves 25 for the four lengths, or 6 bytes
    // each, enough for lengths below 2^42. The 1 is for the bits byte.
    const size_t upper = 1 + 8 * kVarintBytes + entry.relativePath.size() + entry.fileID.size() +
                         (entry.wrappedKey ? entry.wrappedKey->size() : 0) +
                         (entry.symlinkTarget ? entry.symlinkTarget->size() : 0);
    uint8_t* const start = reserve(upper);
    uint8_t* out = start;
    *out++ = bits;
    out = putSigned(out, entry.flags);
    out = putVarint(out, known->second);
    out = putText(out, entry.relativePath);
    if (bits & kBinaryID) {
        for (size_t i = 0; i < 40; i += 2)
            *out++ = uint8_t(hexValue(entry.fileID[i]) << 4 | hexValue(entry.fileID[i + 1]));
    } else if (!(bits & kHashID)) {
        out = putText(out, entry.fileID);
    }
    out = putSigned(out, entry.size);
    if (entry.modified) out = putSigned(out, *entry.modified);
    if (entry.birth) out = putSigned(out, *entry.birth);
    out = putSigned(out, entry.protectionClass);
    if (entry.wrappedKey)
        out = putText(
            out, std::string_view(reinterpret_cast<const char*>(entry.wrappedKey->data()), entry.wrappedKey->size()));
    if (entry.symlinkTarget) out = putText(out, *entry.symlinkTarget);
    // Gives back what the upper bound asked for beyond the bytes written.
    commit(start, size_t(out - start));
    rows_.push_back(start);
}

// Decodes as far as the path, which is all that domainID, relativePath and flags need. `row` is
// not checked against the number of rows.
ManifestTable::Head ManifestTable::head(size_t row) const {
    const uint8_t* in = rows_[row];
    Head h;
    h.bits = *in++;
    h.flags = getSigned(in);
    h.domain = size_t(getVarint(in));
    h.path = getText(in);
    h.rest = in;
    return h;
}

size_t ManifestTable::domainID(size_t row) const {
    return head(row).domain;
}

std::string_view ManifestTable::relativePath(size_t row) const {
    return head(row).path;
}

int64_t ManifestTable::flags(size_t row) const {
    return head(row).flags;
}

namespace {
// Steps over the id that starts at `in`.
const uint8_t* skipID(uint8_t bits, const uint8_t* in) {
    if (bits & kHashID) return in;
    if (bits & kBinaryID) return in + 20;
    // Called for its effect on `in`, the local copy of the pointer; the text is dropped.
    getText(in);
    return in;
}
} // namespace

// The size comes right after the id, so this reads a row's size without computing a hash or
// copying any text.
int64_t ManifestTable::fileSize(size_t row) const {
    const Head h = head(row);
    const uint8_t* in = skipID(h.bits, h.rest);
    return getSigned(in);
}

// Builds an entry with texts of its own by reading the fields in the order add wrote them. An
// optional field that is present must be read even if unwanted, as the next one starts where it
// ends.
ManifestEntry ManifestTable::operator[](size_t row) const {
    const Head h = head(row);
    ManifestEntry entry;
    entry.domain = domains_[h.domain];
    entry.relativePath = h.path;
    entry.flags = h.flags;
    const uint8_t* in = h.rest;
    if (h.bits & kHashID) {
        // Costs a SHA-1 for each such row read, in exchange for storing no id bytes.
        entry.fileID = fileID(entry.domain, entry.relativePath);
    } else if (h.bits & kBinaryID) {
        entry.fileID = platform::lowerHex(in, 20);
        in += 20;
    } else {
        entry.fileID = getText(in);
    }
    entry.size = getSigned(in);
    if (h.bits & kModified) entry.modified = getSigned(in);
    if (h.bits & kBirth) entry.birth = getSigned(in);
    entry.protectionClass = getSigned(in);
    if (h.bits & kKey) {
        const std::string_view key = getText(in);
        entry.wrappedKey = Bytes(key.begin(), key.end());
    }
    if (h.bits & kTarget) entry.symlinkTarget = std::string(getText(in));
    return entry;
}

namespace {

[[noreturn]] void formatError(const std::string& sentence) {
    throw IOSBackupError::formatError(sentence);
}

// Reads an archive straight from the list's bytes, without building its tree:
// a UID names an element of $objects.
class Archive {
public:
    // The plist is held by reference and must outlive the archive. The element count is taken
    // once, for the range check in element.
    Archive(const platform::BinaryPlistView& plist, uint64_t objects)
        : plist_(plist), objects_(objects), count_(plist.arrayCount(objects)) {}
    // The object a value stands for, following UIDs; none stays none.
    std::optional<uint64_t> resolve(std::optional<uint64_t> value) const {
        if (!value) return std::nullopt;
        // A value that is no UID comes back as it is, because follow does nothing without a UID.
        return follow(plist_.uidAt(*value), *value, 0);
    }
    // The same for a UID given as such (the first step of the chain).
    uint64_t resolveUid(int64_t uid) const { return follow(uid, 0, 0); }
    // The element a UID names.
    uint64_t element(int64_t uid) const {
        if (uid < 0 || uint64_t(uid) >= count_) formatError("Archived object reference is out of range.");
        return plist_.arrayElement(objects_, uint64_t(uid));
    }
    std::optional<uint64_t> field(uint64_t dict, std::string_view key) const {
        return resolve(plist_.dictValue(dict, key));
    }

private:
    // From `value`, which is the UID `uid` when it has one; at most 64 steps.
    uint64_t follow(std::optional<int64_t> uid, uint64_t value, int steps) const {
        for (int i = steps; uid; ++i) {
            // An element that refers to itself, or two that refer to each other, would otherwise
            // keep this going for ever. 64 lookups are allowed; a UID still left after them is an
            // error.
            if (i == 64) formatError("Archived object references loop.");
            value = element(*uid);
            uid = plist_.uidAt(value);
        }
        return value;
    }

    const platform::BinaryPlistView& plist_;
    uint64_t objects_;
    uint64_t count_;
};

// An integer, or a finite real truncated toward zero; reals beyond the
// 64-bit range read as nothing.
std::optional<int64_t> wholeNumber(const platform::BinaryPlistView& plist, std::optional<uint64_t> value) {
    if (!value) return std::nullopt;
    if (auto i = plist.integerAt(*value)) return i;
    if (auto r = plist.realAt(*value)) {
        // The bound lies a little below 2^63, about 9.223e18, so the cast below can't overflow,
        // which would be undefined.
        if (!std::isfinite(*r) || *r >= 9.2e18 || *r <= -9.2e18) return std::nullopt;
        return static_cast<int64_t>(std::trunc(*r));
    }
    return std::nullopt;
}

std::optional<int64_t> floorSeconds(double seconds) {
    // Rounds down, unlike wholeNumber: -0.5 becomes -1 here and 0 there, so times before 1970 fall
    // in the right second.
    if (!std::isfinite(seconds) || seconds >= 9.2e18 || seconds <= -9.2e18) return std::nullopt;
    return static_cast<int64_t>(std::floor(seconds));
}

std::optional<int64_t> timestamp(const platform::BinaryPlistView& plist, std::optional<uint64_t> value) {
    if (!value) return std::nullopt;
    // A plist date counts from 2001 and is shifted to the 1970 epoch; a plain integer or real is
    // taken as it stands. Anything else gives no time.
    if (auto date = plist.dateAt(*value)) return floorSeconds(date->secondsSince2001 + platform::kPlistEpochOffset);
    if (auto i = plist.integerAt(*value)) return i;
    if (auto r = plist.realAt(*value)) return floorSeconds(*r);
    return std::nullopt;
}

// The record's fields, read from its archive.
MBFileMeta readRecord(const platform::BinaryPlistView& plist) {
    static constexpr std::string_view topNames[] = {"$objects", "$top"};
    std::optional<uint64_t> topEntries[std::size(topNames)];
    plist.dictValues(plist.topObject(), topNames, topEntries);
    const auto& [objects, topDict] = topEntries;
    // kindOf is compared with the type codes of the binary plist format: 0xA is an array, 0xC a
    // set and 0xD a dictionary.
    if (!objects || (plist.kindOf(*objects) != 0xA && plist.kindOf(*objects) != 0xC))
        formatError("File record has no archived objects.");
    const Archive archive(plist, *objects);

    std::optional<uint64_t> named;
    if (topDict && plist.kindOf(*topDict) == 0xD) named = plist.dictValue(*topDict, "root");
    // Without a root in $top, element 1 of $objects is taken, since element 0 of a keyed archive
    // is the $null entry. Either branch yields a value, so the dereference below always has one.
    const std::optional<uint64_t> root = named ? archive.resolve(named) : archive.resolveUid(1);
    if (plist.kindOf(*root) != 0xD) formatError("File record root is not a dictionary.");

    // The fields, found in one pass over the root's entries.
    static constexpr std::string_view names[] = {"Size",         "EncryptionKey", "Target",         "Mode",
                                                 "LastModified", "Birth",         "ProtectionClass"};
    std::optional<uint64_t> entries[std::size(names)];
    plist.dictValues(*root, names, entries);
    // Positions in `names`, so the two lists must keep the same order. Inside this function they
    // hide the RecordBits of the same names: kKey is 1 here and 16 there.
    enum { kSize, kKey, kTarget, kMode, kModified, kBirth, kProtection };

    MBFileMeta meta;
    if (const auto sizeValue = archive.resolve(entries[kSize])) {
        // Reals are checked before truncation, which would turn -0.5 into 0 and let it pass. Huge
        // reals must be refused here too, because wholeNumber reads them as nothing and the size
        // would look merely absent. 1099511627776.5 still passes and becomes exactly 2^40, the
        // largest size allowed.
        if (const auto r = plist.realAt(*sizeValue); r && std::isfinite(*r) && (*r < 0 || *r >= 1099511627777.0))
            formatError("File record size is out of range.");
        if (auto whole = wholeNumber(plist, sizeValue)) {
            if (*whole < 0 || *whole > 1'099'511'627'776) formatError("File record size is out of range.");
            meta.size = *whole;
        }
    }

    int64_t keyClass = 0;
    const auto keyValue = archive.resolve(entries[kKey]);
    std::optional<std::string_view> keyBytes = keyValue ? plist.dataAt(*keyValue) : std::nullopt;
    // The key can be a data value itself or a dictionary that holds the data under NS.data.
    if (keyValue && !keyBytes && plist.kindOf(*keyValue) == 0xD)
        if (const auto inner = archive.field(*keyValue, "NS.data")) keyBytes = plist.dataAt(*inner);
    // Four bytes of class, lowest byte first, come before the key: 03 00 00 00 followed by the key
    // gives class 3. With fewer than five bytes there is no key, and the class stays 0.
    if (keyBytes && keyBytes->size() >= 5) {
        const auto* k = reinterpret_cast<const uint8_t*>(keyBytes->data());
        uint32_t raw = uint32_t(k[0]) | (uint32_t(k[1]) << 8) | (uint32_t(k[2]) << 16) | (uint32_t(k[3]) << 24);
        keyClass = static_cast<int32_t>(raw);
        meta.wrappedKey = Bytes(k + 4, k + keyBytes->size());
    }

    if (const auto target = archive.resolve(entries[kTarget]))
        if (auto text = plist.stringAt(*target)) meta.symlinkTarget = platform::Text::truncateGraphemes(*text, 4096);
    meta.mode = wholeNumber(plist, archive.resolve(entries[kMode])).value_or(0);
    meta.modified = timestamp(plist, archive.resolve(entries[kModified]));
    meta.birth = timestamp(plist, archive.resolve(entries[kBirth]));
    const auto protection = archive.resolve(entries[kProtection]);
    // A numeric ProtectionClass wins over the class found with the key. If it is a number that
    // wholeNumber can't represent, the result is 0, not the key's class.
    if (protection && (plist.integerAt(*protection) || plist.realAt(*protection)))
        meta.protectionClass = wholeNumber(plist, protection).value_or(0);
    else
        meta.protectionClass = keyClass;
    return meta;
}

} // namespace

// Every row's record is decoded when a backup opens (the summary needs each
// file's size, and a file whose record does not decode is rejected): only the
// objects on the way to the fields below are read, each checked as it is.
MBFileMeta MBFileMeta::decode(const uint8_t* data, size_t size) {
    if (size > maxBytes) formatError("File record is too large.");
    platform::BinaryPlistView plist;
    try {
        plist.reset(std::string_view(reinterpret_cast<const char*>(data), size));
        return readRecord(plist);
    } catch (const platform::PlistError& error) {
        // Plist errors become the kind of error query catches, so a malformed record affects its
        // own row and doesn't end the scan.
        formatError(error.what());
    }
}

namespace {

// The manifest's few statements share the one counter: the Files scan is all its work.
int progressGuard(void* counter) {
    // SQLite calls this every kWorkCheckSteps steps of its virtual machine, and a nonzero result
    // interrupts the running statement. The count isn't reset between statements, so the budget
    // covers the whole connection. In query an interrupted step is neither a row nor the end, and
    // ends the scan with an error.
    auto* calls = static_cast<int64_t*>(counter);
    return ++*calls > kWorkBudget ? 1 : 0;
}

void budgetFunction(sqlite3_context* context, int, sqlite3_value**) {
    sqlite3_result_null(context);
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace

bool hardenUntrustedDatabase(sqlite3* db, bool allowViews) {
    bool ok = true;
    const int off[] = {SQLITE_DBCONFIG_TRUSTED_SCHEMA, SQLITE_DBCONFIG_ENABLE_TRIGGER,
                       SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION};
    // The call stands to the left of `&& ok`, here and below, so one failure doesn't keep the
    // remaining settings from being applied.
    for (int option : off) ok = sqlite3_db_config(db, option, 0, nullptr) == SQLITE_OK && ok;
    ok = sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, allowViews ? 1 : 0, nullptr) == SQLITE_OK && ok;
    ok = sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr) == SQLITE_OK && ok;
    ok = sqlite3_enable_load_extension(db, 0) == SQLITE_OK && ok;
    // The counter must live as long as the connection: a direct-only function
    // that nothing calls owns it, and SQLite frees it when the connection closes.
    auto* counter = static_cast<int64_t*>(sqlite3_malloc64(sizeof(int64_t)));
    if (!counter) return false;
    *counter = 0;
    // From here on SQLite owns the counter. It runs sqlite3_free even when this registration
    // fails, so freeing it again on the error path would be a double free.
    if (sqlite3_create_function_v2(db, "orvel_work_budget", 0, SQLITE_UTF8 | SQLITE_DIRECTONLY, counter, budgetFunction,
                                   nullptr, nullptr, sqlite3_free) != SQLITE_OK)
        return false;
    sqlite3_progress_handler(db, kWorkCheckSteps, progressGuard, counter);
    ok = exec(db, "PRAGMA cell_size_check=ON") && ok;
    // With no memory mapping, a failed read comes back as an SQLite error and not as a signal to
    // the process.
    ok = exec(db, "PRAGMA mmap_size=0") && ok;
    *counter = 0;
    return ok;
}

DatabaseBytes DatabaseBytes::allocate(size_t size) {
    DatabaseBytes bytes;
    // sqlite3_malloc64 returns null for 0 bytes, which would look like a failed allocation. `size`
    // is set even when the allocation fails, so callers must test `data`.
    bytes.data.reset(static_cast<uint8_t*>(sqlite3_malloc64(std::max<uint64_t>(size, 1))));
    bytes.size = size;
    constexpr uintptr_t kHuge = 2 * 1024 * 1024;
    if (bytes.data && size >= 2 * kHuge) {
        // Rounds inward to whole 2 MiB pages. With the buffer at 0x100010 and a size of 0x500000,
        // start is 0x200000 and end is 0x600000, so two huge pages are advised. From 4 MiB up at
        // least one whole page always fits.
        const auto start = (reinterpret_cast<uintptr_t>(bytes.data.get()) + kHuge - 1) & ~(kHuge - 1);
        const auto end = (reinterpret_cast<uintptr_t>(bytes.data.get()) + size) & ~(kHuge - 1);
        if (end > start) ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE); // advice only
    }
    return bytes;
}

namespace ManifestReader {

void Opened::close() {
    // The connection closes before the cleanup, which may delete the files it has open. Statements
    // must be finalized by then, as sqlite3_close refuses to close a connection that still has
    // some. Both members are cleared, so a second call does nothing.
    if (db_) {
        sqlite3_close(db_);
        db_ = nullptr;
    }
    if (cleanup_) {
        auto cleanup = std::move(cleanup_);
        cleanup_ = nullptr;
        cleanup();
    }
}

DatabaseBytes readWhole(const std::string& path) {
    auto file = detail::openOutside(detail::topFileTarget(path), false);
    if (file.size <= 0 || file.size > maxDatabaseBytes) formatError("Manifest.db is empty or too large.");
    DatabaseBytes bytes = DatabaseBytes::allocate(size_t(file.size));
    if (!bytes.data) throw IOSBackupError::io("Out of memory reading Manifest.db.");
    // The size becomes what readAt reports, which may differ from the one seen at opening.
    bytes.size = detail::readAt(file.fd.get(), bytes.data.get(), size_t(file.size), 0, path);
    return bytes;
}

namespace {

sqlite3* openFromCopy(const std::string& dbPath, const DatabaseBytes& bytes) {
    const std::string folder = detail::temporaryRoot() + "/orvel-manifest-" + platform::newUUID();
    if (::mkdir(folder.c_str(), 0700) != 0) throw platform::SystemError(errno, folder);
    // Swallows its own errors, so a failed removal doesn't replace the error being reported.
    auto removeFolder = [folder] {
        try {
            platform::removeTree(folder);
        } catch (...) {}
    };
    // SQLite finds the log by name, as the database's path plus "-wal", so both copies must keep
    // this pairing.
    const std::string copy = folder + "/Manifest.db";
    sqlite3* db = nullptr;
    try {
        detail::writeNewPrivateFile(copy, bytes.data.get(), bytes.size);
        DatabaseBytes wal = readWhole(dbPath + "-wal");
        detail::writeNewPrivateFile(copy + "-wal", wal.data.get(), wal.size);
    } catch (...) {
        removeFolder();
        throw;
    }
    // Opened for writing because SQLite may need to recover the log and create its shared-memory
    // file beside the copy. query_only, set below, then stops statements from changing the data.
    int rc =
        sqlite3_open_v2(copy.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX, nullptr);
    // SQLite can hand back a connection even when opening fails, so it is closed whenever there is
    // one.
    if (rc != SQLITE_OK || !db || !hardenUntrustedDatabase(db) || !exec(db, "PRAGMA query_only=ON")) {
        if (db) sqlite3_close(db);
        removeFolder();
        formatError("Manifest.db could not be opened.");
    }
    return db;
}

} // namespace

Opened openDatabase(const std::string& dbPath, const SecretBytes* manifestKey) {
    // The -wal can hold pages that aren't in the main file yet, so the main file alone could give
    // an older state. The log is looked for only when there is no key.
    if (!manifestKey && platform::lexists(dbPath + "-wal")) {
        sqlite3* db = openFromCopy(dbPath, readWhole(dbPath));
        // openFromCopy returns just the connection, so the folder to remove is found from the path
        // SQLite has for it.
        std::string folder = platform::parentPath(sqlite3_db_filename(db, "main"));
        return Opened(db, [folder] {
            try {
                platform::removeTree(folder);
            } catch (...) {}
        });
    }
    // Read where it lies, page by page as SQLite asks (decrypted block by
    // block): the index built from it is all that stays in memory.
    FileContent content = FileContent::openTopFile(dbPath);
    if (content.size() <= 0 || content.size() > maxDatabaseBytes) formatError("Manifest.db is empty or too large.");
    if (manifestKey) {
        // The ciphertext must be whole 16-byte blocks with at least one of them, since the last
        // block carries the padding checked below.
        if (content.size() < 16 || content.size() % 16 != 0)
            formatError("Manifest.db is not a whole number of AES blocks.");
        // The content gets a clone, so the caller's key stays its own.
        content = FileContent::decrypting(std::move(content), manifestKey->clone());
        if (!content.paddingIntact()) formatError("Manifest.db did not decrypt (bad padding).");
    }
    const Bytes head = content.read(0, 16);
    // Also catches a wrong key that passed the padding test: a last byte of 1 is valid padding,
    // which random bytes hit about once in 256 tries.
    if (!startsWithSQLiteHeader(head.data(), head.size()))
        formatError(manifestKey ? "Manifest.db did not decrypt to a database."
                                : "Manifest.db is not a SQLite database.");
    sqlite3* db = openContentDatabase(std::move(content), true);
    if (!db) formatError("Manifest.db could not be opened.");
    if (!hardenUntrustedDatabase(db)) {
        sqlite3_close(db);
        formatError("Manifest.db could not be opened.");
    }
    return Opened(db, nullptr);
}

namespace {

struct Statement {
    sqlite3_stmt* stmt = nullptr;
    // Finalizes on every way out, exceptions included, so the connection can be closed afterwards.
    // A null stmt, left by a failed prepare, does no harm.
    ~Statement() { sqlite3_finalize(stmt); }
};

// Text up to its first zero byte, ill-formed UTF-8 repaired, into `out`
// (its room reused: a manifest has millions of rows).
void valueText(sqlite3_value* value, std::string& out) {
    // The text is fetched before its length because fetching may convert it to UTF-8, and the
    // length must be that of the result.
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    std::string_view view(text ? text : "", text ? size_t(sqlite3_value_bytes(value)) : 0);
    // "ab\0cd" becomes "ab". With no zero byte, find returns npos and the whole text stays.
    view = view.substr(0, view.find('\0'));
    if (platform::Text::isValidUtf8(view))
        out.assign(view);
    else
        out = platform::Text::sanitizeUtf8(view);
}

bool longerThan(const std::string& text, size_t characters) {
    // A character is at least one byte, so short texts need no counting.
    return text.size() > characters && platform::Text::graphemeCount(text) > characters;
}

// An id of forty hex digits of either case as its 20 bytes, by table (every
// row's id is read): false when it is no such id. `upper` tells whether any
// digit was upper case.
bool readHexID(const unsigned char* text, std::array<uint8_t, 20>& bytes, bool& upper) {
    // The marks lie above the four value bits, so one table lookup gives both a digit's value and
    // its kind.
    enum : uint8_t { kUpper = 0x40, kBad = 0x80 };
    static constexpr auto table = [] {
        std::array<uint8_t, 256> value{};
        for (int c = 0; c < 256; ++c)
            value[size_t(c)] = c >= '0' && c <= '9'   ? uint8_t(c - '0')
                               : c >= 'a' && c <= 'f' ? uint8_t(c - 'a' + 10)
                               : c >= 'A' && c <= 'F' ? uint8_t(c - 'A' + 10) | kUpper
                                                      : kBad;
        return value;
    }();
    uint8_t flags = 0;
    for (size_t i = 0; i < 20; ++i) {
        // Shifting left by four pushes the marks of the high digit out of the byte, and the mask
        // drops those of the low one: "Af" looks up 0x4A and 0x0F and gives 0xAF. The marks gather
        // in `flags`, so a bad digit is noticed after the loop, and `bytes` is meaningless when
        // the result is false. The caller must supply 40 readable characters.
        const uint8_t high = table[text[2 * i]], low = table[text[2 * i + 1]];
        flags |= high | low;
        bytes[i] = uint8_t(high << 4 | (low & 15));
    }
    upper = flags & kUpper;
    return !(flags & kBad);
}

} // namespace

ManifestIndex query(sqlite3* db) {
    {
        Statement type;
        if (sqlite3_prepare_v2(db, "SELECT type FROM sqlite_master WHERE name = ?1 COLLATE NOCASE", -1, &type.stmt,
                               nullptr) != SQLITE_OK)
            formatError("Manifest.db could not be read.");
        sqlite3_bind_text(type.stmt, 1, "Files", -1, SQLITE_STATIC);
        int rc = sqlite3_step(type.stmt);
        if (rc == SQLITE_DONE) formatError("Manifest.db has no Files table.");
        if (rc != SQLITE_ROW) formatError("Manifest.db is damaged.");
        const auto* kind = reinterpret_cast<const char*>(sqlite3_column_text(type.stmt, 0));
        // A view called Files is turned away here, as its type is "view".
        if (!kind || std::strcmp(kind, "table") != 0) formatError("Manifest.db has no Files table.");
    }
    std::vector<std::string> columns;
    {
        Statement info;
        if (sqlite3_prepare_v2(db, "PRAGMA table_info(Files)", -1, &info.stmt, nullptr) != SQLITE_OK)
            formatError("Manifest.db could not be read.");
        int rc;
        while ((rc = sqlite3_step(info.stmt)) == SQLITE_ROW)
            if (sqlite3_column_type(info.stmt, 1) == SQLITE_TEXT)
                valueText(sqlite3_column_value(info.stmt, 1), columns.emplace_back());
        if (rc != SQLITE_DONE) formatError("Manifest.db is damaged.");
    }
    if (columns.empty()) formatError("Manifest.db has no Files table.");
    // The names are compared exactly, although SQLite itself ignores their case: a column called
    // "FileID" doesn't count as fileID.
    for (const char* name : {"fileID", "domain", "relativePath", "flags", "file"})
        if (std::find(columns.begin(), columns.end(), name) == columns.end())
            formatError(std::string("Manifest.db Files table has no ") + name + " column.");

    Statement select;
    // The order of the columns here fixes the meaning of v[0] to v[4] below.
    if (sqlite3_prepare_v2(db, "SELECT fileID, domain, relativePath, flags, file FROM Files", -1, &select.stmt,
                           nullptr) != SQLITE_OK)
        formatError("Manifest.db could not be read.");
    ManifestIndex index;
    int64_t rows = 0;
    ManifestEntry entry; // one for every row: its texts keep their room
    for (;;) {
        int rc = sqlite3_step(select.stmt);
        if (rc == SQLITE_DONE) break;
        if (rc != SQLITE_ROW) formatError("Manifest.db is damaged.");
        // Rejected rows count as well. One row over the limit fails the whole index; the list is
        // not cut short.
        if (++rows > maxRows) formatError("Manifest.db lists more files than Orvel can index.");
        // Each column's value once: the value calls skip the statement's per-call checks, and the
        // connection is this thread's alone.
        sqlite3_value* v[5];
        for (int c = 0; c < 5; ++c) v[c] = sqlite3_column_value(select.stmt, c);
        std::string& domain = entry.domain;
        std::string& path = entry.relativePath;
        // A row is counted once, under the first check it fails: with both a bad id and bad flags
        // it counts as badID. A reason seen for the first time starts from zero.
        auto reject = [&](RejectReason reason) { ++index.rejected[reason]; };

        if (sqlite3_value_type(v[0]) != SQLITE_TEXT) {
            reject(RejectReason::badID);
            continue;
        }
        const auto* idText = sqlite3_value_text(v[0]);
        const int idBytes = sqlite3_value_bytes(v[0]);
        std::array<uint8_t, 20> id;
        bool upperID = false;
        // The length must be tested first, because readHexID reads 40 characters without being
        // told how many there are.
        if (idBytes != 40 || !readHexID(idText, id, upperID)) {
            reject(RejectReason::badID);
            continue;
        }

        if (sqlite3_value_type(v[1]) != SQLITE_TEXT) {
            reject(RejectReason::badDomain);
            continue;
        }
        valueText(v[1], domain);
        if (domain.empty() || longerThan(domain, 512)) {
            reject(RejectReason::badDomain);
            continue;
        }

        const int pathType = sqlite3_value_type(v[2]);
        if (pathType != SQLITE_NULL && pathType != SQLITE_TEXT) {
            reject(RejectReason::badPath);
            continue;
        }
        // A NULL path and an empty one become the same entry, and both hash as the domain and a
        // dash.
        if (pathType == SQLITE_NULL)
            path.clear();
        else
            valueText(v[2], path);
        if (longerThan(path, 4096)) {
            reject(RejectReason::badPath);
            continue;
        }

        if (sqlite3_value_type(v[3]) != SQLITE_INTEGER) {
            reject(RejectReason::badFlags);
            continue;
        }
        const int64_t flags = sqlite3_value_int64(v[3]);
        // Exactly one of these values must stand alone; a combination such as 3 is rejected.
        if (flags != 1 && flags != 2 && flags != 4) {
            reject(RejectReason::badFlags);
            continue;
        }

        std::optional<MBFileMeta> meta;
        if (sqlite3_value_type(v[4]) == SQLITE_BLOB && sqlite3_value_bytes(v[4]) > 0) {
            const auto* blob = static_cast<const uint8_t*>(sqlite3_value_blob(v[4]));
            // A record that doesn't decode leaves `meta` empty. That rejects the row if it is a
            // file; any other row is still listed, with size 0 and no dates, key or link target.
            try {
                meta = MBFileMeta::decode(blob, size_t(sqlite3_value_bytes(v[4])));
            } catch (const IOSBackupError&) {}
        }
        if (flags == FileFlag::file && !meta) {
            reject(RejectReason::badRecord);
            continue;
        }

        entry.fileID.assign(reinterpret_cast<const char*>(idText), 40);
        // Lower case makes the id match the output of the table, and lets add store it as 20 bytes
        // if it isn't the hash.
        if (upperID)
            for (char& c : entry.fileID)
                if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
        entry.flags = flags;
        entry.size = 0;
        // The entry still holds the previous accepted row's values, so every field that add reads
        // must be set or cleared before it is called. A new field needs a reset here too.
        entry.modified = entry.birth = std::nullopt;
        entry.protectionClass = 0;
        entry.wrappedKey.reset();
        entry.symlinkTarget.reset();
        if (meta) {
            // A size recorded for anything but a file is dropped, so it can't add to a total.
            entry.size = flags == FileFlag::file ? meta->size : 0;
            entry.modified = meta->modified;
            entry.birth = meta->birth;
            entry.protectionClass = meta->protectionClass;
            // A key of any other length is left out and the row stays. The protection class, which
            // may have come from that same key value, is kept.
            if (meta->wrappedKey && meta->wrappedKey->size() == 40) entry.wrappedKey = std::move(meta->wrappedKey);
            entry.symlinkTarget = std::move(meta->symlinkTarget);
        }
        // Compares raw bytes, which needs no hex text for each row. The hash is taken over the
        // repaired texts, the ones add stores, since reading the row hashes those again. A row
        // whose id differs is counted but still listed under its own id.
        const bool idIsHash = platform::sha1Of({domain, "-", path}) == id;
        if (!idIsHash) ++index.idMismatches;
        index.entries.add(entry, idIsHash);
    }
    return index;
}

} // namespace ManifestReader

} // namespace orvel::iosbackup
