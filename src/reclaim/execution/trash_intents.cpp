/*
 * Writes down a run's planned moves and completes the receipts of runs that were killed. append()
 * creates and locks the run's file on first use and adds one JSON line per record; finish()
 * deletes it. Recovery looks beside the journal for files with the same prefix, passes over those
 * still locked, and lets fold() add the items it finds in the Trash to the matching receipt. The
 * lock is what tells a live run from a dead one, so it is held from before the file gets its final
 * name until after finish() has unlinked it.
 */
#include "reclaim/execution/trash_intents.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/dir_reader.h"
#include "platform/file_identity.h"
#include "platform/fs_ops.h"
#include "platform/json_fields.h"
#include "platform/outside_file.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/store_io.h"
#include "platform/trash.h"
#include "reclaim/execution/reclaim_journal.h"

namespace orvel::reclaim {

namespace {

// Joins the journal's path and the receipt ID: journal "j" and receipt "42" give "j.intent-42".
// recoverFiles() cuts the ID back out by prefix length, so both sides must use the same infix.
constexpr const char* kInfix = ".intent-";
// Marks a file that has not reached its final name yet. recoverFiles() deletes unlocked files with
// this ending without reading them, so a receipt ID must not end this way.
constexpr const char* kUnnamed = ".new";
constexpr int64_t kMaxIntentBytes = 256LL * 1024 * 1024;

// One compact line per record. A text that is not UTF-8 is refused
// (JsonEncodeError): a record that cannot name the item would never find it.
std::string lineOf(const TrashIntentRecord& record) {
    nlohmann::json line = {
        {"step", record.step}, {"child", record.child}, {"original", record.original}, {"trash", record.trash}};
    // Left out when unknown; recordOf() accepts the gap, and fold() then skips the identity
    // comparison.
    if (record.identity) line["identity"] = *record.identity;
    // The newline marks the record as complete: read() drops a last line that lacks it.
    return platform::writeJson(line, {}) + "\n";
}

std::optional<TrashIntentRecord> recordOf(std::string_view line) {
    const auto object = platform::parseStoreJson(line);
    if (!object || !object->is_object()) return std::nullopt;
    TrashIntentRecord record;
    int64_t step = 0;
    // A negative step is refused here because the cast to size_t below would turn -1 into a huge
    // index. One missing or mistyped required field rejects the whole line.
    if (!platform::requireWhole(*object, "step", step) || step < 0 ||
        !platform::requireBool(*object, "child", record.child) ||
        !platform::requireText(*object, "original", record.original) ||
        !platform::requireText(*object, "trash", record.trash) ||
        !platform::requireOptionalText(*object, "identity", record.identity))
        return std::nullopt;
    record.step = static_cast<size_t>(step);
    return record;
}

// The .trashinfo beside an item of a Trash's files folder.
bool hasTrashInfo(const std::string& trashPath) {
    // For /t/files/a the note looked for is /t/info/a.trashinfo. An item nested deeper, whose
    // parent is not called "files", has none and gives false.
    const std::string files = platform::parentPath(trashPath);
    if (platform::lastComponent(files) != "files") return false;
    return platform::lexists(platform::parentPath(files) + "/info/" + platform::lastComponent(trashPath) +
                             ".trashinfo");
}

// Lets the same records be folded again without doubling entries, for instance when the receipt
// was saved but the run died before finish().
bool alreadyRecorded(const StepResult& result, const TrashIntentRecord& record) {
    if (record.child) {
        return result.children && std::any_of(result.children->begin(), result.children->end(),
                                              [&](const TrashedChild& c) { return c.trash == record.trash; });
    }
    const auto& url = result.outcome.trashURL();
    return result.outcome.kind() == StepOutcome::Kind::trashed && url &&
           platform::pathOfTrashLocation(*url) == record.trash;
}

// Adds to the receipt each recorded item that is in the Trash and not in the
// receipt yet; answers how many.
size_t fold(ReclaimReceipt& receipt, const std::vector<TrashIntentRecord>& records) {
    size_t added = 0;
    for (const auto& record : records) {
        // A step beyond the receipt's results has nowhere to go, and a record without a place
        // cannot be looked up in the Trash.
        if (record.step >= receipt.results.size() || record.trash.empty()) continue;
        StepResult& result = receipt.results[record.step];
        if (alreadyRecorded(result, record)) continue;
        const auto now = platform::identityOf(record.trash);
        if (!now) {
            // Claimed but never moved: its .trashinfo describes nothing.
            platform::Trash::removeInfoFor(record.trash);
            continue;
        }
        const auto recorded = record.identity ? platform::FileIdentity::parse(*record.identity) : std::nullopt;
        // An absent identity skips the comparison, but one that is present and cannot be parsed
        // counts as a mismatch. Without its .trashinfo an item is not added either.
        if (!hasTrashInfo(record.trash) || (record.identity && (!recorded || !recorded->admits(*now, true)))) continue;
        if (record.child) {
            if (!result.children) result.children.emplace();
            // Stores the identity the item has now, in the Trash, not the one recorded before the
            // move.
            result.children->push_back({record.original, record.trash, std::nullopt, now->text()});
        } else {
            result.outcome = StepOutcome::trashed(record.trash);
            result.identity = now->text();
            result.restored.reset();
        }
        ++added;
    }
    // Noted only when something was added, so folding the same records again does not repeat the
    // note.
    if (added > 0)
        receipt.notes.push_back(
            "This clean-up stopped before its receipt was complete. " + std::to_string(added) +
            (added == 1 ? " item it had moved to the Trash was" : " items it had moved to the Trash were") +
            " found there and added to it, so Undo can put " + (added == 1 ? "it" : "them") + " back.");
    return added;
}

} // namespace

TrashIntentLog::TrashIntentLog(const ReclaimJournal& journal, std::string receiptID)
    : path_(journal.path() + kInfix + std::move(receiptID)) {}

// Leaves the file on disk: a run that ends without finish() can still be recovered from it.
TrashIntentLog::~TrashIntentLog() = default;

int TrashIntentLog::append(const std::vector<TrashIntentRecord>& records) {
    if (!file_) {
        // Made and locked under another name first, so that a recovery never
        // takes the file of a run that is only starting.
        const std::string unnamed = path_ + kUnnamed;
        // O_EXCL makes a leftover file of this name an error instead of mixing two runs' records,
        // and mode 0600 keeps the recorded paths readable by the owner only.
        platform::UniqueFd fd(
            ::open(unnamed.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!fd.valid()) throw platform::SystemError(errno, unnamed);
        auto lock = platform::FileLock::tryAcquire(std::move(fd));
        if (!lock) {
            ::unlink(unnamed.c_str());
            throw platform::SystemError(EWOULDBLOCK, unnamed);
        }
        // The lock belongs to the open file, not to its name, so it already holds when the final
        // name appears.
        if (::rename(unnamed.c_str(), path_.c_str()) != 0) {
            // Saved first, because unlink may overwrite errno.
            const int error = errno;
            ::unlink(unnamed.c_str());
            throw platform::SystemError(error, path_);
        }
        // Set only after the rename succeeded, so after a failure the next append() starts over.
        file_ = std::move(lock);
    }
    std::string text;
    // The whole group is encoded before the write, so a record that cannot be encoded leaves none
    // of its group in the file.
    for (const auto& record : records) text += lineOf(record);
    if (const int error = platform::writeAll(file_->fd(), text); error != 0) throw platform::SystemError(error, path_);
    // The log keeps ownership of this descriptor; the caller may sync it but must not close it.
    return file_->fd();
}

void TrashIntentLog::finish() {
    if (!file_) return;
    ::unlink(path_.c_str());
    file_.reset();
}

std::vector<TrashIntentRecord> TrashIntentLog::read(const std::string& path) {
    std::vector<TrashIntentRecord> records;
    const auto file = platform::readOutsideFile(path, kMaxIntentBytes, platform::LinkPolicy::refuse);
    if (!file.ok()) return records;
    size_t start = 0;
    while (start < file.bytes.size()) {
        size_t end = file.bytes.find('\n', start);
        // For "A\nB\nC" the loop reads A and B and stops at C. A complete line that does not parse
        // is skipped, and reading goes on after it.
        if (end == std::string::npos) break; // cut short
        if (auto record = recordOf(std::string_view(file.bytes).substr(start, end - start)))
            records.push_back(std::move(*record));
        start = end + 1;
    }
    return records;
}

namespace {

// The records of intent files whose receipt is stored but could not be rewritten.
using Unsaved = std::vector<std::pair<std::string, std::vector<TrashIntentRecord>>>;

Unsaved recoverFiles(const ReclaimJournal& journal) {
    const std::string folder = platform::parentPath(journal.path());
    const std::string prefix = platform::lastComponent(journal.path()) + kInfix;
    // The names are gathered before the loop below unlinks files, so the folder does not change
    // while it is being read.
    std::vector<std::string> names;
    platform::DirReader reader(folder, platform::DirReader::Links::follow);
    while (auto entry = reader.next())
        if (entry->name.starts_with(prefix)) names.push_back(std::move(entry->name));
    Unsaved unsaved;
    for (const auto& name : names) {
        const std::string path = folder + "/" + name;
        // A file whose run still goes is locked by it.
        auto held =
            platform::FileLock::tryAcquire(platform::UniqueFd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)));
        // On success the lock is kept to the end of this pass, covering the read, the fold and the
        // unlink, so two recoveries do not work on one file at once.
        if (!held) continue;
        if (name.ends_with(kUnnamed)) {
            ::unlink(path.c_str()); // a run killed before its first group: nothing moved
            continue;
        }
        const std::string receiptID = name.substr(prefix.size());
        const auto records = TrashIntentLog::read(path);
        bool found = false;
        const auto error = journal.mutate([&](std::vector<ReclaimReceipt>& receipts) {
            for (auto& receipt : receipts) {
                if (receipt.id != receiptID) continue;
                found = true;
                fold(receipt, records);
                return;
            }
        });
        // Deleted only when the receipt was found and the journal reported no error. With no
        // matching receipt and no error, the file stays and is not reported as unsaved.
        if (found && !error)
            ::unlink(path.c_str());
        else if (error)
            unsaved.emplace_back(receiptID, records);
    }
    return unsaved;
}

} // namespace

void TrashIntentLog::recover(const ReclaimJournal& journal) {
    // The unsaved records can be dropped here because their files remain on disk for the next
    // recovery.
    recoverFiles(journal);
}

std::vector<ReclaimReceipt> TrashIntentLog::loadRecovered(const ReclaimJournal& journal) {
    // Recovery has to run before the load, so that the receipts read next already contain the
    // folds that were saved.
    const Unsaved unsaved = recoverFiles(journal);
    auto receipts = journal.load();
    for (const auto& [receiptID, records] : unsaved) {
        auto receipt = std::find_if(receipts.begin(), receipts.end(),
                                    [&id = receiptID](const ReclaimReceipt& r) { return r.id == id; });
        // Changes only the loaded copy; the intent file stays, so a later call folds it again.
        if (receipt != receipts.end()) fold(*receipt, records);
    }
    return receipts;
}

} // namespace orvel::reclaim
