/*
 * Checks recorded copies by comparing file sizes from metadata, without reading contents. pairs()
 * turns an activity record into source and destination pairs, taken from the transfer journal
 * entry when the lookup finds one and from the record itself otherwise. verify() feeds them one by
 * one to a single Run, which picks the best reference still available for each pair, adds items
 * and counters to one report, and settles the overall result at the end. VerifyReport::text() then
 * puts that report into words.
 */
#include "activity/copy_verifier.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "activity/activity_store.h"
#include "platform/dir_reader.h"
#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/trash.h"
#include "platform/volume.h"

namespace orvel::activity {

namespace {

using Status = VerifyStatus;
using platform::lastComponent;

// The mount folder a destination on a removable drive lives under. Such a folder
// counts only while something is mounted there: an unplugged drive can leave
// an empty folder behind, and every copy would then look missing.
std::optional<std::string> volumeRoot(const std::string& destination) {
    const auto p = platform::components(destination);
    // The component tests make sure the volume's own name is present: "/media/me/USB/photos" gives
    // "/media/me/USB", while "/media/me" gives none and is then checked like an ordinary path.
    if (destination.starts_with("/mnt/") && p.size() >= 2) return "/mnt/" + p[1];
    if (destination.starts_with("/media/") && p.size() >= 3) return "/media/" + p[1] + "/" + p[2];
    if (destination.starts_with("/run/media/") && p.size() >= 4) return "/run/media/" + p[2] + "/" + p[3];
    return std::nullopt;
}

// Returns a message when the destination cannot be judged, or none when checking may go on. A root
// given by the pair only has to be a readable folder; one derived from the path must also be a
// mount point.
std::optional<std::string> unreachable(const VerifyPair& pair) {
    std::optional<std::string> root = pair.root;
    bool mustBeMounted = false;
    if (!root) {
        root = volumeRoot(pair.destination);
        mustBeMounted = true;
    }
    if (!root) return std::nullopt;
    struct stat info {};
    std::string gone = *root + " is not available. If it is on a drive, reconnect the drive.";
    if (::lstat(root->c_str(), &info) != 0) return gone;
    if (S_ISDIR(info.st_mode)) {
        if (mustBeMounted && !platform::isMountPoint(*root)) return gone;
        if (::access(root->c_str(), R_OK) == 0) return std::nullopt;
        return "Orvel does not have permission to read " + *root + ".";
    }
    return *root + " is not a folder.";
}

// Whether the nearest existing ancestor of a missing path is something other than a folder.
bool parentBlockedByFile(const std::string& path) {
    std::string level = platform::parentPath(path);
    while (true) {
        // Stops at the top of the path, or where parentPath no longer shortens it; without this
        // the loop would not end when no level can be found.
        if (level.size() < 2 || platform::parentPath(level) == level) return false;
        struct stat info {};
        if (::lstat(level.c_str(), &info) == 0) return !S_ISDIR(info.st_mode);
        level = platform::parentPath(level);
    }
}

// ENOENT is the one error that can lead to Missing. The others become Unreadable, because they do
// not show that the file is gone, yet both kinds count as issues.
Status failedStatus(const std::string& path, int error) {
    if (platform::isPermissionDenied(error)) return {Status::Unreadable{"permission denied"}};
    if (error == ENOENT) {
        if (parentBlockedByFile(path)) return {Status::Unreadable{"a parent is not a folder"}};
        return {Status::Missing{}};
    }
    if (error == ENOTDIR) return {Status::Unreadable{"a parent is not a folder"}};
    return {Status::Unreadable{platform::errnoText(error)}};
}

// Holds the state of one verification. The counters grow with each check(), and finish() derives
// the result from them, so it belongs after the last pair.
class Run {
public:
    explicit Run(platform::CancelFlag cancel) : cancel_(std::move(cancel)) {}

    // The answer sticks once a cancel has been seen. finish() looks at cancelled_ and not at the
    // flag, so a cancel raised after the last call here does not turn a completed check into a
    // cancelled one.
    bool cancelledNow() {
        if (cancel_.isCancelled()) cancelled_ = true;
        return cancelled_;
    }

