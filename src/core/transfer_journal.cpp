/*
 * Fingerprints copied files and folders and keeps the journal's entries as encoded texts in one
 * file. Every write goes through rewrite(), which takes the lock, reloads the texts if the file
 * has changed, lets a callback edit them and writes them out. all() and entry() take the same lock
 * but decode the file afresh. Items encoded ahead by encodeItem() are spliced into their entry,
 * which holds only while compactText() and toJson() agree.
 */
#include "core/transfer_journal.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <nlohmann/json.hpp>

#include "platform/app_paths.h"
#include "platform/dir_reader.h"
#include "platform/fs_ops.h"
#include "platform/json_fields.h"
#include "platform/json_text.h"
#include "platform/paths.h"

namespace orvel::core {

namespace {

// Milliseconds since 1970, halves rounded away from zero.
int64_t millis(const struct timespec& time) {
    // Computed in 128 bits, since seconds times 1,000,000,000 leave the 64-bit range for dates
    // after the year 2262.
    __int128 nanos = static_cast<__int128>(time.tv_sec) * 1000000000 + time.tv_nsec;
    // Adds half a millisecond before the truncating division: 1,500,000 ns gives 2. A negative
    // time is rounded as its positive and negated back, so -1,500,000 ns gives -2.
    __int128 ms = nanos >= 0 ? (nanos + 500000) / 1000000 : -((-nanos + 500000) / 1000000);
    return static_cast<int64_t>(ms);
}

using platform::requireBool;
using platform::requireOptionalText;
using platform::requireText;
using platform::requireWhole;

// A field added, renamed or dropped here needs the same change in compactText() and
// itemFromJson(), or the two encodings differ and items stop decoding.
nlohmann::json toJson(const TransferJournalItem& item) {
    nlohmann::json object{
        {"source", item.source},
        {"destination", item.destination},
        {"sizeBytes", item.sizeBytes},
        {"cloned", item.cloned},
        {"isDirectory", item.isDirectory},
        {"originalTrashed", item.originalTrashed},
        {"fingerprint",
         {{"size", item.fingerprint.size},
          {"mtimeMs", item.fingerprint.mtimeMs},
          {"entries", item.fingerprint.entries}}},
    };
    // An empty optional leaves its key out instead of writing null; compactText() does the same.
    if (item.originalTrashURL) object["originalTrashURL"] = *item.originalTrashURL;
    if (item.revertedAt) object["revertedAt"] = *item.revertedAt;
    if (item.identity) object["identity"] = item.identity->text();
    return object;
}

// The compact text encode(toJson(item)) gives, written straight out: a run
// encodes every copied item, and building the value first was most of its CPU.
// Keys in byte order, as the value would list them.
std::string compactText(const TransferJournalItem& item, bool escapeSlashes) {
    using namespace platform::JsonText;
    using namespace std::string_view_literals;
    std::string out;
    // Only a first estimate: escapes or a long Trash path may outgrow it, at the cost of another
    // allocation.
    out.reserve(item.source.size() + item.destination.size() + 192);
    // Each key comes with the punctuation around it, one append apiece.
    out += R"({"cloned":)"sv;
    appendBool(out, item.cloned);
    out += R"(,"destination":)"sv;
    appendString(out, item.destination, escapeSlashes);
    out += R"(,"fingerprint":{"entries":)"sv;
    appendInteger(out, item.fingerprint.entries);
    out += R"(,"mtimeMs":)"sv;
    appendInteger(out, item.fingerprint.mtimeMs);
    out += R"(,"size":)"sv;
    appendInteger(out, item.fingerprint.size);
    out += '}';
    if (item.identity) {
        out += R"(,"identity":)"sv;
        appendString(out, item.identity->text(), escapeSlashes);
    }
    out += R"(,"isDirectory":)"sv;
    appendBool(out, item.isDirectory);
    // Byte order puts capitals before small letters, so originalTrashURL comes before
    // originalTrashed.
    if (item.originalTrashURL) {
        out += R"(,"originalTrashURL":)"sv;
        appendString(out, *item.originalTrashURL, escapeSlashes);
    }
    out += R"(,"originalTrashed":)"sv;
    appendBool(out, item.originalTrashed);
    if (item.revertedAt) {
        out += R"(,"revertedAt":)"sv;
        appendString(out, *item.revertedAt, escapeSlashes);
    }
    out += R"(,"sizeBytes":)"sv;
    appendInteger(out, item.sizeBytes);
    out += R"(,"source":)"sv;
    appendString(out, item.source, escapeSlashes);
    out += '}';
    return out;
}

std::optional<TransferJournalItem> itemFromJson(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    TransferJournalItem item;
    auto fingerprint = object.find("fingerprint");
    // The order of the tests matters: `fingerprint` is compared with end() before it is
    // dereferenced, and its fields are read only once it is known to be an object. One refused
    // field drops the whole item, so a half-filled one never gets out.
    if (!requireText(object, "source", item.source) || !requireText(object, "destination", item.destination) ||
        !requireWhole(object, "sizeBytes", item.sizeBytes) || !requireBool(object, "cloned", item.cloned) ||
        !requireBool(object, "isDirectory", item.isDirectory) ||
        !requireBool(object, "originalTrashed", item.originalTrashed) ||
        !requireOptionalText(object, "originalTrashURL", item.originalTrashURL) ||
        !requireOptionalText(object, "revertedAt", item.revertedAt) || fingerprint == object.end() ||
        !fingerprint->is_object() || !requireWhole(*fingerprint, "size", item.fingerprint.size) ||
        !requireWhole(*fingerprint, "mtimeMs", item.fingerprint.mtimeMs) ||
        !requireWhole(*fingerprint, "entries", item.fingerprint.entries))
        return std::nullopt;
    std::optional<std::string> identity;
    if (!requireOptionalText(object, "identity", identity)) return std::nullopt;
    // Text that names no identity tells nothing: the copy is judged as it stands.
    if (identity) item.identity = platform::FileIdentity::parse(*identity);
    return item;
}

} // namespace

namespace {

// Walks the folder from descriptors: links are counted, never followed, and
// unreadable folders are skipped.
void addBelow(platform::DirReader& folder, Fingerprint& print) {
    while (auto child = folder.next()) {
        struct stat info {};
        // A child that went away after it was listed is skipped and not counted.
        if (::fstatat(folder.fd(), child->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Files, folders and links count one each, but only regular files add size: a 10-byte
        // file, a link and a subfolder holding a 5-byte file give 4 entries and size 15.
        ++print.entries;
        // Keeps the newest time in the tree, starting from the top folder's own, so a later change
        // deep below still shows.
        print.mtimeMs = std::max(print.mtimeMs, millis(info.st_mtim));
        if (S_ISREG(info.st_mode)) print.size += info.st_size;
        if (S_ISDIR(info.st_mode)) {
            platform::DirReader sub(folder.fd(), child->name);
            if (sub.valid()) addBelow(sub, print);
        }
    }
}

} // namespace

std::optional<Fingerprint> Fingerprint::of(const std::string& path) {
    // AT_FDCWD makes a relative path start at the working directory; an absolute path ignores it.
    return at(AT_FDCWD, path);
}

// entries stays 0, as at() leaves it for anything but a folder, so the two results can be
// compared.
Fingerprint Fingerprint::file(int64_t size, const struct timespec& modified) {
    Fingerprint print;
    print.size = size;
    print.mtimeMs = millis(modified);
    return print;
}

std::optional<Fingerprint> Fingerprint::at(int folderFd, const std::string& name, struct stat* status) {
    struct stat info {};
    if (::fstatat(folderFd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    // Set only after a successful read; when the result is none, the caller's struct is untouched.
    if (status) *status = info;
    Fingerprint print;
    print.mtimeMs = millis(info.st_mtim);
    if (!S_ISDIR(info.st_mode)) {
        print.size = info.st_size;
        return print;
    }
    // The name is looked up a second time here, so links are refused in case one has taken the
    // folder's place since the status was read. If the folder cannot be opened, the print keeps
    // its time with size and entries at 0.
    platform::DirReader top(folderFd, name, platform::DirReader::Links::refuse);
    if (top.valid()) addBelow(top, print);
    return print;
}

bool TransferJournalEntry::isFullyReverted() const {
    // True for an entry without items as well. The entry's own revertedAt plays no part.
    return std::all_of(items.begin(), items.end(), [](const auto& item) { return item.revertedAt.has_value(); });
}

std::vector<TransferJournalItem> TransferJournalEntry::pendingItems() const {
    std::vector<TransferJournalItem> pending;
    for (const auto& item : items)
        if (!item.revertedAt) pending.push_back(item);
    return pending;
}

nlohmann::json toJson(const TransferJournalEntry& entry) {
    // Made an array explicitly: a default json value is null, and encodeWithItems() looks for the
    // "items":[] that an empty array gives.
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : entry.items) items.push_back(toJson(item));
    nlohmann::json object{{"id", entry.id}, {"at", entry.at}, {"vault", entry.vault}, {"items", std::move(items)}};
    if (entry.revertedAt) object["revertedAt"] = *entry.revertedAt;
    return object;
}

std::optional<TransferJournalEntry> entryFromJson(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    TransferJournalEntry entry;
    auto items = object.find("items");
    if (!requireText(object, "id", entry.id) || !requireText(object, "at", entry.at) ||
        !requireText(object, "vault", entry.vault) || !requireOptionalText(object, "revertedAt", entry.revertedAt) ||
        items == object.end() || !items->is_array())
        return std::nullopt;
    for (const auto& element : *items) {
        auto item = itemFromJson(element);
        // One undecodable item refuses the entry, so a run is never shown with some of its items
        // missing.
        if (!item) return std::nullopt;
        entry.items.push_back(std::move(*item));
    }
    return entry;
}

TransferJournal& TransferJournal::shared() {
    // Built once, on first use, and thread-safe by the language's rule for local statics. The path
    // is settled then; later changes to the environment do not move it.
    static TransferJournal journal(defaultFileURL());
    return journal;
}

std::string TransferJournal::defaultFileURL() {
    return platform::AppPaths::storePath(environmentKey, "orvel-transfers.json", platform::TildeExpansion::expand,
                                         "ORVEL_ACTIVITY_FILE");
}

// The compact style is what lets encodeItem() use compactText() and encodeWithItems() splice; with
// pretty set, both fall back to the general encoder. The cap is raised to at least 1, so its cast
// to size_t in rewrite() cannot wrap.
TransferJournal::TransferJournal(std::optional<std::string> fileURL, int cap)
    : file_(fileURL ? *fileURL : defaultFileURL(), {.arrayKey = "entries",
                                                    .version = 1,
                                                    .versionRequired = true,
                                                    .style = {.pretty = false, .escapeSlashes = false},
                                                    .maxBytes = maxFileBytes,
                                                    .asideNaming = platform::AsideNaming::millis}),
      cap_(std::max(cap, 1)) {}

// One entry that does not decode makes the whole file damaged: it is set aside, not trimmed.
std::vector<TransferJournalEntry> TransferJournal::read() {
    std::vector<TransferJournalEntry> entries;
    for (const auto& element : file_.read()) {
        auto entry = entryFromJson(element);
        if (!entry) {
            // Entries decoded before the bad one are dropped too, so load() then leaves written_
            // empty.
            file_.setAside();
            return {};
        }
        entries.push_back(std::move(*entry));
    }
    return entries;
}

void TransferJournal::load() {
    // Cleared first, so a read that throws leaves no stale texts behind.
    written_.clear();
    for (const auto& entry : read()) written_.add(entry.id, file_.encode(toJson(entry)));
}

std::optional<std::string> TransferJournal::encodeItem(const TransferJournalItem& item) const {
    // Uses neither lock_ nor written_, only the file's fixed layout, so it need not wait for a
    // write in progress.
    try {
        const auto& style = file_.layout().style;
        if (!style.pretty) return compactText(item, style.escapeSlashes);
        return file_.encode(toJson(item));
    } catch (const platform::JsonEncodeError&) {
        return std::nullopt;
    }
}

// The entry without its items, then the item texts spliced into its empty
// array. Keys are written in byte order and a string's quotes are escaped, so
// the first "items":[] is the key's own.
std::string TransferJournal::encodeWithItems(const TransferJournalEntry& entry,
                                             const std::vector<std::string_view>& encodedItems) const {
    // Filled by position, so this list must follow the field order of TransferJournalEntry.
    TransferJournalEntry bare{entry.id, entry.at, entry.vault, {}, entry.revertedAt};
    std::string text = file_.encode(toJson(bare));
    static constexpr std::string_view kEmptyItems = "\"items\":[]";
    // Pretty text is not searched. Without a match the whole entry is encoded from its own items
    // and the given texts are ignored.
    const size_t at = file_.layout().style.pretty ? std::string::npos : text.find(kEmptyItems);
    if (at == std::string::npos) return file_.encode(toJson(entry));
    size_t size = text.size();
    // The extra byte is for the comma.
    for (const auto& item : encodedItems) size += item.size() + 1;
    std::string out;
    out.reserve(size);
    // Cuts just before the closing bracket. In {"at":"t","id":"x","items":[],"vault":"v"} the
    // match is at 19 and is 10 long, so 28 characters go out, ending in "[". The items follow, and
    // the rest resumes at "]".
    out.append(text, 0, at + kEmptyItems.size() - 1);
    for (size_t i = 0; i < encodedItems.size(); ++i) {
        if (i > 0) out += ',';
        out += encodedItems[i];
    }
    out.append(text, at + kEmptyItems.size() - 1, std::string::npos);
    return out;
}

// The file is read again whenever it is not as this journal left it: someone
// else wrote it, it went, or it cannot be read (which fails the write as before).
platform::StoreStatus TransferJournal::rewrite(const std::function<bool(platform::WrittenElements&)>& change) {
    // Held while `change` runs. The mutex is not recursive, so a callback that called all(),
    // append() or update() would deadlock.
    std::lock_guard guard(lock_);
    try {
        if (!written_.current(file_)) load();
        // Returning before the write leaves the file alone when the callback finds nothing to
        // edit.
        if (!change(written_)) return platform::StoreStatus::failure(ENOENT, fileURL());
        written_.write(file_, static_cast<size_t>(cap_));
        return {};
    } catch (const platform::SystemError& error) {
        return platform::StoreStatus::failure(error);
    } catch (const platform::JsonEncodeError&) {
        // An encoding failure carries no errno of its own, so it is reported as EINVAL on the
        // journal's path.
        return platform::StoreStatus::failure(EINVAL, fileURL());
    }
}

platform::StoreStatus TransferJournal::append(const TransferJournalEntry& entry) {
    return rewrite([&](platform::WrittenElements& stored) {
        // Encoded inside the callback, so a JsonEncodeError is caught by rewrite() and comes back
        // as a status.
        stored.add(entry.id, file_.encode(toJson(entry)));
        return true;
    });
}

platform::StoreStatus TransferJournal::update(const TransferJournalEntry& entry) {
    return replace(entry.id, [&] { return file_.encode(toJson(entry)); });
}

platform::StoreStatus TransferJournal::replace(const std::string& id, const std::function<std::string()>& encode) {
    return rewrite([&](platform::WrittenElements& stored) {
        const auto at = stored.find(id);
        if (!at) return false;
        // Replaces the text in place, so the entry keeps its position among the others.
        stored.texts[*at] = encode();
        return true;
    });
}

platform::StoreStatus TransferJournal::update(const TransferJournalEntry& entry,
                                              const std::vector<std::string_view>& encodedItems) {
    // Only the counts are compared. Texts from another entry or in another order would be written
    // as they are, so the caller must keep them in step with entry.items.
    if (encodedItems.size() != entry.items.size()) return update(entry);
    std::string text;
    // Splicing happens before rewrite() takes the lock, which keeps the lock short but puts it
    // outside that method's handlers; hence the catch here.
    try {
        text = encodeWithItems(entry, encodedItems);
    } catch (const platform::JsonEncodeError&) {
        return platform::StoreStatus::failure(EINVAL, fileURL());
    }
    // Moving the text out is sound because replace() calls encode at most once.
    return replace(entry.id, [&] { return std::move(text); });
}

std::vector<TransferJournalEntry> TransferJournal::all() {
    // Reading may set a damaged file aside, so it must not overlap a write.
    std::lock_guard guard(lock_);
    return read();
}

std::optional<TransferJournalEntry> TransferJournal::entry(const std::string& id) {
    // all() takes and releases the lock itself, so it must not be held here. The whole file is
    // decoded for one entry, and the first match wins if an id occurs twice.
    auto entries = all();
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& stored) { return stored.id == id; });
    if (it == entries.end()) return std::nullopt;
    return *it;
}

} // namespace orvel::core
