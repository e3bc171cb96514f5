/*
 * Undoes a journaled copy run: for each item the original is put back from the Trash where needed,
 * then the copy in the vault goes to the Trash. `decide` judges one item and names either the
 * action or the reason to leave it alone. `plan` shows those decisions, while `revert` takes the
 * journal entry, not a plan, and decides again right before it acts on each item. The original
 * comes back before its copy goes, so a failed restore leaves the copy where it is. Changes are
 * gathered in a working list and handed to the journal once, after the last item.
 */
#include "core/copy_reverter.h"

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include "core/activity_stamp.h"
#include "core/path_safety.h"
#include "platform/app_paths.h"
#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/trash.h"

namespace orvel::core {

namespace {

const char* const kUnsafeVault = "The vault folder is not a safe place to remove from.";

// Compares whole path parts, so a name such as "a..b" passes.
bool hasDotDotPart(const std::string& path) {
    const std::vector<std::string> parts = platform::components(path);
    return std::ranges::find(parts, "..") != parts.end();
}

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A dangling link fails stat but still occupies the path, so it counts as existing.
bool existsFollowingOrNot(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 || platform::lexists(path);
}

// Whether what is in the Trash now is the original the copy run moved there,
// not a later item of the same name: the size of a file, the size and the
// number of entries of a folder, as the journal recorded them.
bool isTheTrashedOriginal(const std::string& trashed, const TransferJournalItem& item) {
    // Modification times are not compared here, unlike for the copy in `decide`. A file must also
    // report no entries, so a folder with content never passes for a file.
    auto now = Fingerprint::of(trashed);
    if (!now) return false;
    if (item.isDirectory) return now->size == item.fingerprint.size && now->entries == item.fingerprint.entries;
    return now->entries == 0 && now->size == item.sizeBytes;
}

// A run stopped between moving an original and recording where it went leaves
// the item marked as trashed without a place; the Trash's own record finds it.
std::optional<std::string> findTrashedOriginal(const TransferJournalItem& item) {
    // The same path may have been trashed several times. Items that do not match are dropped
    // before the dates are compared, so a later, different item of the same name cannot hide the
    // right one. On equal dates the first one listed stays.
    std::optional<platform::TrashEntry> newest;
    for (auto& entry : platform::Trash().list()) {
        if (entry.originalPath != item.source || !isTheTrashedOriginal(entry.trashedPath, item)) continue;
        if (!newest || entry.deletedAt > newest->deletedAt) newest = std::move(entry);
    }
    if (!newest) return std::nullopt;
    return newest->trashedPath;
}

} // namespace

// `text` holds the detail for `modified` and `originalMissing` and the whole sentence for
// `unsafe`; the other cases do not use it.
std::string RevertSkip::message() const {
    switch (kind) {
    case Case::modified: return "Changed since the copy (" + text + "); left in place.";
    case Case::originalMissing: return "The original is gone and cannot be restored (" + text + "); the copy is kept.";
    case Case::unsafe: return text;
    case Case::alreadyReverted: return "Already undone.";
    case Case::alreadyGone: return "Already gone from the vault; nothing to remove.";
    case Case::outsideVault: return "Not inside the current vault, so it is left alone.";
    case Case::placeTaken:
        return "Another item now sits where the original was, so the original stays in the Trash and the copy is kept.";
    }
    return text;
}

std::vector<RevertPlanItem> RevertPlan::toTrash() const {
    std::vector<RevertPlanItem> result;
    for (const auto& item : items)
        if (item.action.kind == RevertPlanItem::Action::Case::trashCopy) result.push_back(item);
    return result;
}

// A subset of toTrash: an original is restored only together with the removal of its copy.
std::vector<RevertPlanItem> RevertPlan::toRestore() const {
    std::vector<RevertPlanItem> result;
    for (const auto& item : items)
        if (item.action.kind == RevertPlanItem::Action::Case::trashCopy && item.action.restoreOriginal)
            result.push_back(item);
    return result;
}

std::vector<RevertPlanItem> RevertPlan::skipped() const {
    std::vector<RevertPlanItem> result;
    for (const auto& item : items)
        if (item.action.kind == RevertPlanItem::Action::Case::skip) result.push_back(item);
    return result;
}

int64_t RevertPlan::bytesToTrash() const {
    int64_t total = 0;
    for (const auto& item : toTrash()) total += item.item.sizeBytes;
    return total;
}

int RevertReport::removed() const {
    return static_cast<int>(std::count_if(results.begin(), results.end(), [](const auto& r) {
        return r.outcome.kind == RevertItemResult::Outcome::Case::removed;
    }));
}

// Counts a restored original only when its copy was removed as well. If the copy then failed to
// move, the item counts as failed only.
int RevertReport::originalsRestored() const {
    return static_cast<int>(std::count_if(results.begin(), results.end(), [](const auto& r) {
        return r.outcome.kind == RevertItemResult::Outcome::Case::removed && r.outcome.originalRestored;
    }));
}

int RevertReport::skipped() const {
    return static_cast<int>(std::count_if(results.begin(), results.end(), [](const auto& r) {
        return r.outcome.kind == RevertItemResult::Outcome::Case::skipped;
    }));
}

int RevertReport::failed() const {
    return static_cast<int>(std::count_if(results.begin(), results.end(), [](const auto& r) {
        return r.outcome.kind == RevertItemResult::Outcome::Case::failed;
    }));
}

int64_t RevertReport::bytesRemoved() const {
    int64_t total = 0;
    for (const auto& r : results)
        if (r.outcome.kind == RevertItemResult::Outcome::Case::removed) total += r.item.sizeBytes;
    return total;
}

// The first count is shown even at zero, the others only above it, as in "5 moved to Trash, 2 left
// in place".
std::string RevertReport::summary() const {
    std::string text = std::to_string(removed()) + " moved to Trash";
    if (int restored = originalsRestored(); restored > 0)
        text += ", " + platform::plural(restored, "original") + " restored from Trash";
    if (int count = skipped(); count > 0) text += ", " + std::to_string(count) + " left in place";
    if (int count = failed(); count > 0) text += ", " + std::to_string(count) + " failed";
    return text;
}

// An empty `trash` is replaced by the system's Trash, so `trash_` can be called without a check.
CopyReverter::CopyReverter(std::string vaultPath, TrashMove trash, std::vector<std::string> protectedPaths)
    : vaultPath_(std::move(vaultPath)), trash_(trash ? std::move(trash) : TrashMove(&SystemTrash::move)),
      protectedPaths_(std::move(protectedPaths)) {}

// With "/" or the home folder as the vault, nearly any path of the user would pass the
// inside-the-vault test in `decide`. Both sides are normalized, so another spelling of the home
// folder is recognized too.
bool CopyReverter::vaultIsSane() const {
    if (vaultPath_.empty()) return false;
    std::string vault = PathSafety::normalize(vaultPath_);
    return vault != "/" && vault != PathSafety::normalize(platform::AppPaths::homeFolder());
}

// Goes from the journal's text to the copy and then to the original, and stops at the first reason
// to skip. The copy may go only when it still matches the journal and the original is either in
// place or can be brought back from the Trash.
CopyReverter::Decision CopyReverter::decide(const TransferJournalItem& item) const {
    using Action = RevertPlanItem::Action;
    // A skip carries neither a trashed original nor a judged copy, so callers must look at the
    // action's kind before they dereference either.
    auto skip = [](RevertSkip reason) { return Decision{Action::skipped(std::move(reason)), std::nullopt, {}}; };

    // Comes first, so that undoing the same entry again passes over what is already done.
    if (item.revertedAt) return skip(RevertSkip::alreadyReverted());
    if (!vaultIsSane()) return skip(RevertSkip::unsafe(kUnsafeVault));
    const std::string& destination = item.destination;
    // Checked on the raw text, because normalizing would remove the ".." parts. A NUL would end
    // the path early for system calls, which would then act on another path than the one compared
    // here.
    if (destination.find('\0') != std::string::npos || hasDotDotPart(destination))
        return skip(RevertSkip::outsideVault());
    std::string vault = PathSafety::normalize(vaultPath_);
    std::string resolved = PathSafety::normalize(destination);
    // Both paths are resolved first, so a destination that leads out of the vault through a link
    // is judged by where it really is.
    if (!platform::isBelow(resolved, vault)) return skip(RevertSkip::outsideVault());

    // The copy is judged once, as its fingerprint is compared, and moves as
    // judged: a folder swapped for a link since then refuses the move.
    std::optional<TrashCandidate> copy;
    try {
        copy = TrashJudge(platform::parentPath(destination)).judge(platform::lastComponent(destination));
    } catch (const platform::SystemError& error) {
        // These two codes mean that the copy or a folder above it no longer exists, so `copy`
        // stays empty and the item counts as already gone. Any other error, such as a denied
        // access, says nothing about that and must not pass as gone.
        if (error.code() != ENOENT && error.code() != ENOTDIR) return skip(RevertSkip::unsafe(error.what()));
    }
    if (!copy) return skip(RevertSkip::alreadyGone());
    // The copy moves only while it is the one the run made, where the journal knows who that was.
    if (item.identity) copy->item.identity = item.identity;
    const Fingerprint& fresh = copy->fingerprint;
    // The first difference found is the one reported: a copy that changed in size and time shows
    // "size differs". Any of the three keeps it in place, since it may hold work done after the
    // copy.
    if (fresh.size != item.fingerprint.size) return skip(RevertSkip::modified("size differs"));
    if (fresh.entries != item.fingerprint.entries) return skip(RevertSkip::modified("files were added or removed"));
    if (fresh.mtimeMs != item.fingerprint.mtimeMs) return skip(RevertSkip::modified("edited after the copy"));

    if (existsFollowingOrNot(item.source)) {
        // The run left the original where it was, so nothing has to be restored and the copy can
        // simply go.
        if (!item.originalTrashed) return {Action::trashCopy(false), std::nullopt, std::move(copy->item)};
        // The copy had moved the original away: what sits there now is the original only
        // when the user put it back, and then it matches the copy. Anything else is
        // unrelated, and trashing the copy would leave no live copy at all.
        auto there = Fingerprint::of(item.source);
        // The time is left out of this comparison; size and number of entries are enough to take
        // it for the original put back by hand.
        if (there && there->size == item.fingerprint.size && there->entries == item.fingerprint.entries)
            return {Action::trashCopy(false), std::nullopt, std::move(copy->item)};
        return skip(RevertSkip::placeTaken());
    }
    // The original vanished without the run having trashed it, so the copy may be the last one
    // left and is kept.
    if (!item.originalTrashed) return skip(RevertSkip::originalMissing("it was not moved to the Trash by Orvel"));
    // The journal is only text: restore only from inside a Trash, and never into a protected place.
    std::optional<std::string> trashed = item.originalTrashURL ? item.originalTrashURL : findTrashedOriginal(item);
    // The order matters: the path must be known before it is examined, and it must lie inside a
    // Trash before its existence counts.
    if (!trashed || !platform::Trash().isInsideTrashFiles(*trashed) || !platform::lexists(*trashed))
        return skip(RevertSkip::originalMissing("it is no longer in the Trash"));
    // Needed for a place taken from the journal as well: the name in the Trash may belong to a
    // later item by now.
    if (!isTheTrashedOriginal(*trashed, item))
        return skip(RevertSkip::originalMissing("what is in the Trash under its name is another item"));
    // The folder is not created again; without it there is no place to put the original back, so
    // the copy stays.
    if (!isFolder(platform::parentPath(item.source)))
        return skip(RevertSkip::originalMissing("its folder no longer exists"));
    if (PathSafety::isProtected(item.source, protectedPaths_))
        return skip(RevertSkip::unsafe("The original's place is in a protected location, so it is not put back."));
    // Hands over the path that was just checked, so `revert` restores that very item and does not
    // search again.
    return {Action::trashCopy(true), trashed, std::move(copy->item)};
}

RevertPlan CopyReverter::plan(const TransferJournalEntry& entry) const {
    RevertPlan plan{entry.id, {}};
    for (const auto& item : entry.items) plan.items.push_back(RevertPlanItem{item, decide(item).action});
    return plan;
}

// Works through the items one by one; a failed or skipped item does not stop the next. `journal`
// may be null, and then the changes show in the report only.
RevertReport CopyReverter::revert(const TransferJournalEntry& entry, TransferJournal* journal) const {
    using Outcome = RevertItemResult::Outcome;
    std::vector<TransferJournalItem> working = entry.items;
    RevertReport report{entry.id, {}};

    for (size_t i = 0; i < working.size(); ++i) {
        auto& item = working[i];
        // `item` refers into `working` and is changed below, so the report gets this copy, as the
        // item was before the undo.
        const TransferJournalItem before = item;
        Decision decision = decide(item);
        const auto& action = decision.action;
        if (action.kind == RevertPlanItem::Action::Case::skip) {
            // A copy that is already gone counts as undone, otherwise the entry could never become
            // fully reverted. Other skips leave the item open, so a later undo looks at it again.
            if (action.skip.kind == RevertSkip::Case::alreadyGone) item.revertedAt = ActivityStamp::now();
            report.results.push_back({before, Outcome::skipped(action.skip)});
            continue;
        }

        bool restored = false;
        std::string restoredPath;
        std::optional<platform::FileIdentity> restoredItem; // as it lay in the Trash
        if (action.restoreOriginal) {
            try {
                // Taken before the move, so that a roll back can tell this original from anything
                // else that turns up at its place.
                restoredItem = platform::identityOf(*decision.trashedOriginal);
                // putBack never replaces what appeared at the source since deciding.
                restoredPath = platform::Trash().putBack(*decision.trashedOriginal, item.source);
                restored = true;
            } catch (const platform::SystemError& error) {
                // The copy has not been touched at this point, and leaving the loop's step here
                // keeps it that way.
                report.results.push_back(
                    {before, Outcome::failed("Could not restore the original from the Trash: " +
                                             platform::errnoText(error.code()) + ". The copy was kept.")});
                continue;
            } catch (const std::exception& error) {
                report.results.push_back({before, Outcome::failed(std::string("Could not restore the original from "
                                                                              "the Trash: ") +
                                                                  error.what() + ". The copy was kept.")});
                continue;
            }
        }

        try {
            auto trashedTo = trash_(*decision.copy);
            // Set only once the move has returned without an exception, so an item that failed
            // stays open for another undo.
            item.revertedAt = ActivityStamp::now();
            report.results.push_back({before, Outcome::removed(trashedTo, restored)});
        } catch (const std::exception& error) {
            // Only a restore made in this step is rolled back; an original that was in place all
            // along is not moved.
            if (restored) {
                // Leave things as they were: the original back in the Trash, where the journal can find it.
                // Only the very item put back goes, as judged where it now lies.
                try {
                    // Looks at the path that putBack returned, which is where the original lies
                    // now.
                    auto back = platform::judgeInRealFolder(restoredPath);
                    // If one of these tests fails, the original stays at its source. A later undo
                    // then finds it there, and while its size and entries match it removes only
                    // the copy.
                    if (back && back->identity && restoredItem && restoredItem->admits(*back->identity, true))
                        item.originalTrashURL = SystemTrash::move(*back);
                } catch (const std::exception&) {}
            }
            // The default text, replaced below for two kinds of error: a refusal keeps its own
            // message without this prefix, and a system error is worded from its code.
            std::string text = "Could not move the copy to the Trash: " + std::string(error.what());
            if (dynamic_cast<const platform::MoveRefused*>(&error))
                text = std::string(error.what()) + ".";
            else if (auto system = dynamic_cast<const platform::SystemError*>(&error))
                text = "Could not move the copy to the Trash: " + platform::errnoText(system->code());
            report.results.push_back({before, Outcome::failed(text)});
        }
    }

    TransferJournalEntry updated = entry;
    updated.items = working;
    // Asked after the new items are in place, so the entry is closed as soon as its last open item
    // was undone in this run.
    if (updated.isFullyReverted()) updated.revertedAt = ActivityStamp::now();
    // If no item changed and some are still open, the entry equals the one passed in and the
    // journal is not written.
    if (journal && !(updated == entry)) journal->update(updated);
    return report;
}

} // namespace orvel::core