    // Tries the references in order: the original, its place in the Trash, the recorded size, and
    // at last mere presence. Reachability comes first, so that a disconnected drive is not
    // reported as a list of missing files.
    void check(const VerifyPair& pair) {
        if (auto message = unreachable(pair)) {
            ++unavailable_;
            // Passing false keeps this item out of checkedFiles and compared_; only unavailable_
            // tells finish() about it.
            record({pair.destination, lastComponent(pair.destination), {Status::Unavailable{*message}}, 0}, false);
            return;
        }
        struct stat source {};
        // An original the run moved to the Trash is still the thing to compare with.
        std::optional<std::string> original;
        if (pair.source && ::stat(pair.source->c_str(), &source) == 0)
            original = pair.source;
        else if (pair.trashedSource && ::stat(pair.trashedSource->c_str(), &source) == 0)
            original = pair.trashedSource;
        if (original) {
            // The name comes from pair.source even when the trashed file supplies the size, since
            // a file may be renamed on its way into the Trash while the copy keeps the original
            // name.
            if (!S_ISDIR(source.st_mode))
                compareFile(pair.destination, lastComponent(pair.source.value_or(*original)), source.st_size);
            else if (pair.mode == VerifyPair::Mode::mirror)
                mirror(*original, pair.destination);
            else
                folderPresence(pair.destination);
            return;
        }
        // Reached only when neither the original nor its trashed version can be found; the size
        // noted at copy time then stands in for them.
        if (pair.expectedSize) {
            compareFile(pair.destination, pair.source ? lastComponent(*pair.source) : lastComponent(pair.destination),
                        *pair.expectedSize);
            return;
        }
        presence(pair.destination, pair.source);
    }

    VerifyReport finish() {
        for (const auto& item : report_.items) {
            if (auto note = std::get_if<Status::NotCompared>(&item.status.value)) {
                // Several items can carry the same note, so each text is added once.
                if (std::find(report_.notes.begin(), report_.notes.end(), note->note) == report_.notes.end())
                    report_.notes.push_back(note->note);
            }
        }
        // The order sets the priority: one size mismatch and one unavailable drive give issues,
        // not unavailable. notChecked needs at least one counted item and no comparison, so three
        // folders merely found present give notChecked, while one compared file among them gives
        // ok. With no pairs at all the result is ok.
        if (cancelled_)
            report_.result = VerifyResult::cancelled;
        else if (report_.issueCount > 0)
            report_.result = VerifyResult::issues;
        else if (unavailable_ > 0)
            report_.result = VerifyResult::unavailable;
        else if (compared_ == 0 && report_.checkedFiles > 0)
            report_.result = VerifyResult::notChecked;
        else
            report_.result = VerifyResult::ok;
        return report_;
    }

private:
    void record(VerifyItem item, bool counted = true) {
        if (counted) ++report_.checkedFiles;
        bool issue = item.status.isIssue();
        // NotCompared items count as checked but not as compared; finish() relies on that
        // difference to tell notChecked from ok.
        if (counted && !std::holds_alternative<Status::NotCompared>(item.status.value)) ++compared_;
        if (issue)
            ++report_.issueCount;
        else
            report_.checkedBytes += item.size;
        // The first 500 items are stored whatever their status, and after that only issues, until
        // 500 issues are kept. With 600 good files followed by 3 missing ones, 500 good and 3
        // missing are stored. The list therefore stays within 1000 items, while the counters above
        // still cover everything.
        if (report_.items.size() < CopyVerifier::storedItemCap) {
            if (issue) ++keptIssues_;
            report_.items.push_back(std::move(item));
        } else if (issue && keptIssues_ < CopyVerifier::storedItemCap) {
            ++keptIssues_;
            report_.items.push_back(std::move(item));
        }
    }

    void compareFile(const std::string& destination, const std::string& sourceName, int64_t expected) {
        std::string target = destination;
        struct stat followed {};
        // A destination that is a folder, or a link to one, means the file was put inside it:
        // "/mnt/usb/Inbox" with source name "a.jpg" is checked as "/mnt/usb/Inbox/a.jpg".
        if (::stat(destination.c_str(), &followed) == 0 && S_ISDIR(followed.st_mode))
            target = platform::joinPath(destination, sourceName);
        checkPath(target, lastComponent(target), expected);
    }

    void checkPath(const std::string& target, const std::string& name, int64_t expected) {
        struct stat info {};
        if (::lstat(target.c_str(), &info) != 0) {
            record({target, name, failedStatus(target, errno), 0});
            return;
        }
        // A folder's own st_size says nothing about a copied file, so it is reported before any
        // size is compared.
        if (S_ISDIR(info.st_mode)) {
            record({target, name, {Status::Unreadable{"expected a file, found a folder"}}, 0});
            return;
        }
        int64_t size = info.st_size;
        // Equal sizes are the whole test. With 1000 bytes expected and 900 found, the item becomes
        // SizeMismatch{1000, 900}.
        if (size == expected)
            record({target, name, {Status::Ok{}}, size});
        else
            record({target, name, {Status::SizeMismatch{expected, size}}, size});
    }

