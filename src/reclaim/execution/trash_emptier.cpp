/*
 * Lists what lies in the user's Trash folders and deletes chosen entries for good. The constructor
 * records each Trash files folder both as found and as resolved; refusal() tests a path against
 * those pairs, and empty() runs that test and an identity comparison before it hands the path to
 * the deleter. The system deleter goes through removeFromTrash(), which looks up the Trash folders
 * afresh on each call. A failed removal becomes an entry in the receipt, and the loop moves on to
 * the next item.
 */
#include "reclaim/execution/trash_emptier.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "platform/counted_removal.h"
#include "platform/dir_reader.h"
#include "platform/file_identity.h"
#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/text.h"
#include "platform/trash.h"
#include "reclaim/scan/reclaim_engine.h"

namespace orvel::reclaim {

namespace {

std::string canonical(const std::string& path) {
    // The fallback still yields a path to compare when realPath gives nothing, so the containment
    // tests in refusal() and the constructor have something to work on.
    if (auto real = platform::realPath(path)) return *real;
    return platform::resolveExistingPart(path);
}

// A top-level item goes from its Trash's own descriptors; one nested in a
// trashed folder from its folder, opened from the root down without
// following a link, so a folder swapped for a link after the check cannot
// redirect the removal.
void removeFromTrash(const std::string& path, int64_t* freedBytes) {
    const platform::Trash trash;
    if (trash.removeItem(path, freedBytes)) return;
    const std::string parent = platform::parentPath(path);
    for (const auto& root : trash.trashFolders()) {
        // The parent is tested, not the item: for root /t and item /t/files/old/a, the parent
        // /t/files/old lies below /t/files, so this Trash is the one to use.
        if (!platform::isBelow(parent, canonical(root + "/files"))) continue;
        platform::UniqueFd folder = platform::openFolderNoFollow(parent);
        if (freedBytes)
            return platform::removeTreeAtCounting(folder.get(), platform::lastComponent(path), path, *freedBytes);
        return platform::removeTreeAt(folder.get(), platform::lastComponent(path), path);
    }
    // Reached when no Trash folder holds the parent. Throwing matters because remove() returns
    // nothing, so a plain return would be counted as a deletion.
    throw platform::NotInUsableTrash(path);
}

int64_t measured(const std::string& path) {
    auto info = platform::lstatPath(path);
    // Removing a link frees none of its target's space, so a link counts as 0, as it does in
    // TrashEntry::bytes.
    if (info && S_ISLNK(info->st_mode)) return 0;
    return ReclaimFS::allocatedSize(path).value_or(0);
}

} // namespace

int64_t TrashListing::totalBytes() const {
    int64_t total = 0;
    for (const auto& entry : entries) total = saturatingAdd(total, entry.bytes);
    return total;
}

std::string TrashReceipt::summary() const {
    // With three distinct paths, two deleted and one refused, this reads "2 of 3 item(s)" followed
    // by "1 could not be deleted."
    std::string text = "Permanently deleted " + std::to_string(deletedCount) + " of " + std::to_string(requested) +
                       " item(s), freeing " + platform::byteCountFile(bytesFreed) + ".";
    if (!failures.empty()) text += " " + std::to_string(failures.size()) + " could not be deleted.";
    return text;
}

void SystemPermanentDeleter::remove(const std::string& path) {
    removeFromTrash(path, nullptr);
}

bool SystemPermanentDeleter::removeCounting(const std::string& path, int64_t& freedBytes) {
    removeFromTrash(path, &freedBytes);
    return true;
}

bool PermanentDeleter::removeCounting(const std::string&, int64_t&) {
    // A deleter that implements only remove() inherits this answer, so false means "use remove()
    // instead", not that a removal failed.
    return false;
}

// resolvedTrash_ is computed from trashDir_, which works because members are initialised in the
// order the class declares them; keep trashDir_ declared first.
TrashEmptier::TrashEmptier(std::shared_ptr<PermanentDeleter> deleter, std::function<TimePoint()> now)
    : trashDir_(platform::Trash().homeFilesFolder()), resolvedTrash_(canonical(trashDir_)),
      deleter_(std::move(deleter)), now_(std::move(now)) {
    // Calling an empty std::function throws, and empty() calls now_ after the deletions, so a
    // clock is always put in place here.
    if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
    filesFolders_.emplace_back(trashDir_, resolvedTrash_);
    for (const auto& root : platform::Trash().trashFolders())
        if (root + "/files" != trashDir_) filesFolders_.emplace_back(root + "/files", canonical(root + "/files"));
}

// Listed and measured from descriptors: a Trash whose files folder is a link
// to somewhere else lists nothing of that place.
TrashListing TrashEmptier::list() const {
    TrashListing listing;
    const auto contents = platform::Trash().contents(true);
    for (const auto& note : contents.notes) listing.notes.push_back(platform::Text::sanitizeUtf8(note));
    // Only a permission error on the home Trash sets this flag; any other home error leaves it
    // false.
    if (contents.homeError) listing.needsFullDiskAccess = platform::isPermissionDenied(contents.homeError);
    for (const auto& item : contents.items) {
        if (platform::lastComponent(item.path) == ".DS_Store") continue;
        TrashEntry entry;
        entry.path = item.path;
        entry.bytes = item.allocatedBytes;
        entry.isDirectory = item.isDirectory;
        // An item without a known identity gets empty text, which turns off the identity
        // comparison in empty().
        entry.identity = item.identity ? item.identity->text() : "";
        entry.volume = item.volume;
        listing.entries.push_back(std::move(entry));
    }
    return listing;
}

// Paths compare byte for byte: on Linux another letter case is another folder.
std::optional<std::string> TrashEmptier::refusal(const std::string& path) const {
    // System calls stop at a NUL byte, so a path containing one would be checked as one name and
    // deleted as a shorter one.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) return "Not an absolute path";
    if (!platform::hasPlainComponents(std::string_view(path).substr(1))) return "Path is not normalised";
    auto home = std::find_if(filesFolders_.begin(), filesFolders_.end(), [&](const auto& folder) {
        return platform::isBelow(path, folder.first) || platform::isBelow(path, folder.second);
    });
    if (home == filesFolders_.end()) return "Outside your Trash";
    const std::string& resolvedTrash = home->second;
    // Only the parent is resolved. The last component stays as named, so a link is judged as a
    // link and not as the item it points to.
    const std::string parent = canonical(platform::parentPath(path));
    if (!platform::isInside(parent, resolvedTrash)) return "A folder on this path leads outside the Trash";
    const std::string candidate = parent + "/" + platform::lastComponent(path);
    auto info = platform::lstatPath(candidate);
    if (!info) return "No longer exists";
    if (S_ISLNK(info->st_mode)) {
        std::string destination(4096, '\0');
        ssize_t length = ::readlink(candidate.c_str(), destination.data(), destination.size());
        // readlink adds no terminator and returns the length, or -1 on failure; a failure thus
        // becomes an empty destination and is refused.
        destination.resize(length > 0 ? static_cast<size_t>(length) : 0);
        if (destination.empty()) return "Symbolic link that points outside the Trash";
        // A relative target counts from the link's own folder: "../b" in /t/files/d becomes
        // /t/files/d/../b, which resolves to /t/files/b and stays inside.
        const std::string target = destination[0] == '/' ? destination : parent + "/" + destination;
        if (!platform::isBelow(canonical(target), resolvedTrash)) return "Symbolic link that points outside the Trash";
    }
    return std::nullopt;
}

TrashReceipt TrashEmptier::empty(const std::vector<TrashEntry>& items) const {
    TrashReceipt receipt;
    std::set<std::string> seen;
    for (const auto& item : items) {
        // Skipped before the count, so a repeated path shows up neither in requested nor in
        // failures.
        if (!seen.insert(item.path).second) continue;
        ++receipt.requested;
        const std::string shown = platform::Text::sanitizeUtf8(item.path);
        if (auto reason = refusal(item.path)) {
            receipt.failures.push_back({shown, *reason});
            continue;
        }
        // Something put back and something else of that name trashed since
        // the review is not what the user saw, even when it got the same
        // inode number (its birth time or change time tells).
        if (!item.identity.empty()) {
            const auto listed = platform::FileIdentity::parse(item.identity);
            const auto now = platform::identityOf(item.path);
            // An identity that cannot be parsed, or an item that can no longer be identified, is
            // refused just like a mismatch.
            if (!listed || !now || !listed->admits(*now)) {
                receipt.failures.push_back({shown, "Changed since the list was made"});
                continue;
            }
        }
        // Measured first, because nothing is left to measure after the removal; the bytes are
        // added only once remove() has returned without throwing.
        const int64_t bytes = measured(item.path);
        try {
            deleter_->remove(item.path);
            ++receipt.deletedCount;
            receipt.bytesFreed = saturatingAdd(receipt.bytesFreed, bytes);
        } catch (const platform::SystemError& error) {
            receipt.failures.push_back({shown, error.isPermissionDenied()
                                                   ? "Permission denied: your user may not remove it"
                                                   : platform::Text::sanitizeUtf8(error.what())});
        } catch (const std::exception& error) {
            receipt.failures.push_back({shown, platform::Text::sanitizeUtf8(error.what())});
        }
    }
    // Taken after the loop, so the receipt carries the time the run ended.
    receipt.date = now_();
    return receipt;
}

} // namespace orvel::reclaim
