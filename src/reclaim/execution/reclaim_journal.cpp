/*
 * Stores clean-up receipts through platform::VersionedArrayFile, under a lock file beside the
 * journal. load decodes the stored elements and answers an empty list when the file cannot be
 * read. mutate and ReceiptWriter::save hold the lock across read, change and write, and answer a
 * reason where they would otherwise throw.
 */
#include "reclaim/execution/reclaim_journal.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "platform/app_paths.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/versioned_array_file.h"

namespace orvel::reclaim {

namespace {

// load, mutate and save all describe the file through this one place, so they agree on its key,
// version and size cap.
platform::VersionedArrayFile fileAt(const std::string& path, int64_t maxBytes) {
    return platform::VersionedArrayFile(path, {.arrayKey = "receipts",
                                               .version = 1,
                                               .versionRequired = true,
                                               .style = {.pretty = true, .escapeSlashes = true},
                                               .maxBytes = maxBytes,
                                               .asideNaming = platform::AsideNaming::secondsUuid6,
                                               .maxVersion = 1});
}

// Throws StoreReadError when the file is there but cannot be read or set aside.
std::vector<ReclaimReceipt> loadFrom(const platform::VersionedArrayFile& file) {
    const auto elements = file.read();
    std::vector<ReclaimReceipt> receipts;
    receipts.reserve(elements.size());
    try {
        for (const auto& element : elements) receipts.push_back(receiptFromJson(element));
    } catch (const RecordDecodeError&) {
        // One receipt that does not decode sets the whole file aside, not just that receipt, so a
        // following write starts a new journal without the old ones.
        file.setAside();
        return {};
    }
    return receipts;
}

} // namespace

ReclaimJournal::ReclaimJournal(std::string path, int64_t maxBytes) : path_(std::move(path)), maxBytes_(maxBytes) {}

platform::FileLock ReclaimJournal::lock(bool create) const {
    // The lock file lies beside the journal, so the folder must exist before the lock is acquired.
    // A folder already there is no error.
    if (create) {
        std::error_code error;
        std::filesystem::create_directories(platform::parentPath(path_), error);
        if (error) throw platform::SystemError(error.value(), platform::parentPath(path_));
    }
    return platform::FileLock::acquire(path_ + ".lock");
}

std::string ReclaimJournal::defaultPath() {
    return platform::AppPaths::storePath("ORVEL_RECLAIM_FILE", "orvel-reclaim-receipts.json",
                                         platform::TildeExpansion::none);
}

std::vector<ReclaimReceipt> ReclaimJournal::load() const {
    // Without a folder there is no journal to read, and nothing to lock.
    std::optional<platform::FileLock> hold;
    try {
        hold.emplace(lock(false));
    } catch (const platform::SystemError& error) {
        // ENOTDIR means that a plain file stands where a folder should be. After any other lock
        // failure the read goes on without the lock.
        if (error.code() == ENOENT || error.code() == ENOTDIR) return {};
    }
    try {
        return loadFrom(fileAt(path_, maxBytes_));
    } catch (const platform::StoreReadError&) {
        return {};
    }
}

std::optional<std::string>
ReclaimJournal::mutate(const std::function<void(std::vector<ReclaimReceipt>&)>& change) const {
    const auto file = fileAt(path_, maxBytes_);
    try {
        const auto hold = lock(true);
        auto receipts = loadFrom(file);
        // If this throws a standard exception, nothing is written and the exception's text becomes
        // the answer.
        change(receipts);
        std::vector<nlohmann::json> elements;
        elements.reserve(receipts.size());
        for (const auto& receipt : receipts) elements.push_back(toJson(receipt));
        file.write(elements, maxReceipts);
        return std::nullopt;
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
}

std::optional<std::string> ReclaimJournal::ReceiptWriter::save(const ReclaimReceipt& receipt) {
    const auto file = fileAt(journal_.path_, journal_.maxBytes_);
    try {
        const auto hold = journal_.lock(true);
        // The kept copy is rebuilt under the lock when the file has changed; writing the old copy
        // would drop the receipts another writer added.
        if (!written_.current(file)) {
            written_.clear();
            for (const auto& stored : loadFrom(file)) written_.add(stored.id, file.encode(toJson(stored)));
        }
        written_.put(receipt.id, file.encode(toJson(receipt)));
        written_.write(file, maxReceipts);
        return std::nullopt;
    } catch (const std::exception& error) {
        // The copy may already hold a receipt that the file never got, so it is dropped and the
        // next save starts from the file.
        written_.clear();
        return std::string(error.what());
    }
}

} // namespace orvel::reclaim
