/*
 * Turns the home Trash into at most one finding. run rules out a missing or linked Trash, lists
 * the folder, then measures it within the time budget. A refused listing ends in the report-only
 * candidate from needsAccess, a measured size above zero in one that offers emptying. An early
 * stop still yields a candidate, marked as a minimum.
 */
#include "reclaim/system/trash_detector.h"

#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/trash.h"

namespace orvel::reclaim {

namespace {

// Stands in for the size finding when listing is refused, under an id of its own so the two cases
// stay distinct.
ReclaimCandidate needsAccess(const std::string& folder, const std::string& shown) {
    ReclaimCandidate c;
    c.id = "trash.needs-access";
    c.title = "Trash: could not be read";
    c.summary = "Your Trash may hold a lot of space, but your user may not read it, so its size is unknown (not "
                "zero).";
    c.consequence = "Nothing is changed. Once the Trash folder's permissions let your user read it, Orvel shows its "
                    "size and can empty it from here.";
    c.paths = {folder};
    // Zero here means unknown; the summary and evidence say so, since the number alone would read
    // as an empty Trash.
    c.bytes = 0;
    c.risk = ReclaimRisk::review;
    c.category = ReclaimCategory::trash;
    c.action = ReclaimAction::reportOnly;
    c.evidence = {"The system refused to list " + shown + " (permission denied)", "Size unknown: no permission"};
    return c;
}

} // namespace

DetectorResult TrashDetector::run(const ReclaimContext& context, const ProgressFn&) const {
    DetectorResult result;
    const std::string folder = platform::Trash().homeFilesFolder();
    const std::string shown = SysFS::homeShown(folder, context.home);
    if (!platform::lexists(folder)) return result;
    // A Trash whose files or info folder is a link is no Trash: measuring it would measure where it points.
    if (auto note = platform::Trash().contents(false).homeNote) {
        result.notes.push_back(*note);
        return result;
    }

    // Listing comes before measuring because measure returns nothing both for a missing folder and
    // for one it cannot open. Only the listing tells a refusal apart, and its entries are counted
    // again below.
    auto listing = listFolder(folder);
    if (listing.kind == Listing::Kind::denied) {
        result.candidates.push_back(needsAccess(folder, shown));
        result.denied.push_back(folder);
        result.notes.push_back(
            "Orvel cannot read your Trash: your user may not read it. Its permissions decide who may; you can "
            "still look at it in the file manager.");
        return result;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(config().budget));
    auto measured = SysFS::measure(folder, context, deadline, config().throttle);
    // The folder can vanish or become unreadable between listing and measuring; the run then ends
    // without a finding.
    if (!measured) return result;
    result.denied = measured->denied;
    if (measured->stop) result.notes.push_back(SysFS::stopNote(*measured->stop, "the Trash"));
    // An empty Trash, or one holding only zero-byte files, gives no candidate, but the denied
    // paths and the stop note set above are still returned.
    if (measured->bytes < 1) return result;

    // Counts what the user sees at the top: a trashed folder with 500 files is one item here,
    // while measured->files counts the files inside. A .DS_Store is left out as file-manager
    // bookkeeping.
    int64_t topLevel = 0;
    for (const auto& item : listing.paths())
        if (platform::lastComponent(item) != ".DS_Store") ++topLevel;

    ReclaimCandidate c;
    c.id = "trash.user";
    c.title = "Trash";
    c.summary =
        "Files you (or Orvel) already moved to the Trash. They still use disk space until the Trash is emptied.";
    c.consequence = "Emptying the Trash permanently deletes everything in it. It cannot be undone. Look through the "
                    "Trash in the file manager first.";
    c.paths = {folder};
    c.bytes = measured->bytes;
    c.itemCount = topLevel;
    c.risk = ReclaimRisk::review;
    c.category = ReclaimCategory::trash;
    c.action = ReclaimAction::emptyTrash;
    c.evidence = {"Measured " + platform::byteCountFile(measured->bytes) + " in " + std::to_string(measured->files) +
                      " files (" + std::to_string(topLevel) + " top-level items)",
                  "Folder: " + shown};
    if (measured->stop) c.evidence.push_back("Size is a minimum: scan stopped early");
    c.lastUsed = measured->newest;
    result.candidates.push_back(std::move(c));
    return result;
}

} // namespace orvel::reclaim
