#pragma once
// Intent records: what a run is about to move to the Trash, written before it
// moves. A run keeps its receipt in the journal, but rewriting the journal
// after every item would cost more than the moves; so before each group of
// moves the run appends one line per item (where it stands, where it is about
// to land, what it is) to a small file of its own beside the journal, made
// durable in the same sync as the group's .trashinfo files. A run that ends
// removes the file once its receipt is saved. A run killed in between leaves
// it behind: the next look at the journal folds every item it names that is
// in the Trash under the recorded name, as the recorded item, into the run's
// receipt, so undo finds everything that moved.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_lock.h"
#include "reclaim/execution/reclaim_records.h"

namespace orvel::reclaim {

class ReclaimJournal;

struct TrashIntentRecord {
    size_t step = 0;    // position of the step in the receipt
    bool child = false; // one of the children of the step's folder
    std::string original;
    std::string trash;                   // where it is about to land
    std::optional<std::string> identity; // platform::FileIdentity text, before the move
    bool operator==(const TrashIntentRecord&) const = default;
};

// The intent file of one run. It is locked for as long as the object lives,
// so that nobody folds the records of a run that is still going.
class TrashIntentLog {
public:
    // Beside the journal, named after the run's receipt. Nothing is created yet.
    TrashIntentLog(const ReclaimJournal& journal, std::string receiptID);
    ~TrashIntentLog();
    TrashIntentLog(const TrashIntentLog&) = delete;
    TrashIntentLog& operator=(const TrashIntentLog&) = delete;

    // Appends the records (creating the file on first use) and answers its
    // descriptor, for the caller to make durable before anything moves.
    // Throws SystemError.
    int append(const std::vector<TrashIntentRecord>& records);
    // The receipt holds everything now: the file goes.
    void finish();

    const std::string& path() const { return path_; }

    // Folds the intent files of runs that no longer run into their receipts
    // (only items found in the Trash under the recorded name, as the recorded
    // item; a claimed name whose item never moved loses its .trashinfo) and
    // removes them. A file whose receipt is not in the journal stays, and so
    // does one the journal cannot take now (a full disk).
    static void recover(const ReclaimJournal& journal);

    // The journal's receipts, oldest first, after recover(), with the moves of
    // the files the journal could not take folded in here only: putting back
    // is a rename and needs no space, so undo finds them on a full disk.
    static std::vector<ReclaimReceipt> loadRecovered(const ReclaimJournal& journal);

    // The records of an intent file; a line cut short by a crash is skipped.
    static std::vector<TrashIntentRecord> read(const std::string& path);

private:
    std::string path_;
    std::optional<platform::FileLock> file_;
};

} // namespace orvel::reclaim