    void presence(const std::string& destination, const std::optional<std::string>& missingSource) {
        std::string name = lastComponent(destination);
        struct stat info {};
        if (::lstat(destination.c_str(), &info) != 0) {
            record({destination, name, failedStatus(destination, errno), 0});
            return;
        }
        // A folder counts as 0 bytes, because its st_size is not the size of the files in it and
        // would distort checkedBytes.
        int64_t size = S_ISDIR(info.st_mode) ? 0 : info.st_size;
        if (missingSource) {
            std::string note = "The original at " + *missingSource +
                               " is no longer there, so only the destination's presence was checked.";
            record({destination, name, {Status::NotCompared{note}}, size});
        } else {
            record({destination, name, {Status::Ok{}}, size});
        }
    }

    // A folder named by the record alone: which files went into it is not known, so
    // its presence says nothing about them.
    void folderPresence(const std::string& destination) {
        struct stat info {};
        // A folder that is present gets a NotCompared item. When lstat fails, presence() repeats
        // the call and turns the error into a status.
        if (::lstat(destination.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
            record({destination,
                    lastComponent(destination),
                    {Status::NotCompared{"Which files were copied into " + destination +
                                         " is no longer recorded, so only the folder's presence was checked."}},
                    0});
            return;
        }
        presence(destination, std::nullopt);
    }

    // Walks the original and looks for each of its regular files under the destination, so extra
    // files that exist only at the destination are not noticed.
    void mirror(const std::string& source, const std::string& destination) {
        static const std::string kEmptyNote = "The original folder has no files to compare.";
        char resolved[PATH_MAX];
        // check() follows links when it looks at the original, so the starting folder may be a
        // link and is resolved here. If realpath fails, the path is used as given.
        std::string root = ::realpath(source.c_str(), resolved) ? std::string(resolved) : source;
        bool foundFile = false;
        platform::DirReader top(root, platform::DirReader::Links::follow);
        if (top.valid()) mirrorBelow(top, "", destination, foundFile);
        if (!foundFile) report_.notes.push_back(kEmptyNote);
    }

    // Walks the original from descriptors; links are not followed, unreadable folders are skipped.
    // Returns false once cancelled.
    bool mirrorBelow(platform::DirReader& folder, const std::string& relativeFolder, const std::string& destination,
                     bool& foundFile) {
        while (auto entry = folder.next()) {
            if (cancelledNow()) return false;
            struct stat info {};
            // The lookup is relative to the open folder, so it still reaches the right entry if a
            // folder above is renamed during the walk. An entry that has vanished since it was
            // listed is skipped.
            if (::fstatat(folder.fd(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
            // For "a.jpg" inside "2024" this gives "2024/a.jpg", which serves both to find the
            // counterpart under the destination and as the name shown in the report.
            const std::string relative = relativeFolder.empty() ? entry->name : relativeFolder + "/" + entry->name;
            if (S_ISDIR(info.st_mode)) {
                platform::DirReader sub(folder.fd(), entry->name);
                // A false from below is passed up through every level, so a cancel ends the whole
                // walk and not just this folder.
                if (sub.valid() && !mirrorBelow(sub, relative, destination, foundFile)) return false;
            } else if (S_ISREG(info.st_mode)) {
                // Links, sockets and other special entries do not get here: they are neither
                // checked nor counted as files.
                foundFile = true;
                checkPath(platform::joinPath(destination, relative), relative, static_cast<int64_t>(info.st_size));
            }
        }
        return true;
    }

    platform::CancelFlag cancel_;
    VerifyReport report_;
    size_t keptIssues_ = 0;
    int compared_ = 0; // checked items that were compared, not only found
    int unavailable_ = 0;
    bool cancelled_ = false;
};

} // namespace

std::span<const platform::EnumName<VerifyResult>> enumNames(VerifyResult) {
    static constexpr std::array<platform::EnumName<VerifyResult>, 5> names{{
        {VerifyResult::ok, "ok"},
        {VerifyResult::issues, "issues"},
        {VerifyResult::unavailable, "unavailable"},
        {VerifyResult::cancelled, "cancelled"},
        {VerifyResult::notChecked, "notChecked"},
    }};
    return names;
}

// Works from the stored items, so after very many problems the list can be shorter than
// issueCount.
std::vector<VerifyItem> VerifyReport::issues() const {
    std::vector<VerifyItem> result;
    for (const auto& item : items)
        if (item.status.isIssue()) result.push_back(item);
    return result;
}

std::string VerifyReport::text() const {
    std::vector<std::string> lines;
    auto n = [](int64_t value) { return std::to_string(value); };
    switch (result) {
    case VerifyResult::ok:
        lines.push_back("Everything checked out. " + platform::plural(checkedFiles, "file") + " (" +
                        platform::byteCountFile(checkedBytes) + ") present with the recorded size.");
        break;
    case VerifyResult::issues:
        lines.push_back(platform::plural(issueCount, "problem") + " found (" + n(checkedFiles) + " files checked).");
        break;
    case VerifyResult::unavailable:
        lines.push_back("Could not check the copy: the destination is not available. Nothing was judged missing. "
                        "Reconnect the drive and check again.");
        break;
    case VerifyResult::notChecked:
        lines.push_back("Could not check the copy: nothing is left to compare it with. Nothing was judged missing.");
        break;
    case VerifyResult::cancelled:
        lines.push_back("Check was cancelled after " + n(checkedFiles) +
                        " files. Problems found so far: " + n(issueCount) + ".");
        break;
    }
    size_t shown = 0;
    for (const auto& item : items) {
        if (!item.status.isIssue()) continue;
        // The 26th issue ends the loop: with 40 problems, 25 are listed, while the headline still
        // gives the full issueCount.
        if (shown++ == 25) break;
        if (auto mismatch = std::get_if<VerifyStatus::SizeMismatch>(&item.status.value))
            lines.push_back("  - Different size: " + item.relativePath + ": expected " + n(mismatch->expected) +
                            " B, found " + n(mismatch->actual) + " B");
        else if (auto unreadable = std::get_if<VerifyStatus::Unreadable>(&item.status.value))
            lines.push_back("  - Could not be read: " + item.relativePath + ": " + unreadable->reason);
        else
            lines.push_back("  - Missing: " + item.relativePath);
    }
    for (const auto& note : notes) lines.push_back(note);
    lines.push_back("This check only reads files. It never changes or deletes anything.");
    std::string text;
    for (size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

std::vector<VerifyPair> CopyVerifier::pairs(const ActivityRecord& record, const JournalLookup& lookup) {
    if (!isCopy(record.kind) || record.result == ActivityResult::failed || !record.destination ||
        record.destination->empty())
        return {};
    // The record alone names only the inbox and the first vault folder; the journal
    // entry knows every copied item.
    if (auto id = ActivityUndo::journalID(record); id && lookup) {
        // An entry that exists decides the outcome even if all its copies were reverted, and the
        // list is then empty. Only a lookup without an entry falls through to the record's own
        // paths.
        if (auto copies = lookup(*id)) {
            std::vector<VerifyPair> result;
            for (const auto& copy : *copies) {
                // A reverted copy is left out so that its absence is not reported as a missing
                // file.
                if (copy.reverted) continue;
                VerifyPair pair;
                pair.source = copy.source;
                pair.destination = copy.destination;
                // A journalled folder is compared file by file through mirror(). It gets no
                // expectedSize, as that would send it to the single-file comparison once the
                // original is gone.
                pair.mode = copy.isDirectory ? VerifyPair::Mode::mirror : VerifyPair::Mode::automatic;
                if (!copy.isDirectory) pair.expectedSize = copy.sizeBytes;
                // The journal is only text: compare only with something inside a Trash.
                if (copy.originalTrashURL && platform::Trash().isInsideTrashFiles(*copy.originalTrashURL))
                    pair.trashedSource = copy.originalTrashURL;
                result.push_back(std::move(pair));
            }
            return result;
        }
    }
    // The mode stays automatic here, so a source that is a folder gets only a presence check,
    // while a source that is a file is still compared by size.
    VerifyPair own;
    own.source = record.source;
    own.destination = *record.destination;
    return {own};
}

VerifyReport CopyVerifier::verify(const std::vector<VerifyPair>& pairs, platform::CancelFlag cancel) {
    Run run(std::move(cancel));
    for (const auto& pair : pairs) {
        // Tested before each pair as well as inside folder walks. What was recorded before a
        // cancel stays in the report.
        if (run.cancelledNow()) break;
        run.check(pair);
    }
    return run.finish();
}

} // namespace orvel::activity
