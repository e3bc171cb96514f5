/*
 * Plans, runs and undoes clean-ups in the user's home folder. An approval becomes one step per
 * candidate path, which verdict judges through PathGuard when planning and again just before the
 * step runs. runSteps saves a receipt before the first step and after each further one, and moves
 * to the Trash are named in an intent file before they happen, so a killed run can be recovered by
 * the next run, by receipts or by undo. undo puts items back by path and identity, then marks them
 * in the stored receipt. One process-wide flag admits a single execute or executeBatch at a time;
 * plan, receipts and undo do not take it.
 */
#include "reclaim/execution/reclaim_executor.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <variant>

#include "platform/app_paths.h"
#include "platform/dir_reader.h"
#include "platform/file_identity.h"
#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/text.h"
#include "platform/trash.h"
#include "platform/tree_walk.h"
#include "platform/uuid.h"
#include "platform/volume.h"
#include "reclaim/execution/batch_planner.h"
#include "reclaim/execution/checkpoint_pace.h"
#include "reclaim/execution/path_guard.h"
#include "reclaim/execution/reclaim_journal.h"
#include "reclaim/execution/trash_intents.h"
#include "reclaim/execution/trash_mover.h"
#include "reclaim/scan/reclaim_engine.h"

namespace orvel::reclaim {

namespace {

using Clock = std::chrono::system_clock;

constexpr const char* kNothingChanged = "Nothing was changed.";
constexpr const char* kCancelledStep = "Cancelled before this step ran";
constexpr const char* kCancelledNote =
    "Cancelled. Items already processed stay processed; the rest were left untouched.";
constexpr const char* kTrashDenied = "The system did not allow Orvel to open the Trash: your user may not read it. "
                                     "Check its permissions, or empty the Trash from the file manager.";
constexpr const char* kFolderDenied = "The system did not allow Orvel to open this folder: your user may not read it.";
// Bounds the time verdict spends looking for changes in one folder: beyond this many entries the
// walk stops with the newest time found so far.
constexpr int64_t kChangeWalkCap = 20'000;
// Within a long cache folder the journal is brought up to date this often,
// unless saving is slow (CheckpointPace).
constexpr size_t kCheckpointChildren = 500;
// Time counts as well as the number of children, since a few large ones can take long to move.
constexpr auto kCheckpointInterval = std::chrono::seconds(2);
// A save that took 200 ms puts the next one off by at least 9 × 200 ms = 1.8 s, so saving stays
// near a tenth of the run.
constexpr int kCheckpointCostFactor = 9;
// Children move a group at a time, one sync each: groups start small (a short
// folder pays one sync for a few items) and grow.
constexpr size_t kFirstTrashGroup = 16;
// A group doubles from 16 up to this size, but also ends at a checkpoint due by count. Without
// earlier saves the groups are 16, 32, 64, 128, 256 and then 4, which makes 500.
constexpr size_t kLargestTrashGroup = 512;
constexpr const char* kNotSaved = "Could not save this receipt: ";

// One clean-up at a time in the whole process: every page builds its own executor.
std::mutex gBusyLock;
// Read and written only under gBusyLock. A flag rather than a mutex held through the run lets a
// second caller be answered at once instead of waiting.
bool gBusy = false;

// Texts that go into the journal must be valid UTF-8; names need not be.
std::string clean(const std::string& text) {
    return platform::Text::sanitizeUtf8(text);
}

std::string systemText(const std::exception& error) {
    return clean(error.what());
}

// Only a platform::SystemError carries this knowledge; other exceptions count as ordinary
// failures.
bool isPermissionError(const std::exception& error) {
    if (auto system = dynamic_cast<const platform::SystemError*>(&error)) return system->isPermissionDenied();
    return false;
}

// Keeps the sentence in the receipt short: five leftovers become the first three followed by an
// ellipsis.
std::string leftoverList(const std::vector<std::string>& leftovers) {
    std::string out;
    for (size_t i = 0; i < leftovers.size() && i < 3; ++i) out += (i ? "; " : "") + leftovers[i];
    if (leftovers.size() > 3) out += "; …";
    return out;
}

bool contains(const std::vector<std::string>& list, const std::string& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Newest change time of an item, or nothing when it cannot be read. For the item itself ctime
// counts beside mtime, because ctime also moves on when mtime is set back; for entries below only
// mtime is taken.
std::optional<TimePoint> newestModification(const std::string& path, int64_t cap) {
    auto info = platform::lstatPath(path);
    if (!info) return std::nullopt;
    auto at = [](const struct timespec& time) {
        return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::seconds(time.tv_sec) +
                                                                             std::chrono::nanoseconds(time.tv_nsec)));
    };
    TimePoint newest = std::max(at(info->st_mtim), at(info->st_ctim));
    if (!S_ISDIR(info->st_mode)) return newest;
    int64_t count = 0;
    platform::walkTree(path, {.entry =
                                  [&](const platform::WalkEntry& walked) {
                                      const struct stat& entry = walked.info;
                                      // Stops before the entry over the cap is looked at, so at
                                      // most cap entries are compared.
                                      if (++count > cap) return platform::WalkStep::stop;
                                      newest = std::max(newest, at(entry.st_mtim));
                                      return platform::WalkStep::proceed;
                                  },
                              .failed = {}});
    return newest;
}

int64_t defaultFreeSpace(const std::string& home) {
    try {
        return platform::space(home).availableForImportantUsage;
    } catch (const std::exception&) {
        // The figure is only shown in receipts, so a failed query reads as 0 instead of stopping a
        // clean-up.
        return 0;
    }
}

// A step with the candidate it came from. The candidate is empty for steps that cannot run:
// approved paths no candidate lists, and batch steps refused in executeBatch. It is a copy, since
// verdict needs it again when the step runs.
struct Planned {
    PlanStep step;
    std::optional<ReclaimCandidate> candidate;
};

// A vetted path, or the sentence why not.
struct Checked {
    std::optional<VettedPath> vetted;
    std::string refusal;
};

// What trashContents did. children holds only what really moved, even when the outcome is failed
// because something stayed behind; undo works from that list. movedBytes is an estimate.
struct ContentsResult {
    StepOutcome outcome = StepOutcome::skipped("");
    std::vector<TrashedChild> children;
    int64_t movedBytes = 0;
    std::optional<std::string> notSaved; // the run must stop: what it moved could not be recorded
};

// Saves a receipt; answers why not.
using SaveReceipt = std::function<std::optional<std::string>(const ReclaimReceipt&)>;

// For answers where no step ran, such as a busy executor or an unknown batch; these go back to the
// caller and are not written to the journal.
ReclaimReceipt emptyReceipt(std::vector<std::string> notes) {
    ReclaimReceipt receipt;
    receipt.id = platform::newUUID();
    receipt.date = Clock::now();
    receipt.notes = std::move(notes);
    return receipt;
}

// The folder whose children a contents step handles, opened without following
// a link anywhere on its path, with its names.
struct OpenFolder {
    // Stays open through the step, so that listing, mount checks and permanent removal work on
    // this very folder even if its path comes to name another one meanwhile.
    platform::UniqueFd fd;
    // Read in full before anything is moved or removed, so the changes cannot disturb the listing.
    std::vector<std::string> names;
    std::optional<platform::Placement> placement;
};

// Throws SystemError when the folder cannot be read in full; callers turn that into a failed step
// before touching anything.
OpenFolder openContents(const VettedPath& folder) {
    OpenFolder open;
    open.fd = platform::openFolderNoFollow(folder.path);
    platform::DirReader reader(open.fd.get(), ".", platform::DirReader::Links::refuse);
    if (!reader.valid()) throw platform::SystemError(reader.error(), folder.path);
    while (auto entry = reader.next()) open.names.push_back(std::move(entry->name));
    // next() ends the loop both at the end of the folder and on a read error; without this test a
    // half-read folder would pass for a complete one.
    if (reader.error() != 0) throw platform::SystemError(reader.error(), folder.path);
    // Directory order is arbitrary; sorting makes groups, leftovers and messages come out in a
    // predictable order.
    std::sort(open.names.begin(), open.names.end());
    open.placement = platform::placementAt(open.fd.get(), ".");
    return open;
}

// A child is handled only as itself, one level below its folder, on its
// folder's volume and mount (a bind mount shares the device).
VettedPath vetChild(const OpenFolder& open, const VettedPath& folder, const std::string& name, ReclaimAction action,
                    const PathGuard& guard) {
    // The guard speaks first, so a name it refuses is not looked up in the folder at all.
    VettedPath child = guard.vetChild(folder, name, action);
    if (open.placement) {
        // Something mounted inside a cache folder shows a placement that differs from the folder's
        // own. Emptying the cache must not reach into that other file system.
        auto placement = platform::placementAt(open.fd.get(), name);
        if (placement && *placement != *open.placement) throw Refusal(platform::OnOtherVolume::sentence);
    }
    return child;
}

// The receipt's notes: the batch, the caller's notes, a cancellation, and what
// deleted and trashed items mean for undo and free space.
std::vector<std::string> receiptNotes(const std::vector<StepResult>& results,
                                      const std::optional<std::pair<int64_t, int64_t>>& batch,
                                      const std::vector<std::string>& extraNotes, bool wasCancelled) {
    std::vector<std::string> notes;
    if (batch) notes.push_back("Batch " + std::to_string(batch->first) + " of " + std::to_string(batch->second) + ".");
    notes.insert(notes.end(), extraNotes.begin(), extraNotes.end());
    if (wasCancelled) notes.push_back(kCancelledNote);
    auto any = [&](auto test) { return std::any_of(results.begin(), results.end(), test); };
    if (any([](const StepResult& r) { return r.outcome.kind() == StepOutcome::Kind::deleted; }))
        notes.push_back(
            "Permanently deleted items cannot be restored. They are caches that the app rebuilds by itself.");
    // A contents step that left something behind reads as failed, so its moved children are looked
    // at too. restored is optional, and a child without it counts as still in the Trash.
    if (any([](const StepResult& r) {
            if (r.outcome.kind() == StepOutcome::Kind::trashed) return true;
            return r.children && std::any_of(r.children->begin(), r.children->end(),
                                             [](const TrashedChild& c) { return c.restored != true; });
        })) {
        notes.push_back("Items moved to the Trash can be put back with Undo until the Trash is emptied.");
        notes.push_back(
            "Moving to the Trash does not free space yet. Free space grows only after the Trash is emptied.");
    }
    return notes;
}

// Text, because it is stored in receipts and intent records; restoreOne parses it again to
// compare. Empty when the item's identity cannot be read.
std::optional<std::string> identityText(const std::string& path) {
    auto identity = platform::identityOf(path);
    return identity ? std::optional(identity->text()) : std::nullopt;
}

} // namespace

struct ReclaimExecutor::Impl {
    std::string home;
    std::vector<std::string> protectedPaths;
    ReclaimJournal journal;
    std::shared_ptr<RunningAppChecker> runningApps;
    std::shared_ptr<ReclaimTrasher> trasher;
    // Never empty once the constructor has run, so it is called without a test. vaultPath may be
    // empty, which guardRails checks.
    FreeSpace freeSpace;
    VaultPath vaultPath;

    // Built for each call: the vault may move between two plans.
    PathGuard guardRails() const {
        // A copy, so the vault's present place is added for this guard only and an earlier place
        // does not linger in the list.
        auto list = protectedPaths;
        if (vaultPath)
            if (auto vault = vaultPath(); vault && !vault->empty()) list.push_back(*vault);
        return PathGuard(home, list);
    }

    // Resolved and without a trailing slash, as vetted paths are, so that verdict can compare the
    // two as text.
    std::string homeTrashFiles() const {
        return platform::withoutTrailingSlash(platform::resolveExistingPart(platform::Trash().homeFilesFolder()));
    }

    Checked verdict(const std::string& path, const ReclaimCandidate& candidate, const ReclaimApproval& approval,
                    const PathGuard& guard) const;
    std::vector<Planned> buildPlan(const ReclaimApproval& approval) const;
    ReclaimReceipt busyReceipt(const std::vector<Planned>& planned) const;
    ReclaimReceipt runSteps(const std::vector<Planned>& planned, const ReclaimApproval& approval,
                            const ReclaimProgress& progress, std::optional<std::pair<int64_t, int64_t>> batch,
                            const std::vector<std::string>& extraNotes, const platform::CancelFlag& cancel);
    StepOutcome removeContents(const VettedPath& folder, ReclaimAction action, const PathGuard& guard,
                               const platform::CancelFlag& cancel) const;
    ContentsResult
    trashContents(const VettedPath& folder, int64_t stepBytes, const PathGuard& guard,
                  const platform::CancelFlag& cancel, size_t stepIndex, TrashIntentLog& intents,
                  const std::function<std::optional<std::string>(const ContentsResult&)>& checkpoint) const;
    StepOutcome trashItem(const VettedPath& vetted, size_t stepIndex, TrashIntentLog& intents,
                          std::optional<std::string>& identity, std::optional<std::string>& notSaved) const;
    StepResult undoChildren(const StepResult& result, const std::vector<TrashedChild>& children,
                            const PathGuard& guard) const;
    std::variant<std::string, Refusal> restoreOne(const std::string& original, const std::string& trashPath,
                                                  const std::optional<std::string>& identity,
                                                  const PathGuard& guard) const;
};

// Goes from cheap to costly: first the approval, then the running app, the guard, and last what
// the action itself demands of the item. buildPlan calls it to show the user what would happen;
// runSteps calls it again because an app may have started or a file changed since then. It changes
// nothing and reports each refusal as a sentence.
Checked ReclaimExecutor::Impl::verdict(const std::string& path, const ReclaimCandidate& candidate,
                                       const ReclaimApproval& approval, const PathGuard& guard) const {
    auto refuse = [](std::string reason) { return Checked{std::nullopt, std::move(reason)}; };
    if (!contains(candidate.paths, path)) return refuse("Not one of this item's listed paths");
    // Being listed by a candidate is not enough: the user must have approved this very path.
    if (!approval.approvedPaths.count(path)) return refuse("You did not approve this path");
    switch (candidate.action) {
    case ReclaimAction::systemCommand:
    case ReclaimAction::reportOnly: return refuse("Orvel never runs system commands; copy the command to Terminal");
    case ReclaimAction::emptyTrash:
        // Emptying the Trash cannot be undone, so this consent is needed in both modes.
        if (!approval.allowPermanent) return refuse("Permanent removal was not approved");
        break;
    case ReclaimAction::deleteCacheContents:
        // In recoverable mode the contents go to the Trash and need no such consent. The next test
        // holds in both modes: a cache is emptied only if it is rebuilt by itself.
        if (approval.mode == ReclaimMode::permanent && !approval.allowPermanent)
            return refuse("Permanent removal was not approved");
        if (!(candidate.regenerates && candidate.risk == ReclaimRisk::safe))
            return refuse("Only safe, self-regenerating caches can be deleted permanently");
        break;
    case ReclaimAction::moveToTrash: break;
    }
    // Without a checker the question is not asked. With one, an app that still uses the files must
    // be closed first.
    if (candidate.requiresAppQuit && runningApps && runningApps->isRunning(*candidate.requiresAppQuit))
        return refuse(*candidate.requiresAppQuit + " is running. Quit it first, then try again.");

    VettedPath vetted;
    try {
        // Only a move to the Trash may act on a link, and then on the link itself; emptying a
        // folder through a link would reach its target. The Trash and nearness checks stay on.
        vetted = guard.vet(path, candidate.action, candidate.action == ReclaimAction::moveToTrash, false);
    } catch (const Refusal& refusal) {
        return refuse(refusal.message());
    } catch (const std::exception&) {
        // A check that could not be completed counts as a refusal, not as a pass.
        return refuse("Could not verify this path");
    }
    // vet does not refuse a missing item, so it is sorted out here, before its flags are used.
    if (!vetted.exists) return refuse("No longer exists; skipped");
    const bool realFolder = vetted.isDirectory && !vetted.isSymlink;
    switch (candidate.action) {
    case ReclaimAction::emptyTrash:
        // The action alone does not make a folder the Trash: the resolved path must be that of the
        // home Trash, and a real folder.
        if (vetted.path != homeTrashFiles() || !realFolder) return refuse("Only your own Trash folder can be emptied");
        break;
    case ReclaimAction::deleteCacheContents:
        if (!PathGuard::isAllowlistedCacheRoot(vetted.components))
            return refuse("Not in the list of cache folders Orvel may empty");
        if (!realFolder) return refuse("Not a plain folder");
        break;
    case ReclaimAction::moveToTrash:
        // Caches that rebuild themselves change all the time, so a change since the scan says
        // nothing about them. Other items must be as the user saw them, which takes a scan time to
        // compare with.
        if (candidate.risk == ReclaimRisk::safe && candidate.regenerates) break;
        if (!approval.reportScannedAt)
            return refuse("No scan time recorded, so changes since the scan cannot be ruled out");
        if (auto newest = newestModification(vetted.path, kChangeWalkCap);
            newest && *newest > *approval.reportScannedAt)
            return refuse("Changed since the scan; scan again to review it");
        break;
    default: break;
    }
    return Checked{std::move(vetted), {}};
}

// Makes a step for each path of each candidate, refused ones included with their reason, and then
// for approved paths that no candidate lists. It only reads the file system. Sizes are measured
// afresh here, and the run counts moved and freed bytes from them.
std::vector<Planned> ReclaimExecutor::Impl::buildPlan(const ReclaimApproval& approval) const {
    const PathGuard guard = guardRails();
    std::vector<Planned> planned;
    std::set<std::string> seen;
    for (const auto& candidate : approval.candidates) {
        for (const auto& path : candidate.paths) {
            seen.insert(path);
            PlanStep step;
            step.candidateID = candidate.id;
            step.path = path;
            step.action = candidate.action;
            // Undo can bring back only what went to the Trash: moved items, and cache contents in
            // recoverable mode.
            step.reversible =
                candidate.action == ReclaimAction::moveToTrash ||
                (candidate.action == ReclaimAction::deleteCacheContents && approval.mode == ReclaimMode::recoverable);
            step.risk = candidate.risk;
            Checked checked = verdict(path, candidate, approval, guard);
            if (!checked.vetted) {
                step.verdict = PlanVerdict::refused(checked.refusal);
            } else {
                // A link is acted on as the link: it frees nothing of its target.
                const int64_t now =
                    checked.vetted->isSymlink ? 0 : ReclaimFS::allocatedSize(checked.vetted->path).value_or(0);
                step.bytes = now;
                // A candidate's size covers its paths together, so only a single-path one can be
                // compared. With 900 bytes scanned, 200 now gives a warning, since 300 > 200,
                // while 400 does not. Dividing as double avoids an overflow that multiplying by 3
                // could bring.
                if (candidate.paths.size() == 1 && candidate.bytes > 0 && now > 0 &&
                    (candidate.bytes / 3.0 > now || now / 3.0 > candidate.bytes))
                    step.warning = "Size now differs a lot from the scan (scanned " + std::to_string(candidate.bytes) +
                                   " bytes, now " + std::to_string(now) + " bytes).";
            }
            planned.push_back({std::move(step), candidate});
        }
    }
    // An approval that matches nothing is shown as refused instead of vanishing silently. It has
    // no candidate, so the run could not act on it either.
    for (const auto& path : approval.approvedPaths) {
        if (seen.count(path)) continue;
        PlanStep step;
        step.candidateID = "(none)";
        step.path = path;
        step.action = ReclaimAction::reportOnly;
        step.reversible = true;
        step.verdict = PlanVerdict::refused("Approved, but not a path of any candidate. Ignored.");
        planned.push_back({std::move(step), std::nullopt});
    }
    return planned;
}

// Lists the planned steps as skipped, so the caller sees what did not happen.
ReclaimReceipt ReclaimExecutor::Impl::busyReceipt(const std::vector<Planned>& planned) const {
    ReclaimReceipt receipt = emptyReceipt({kNothingChanged});
    for (const auto& entry : planned)
        receipt.results.push_back(
            {entry.step, StepOutcome::skipped("Another clean-up is already running"), {}, {}, {}});
    return receipt;
}

// Removes the children for good and leaves the folder itself in place. One child's failure does
// not stop the others: it is noted and the step ends as failed, with a count such as "Removed 7 of
// 9". For the Trash, the items on other volumes are handled after the home ones.
StepOutcome ReclaimExecutor::Impl::removeContents(const VettedPath& folder, ReclaimAction action,
                                                  const PathGuard& guard, const platform::CancelFlag& cancel) const {
    const bool trash = action == ReclaimAction::emptyTrash;
    OpenFolder open;
    try {
        open = openContents(folder);
    } catch (const platform::SystemError& error) {
        if (error.isPermissionDenied()) return StepOutcome::failed(trash ? kTrashDenied : kFolderDenied);
        return StepOutcome::failed(systemText(error));
    }
    // The user's Trash includes the Trash of each mounted volume; those are
    // outside the home and trusted by the Trash's own rules instead of the guard.
    std::vector<platform::TrashItem> elsewhere;
    const platform::Trash trashes;
    // Items without a volume belong to the home Trash, whose names open.names already holds;
    // keeping them would count and handle them twice.
    if (trash)
        for (auto& item : trashes.contents(false).items)
            if (!item.volume.empty()) elsewhere.push_back(std::move(item));
    const size_t total = open.names.size() + elsewhere.size();
    if (total == 0) return StepOutcome::skipped("Already empty");
    int64_t removed = 0;
    std::vector<std::string> leftovers;
    // Returns false only on cancellation, which tells both loops to stop. A refusal or an ordinary
    // error becomes a leftover and the next item follows.
    auto removeEach = [&](const std::string& name, const std::function<void()>& remove) {
        if (cancel.isCancelled()) {
            // Goes in as the last entry and serves as a mark: the loop over the other volumes
            // looks for it. Other leftovers contain a name and a colon, so they cannot be mistaken
            // for it.
            leftovers.push_back("cancelled");
            return false;
        }
        try {
            remove();
            ++removed;
        } catch (const Refusal& refusal) {
            leftovers.push_back(clean(name) + ": " + refusal.message());
        } catch (const std::exception& error) {
            // Leaves the whole step: a denied Trash is answered once with advice for the user
            // instead of once per item.
            if (trash && isPermissionError(error)) throw;
            leftovers.push_back(clean(name) + ": " + systemText(error));
        }
        return true;
    };
    try {
        for (const auto& name : open.names) {
            const std::string childPath = folder.path + "/" + name;
            const bool goOn = removeEach(name, [&] {
                // Checked right before the removal, not for the whole list in advance, so that
                // time for changes in between stays short. A refusal thrown here skips the
                // removal.
                vetChild(open, folder, name, action, guard);
                platform::removeTreeAt(open.fd.get(), name, childPath);
                // Only after the item is gone: if the removal throws, the item keeps the record of
                // where it came from.
                if (trash) platform::Trash::removeInfoFor(childPath);
            });
            if (!goOn) break;
        }
        for (const auto& item : elsewhere) {
            if (!leftovers.empty() && leftovers.back() == "cancelled") break;
            const bool goOn = removeEach(platform::lastComponent(item.path) + " (" + item.volume + ")", [&] {
                // A false answer is turned into an exception so that removeEach lists the item as
                // left in place instead of counting it.
                if (!trashes.removeItem(item.path)) throw platform::NotInUsableTrash(item.path);
            });
            if (!goOn) break;
        }
    } catch (const std::exception&) {
        return StepOutcome::failed(kTrashDenied);
    }
    if (leftovers.empty()) return StepOutcome::deleted();
    return StepOutcome::failed("Removed " + std::to_string(removed) + " of " + std::to_string(total) +
                               " items. Left in place: " + leftoverList(leftovers));
}

// Moves one vetted item to the Trash, its place and identity recorded in the
// run's intent file before it moves.
StepOutcome ReclaimExecutor::Impl::trashItem(const VettedPath& vetted, size_t stepIndex, TrashIntentLog& intents,
                                             std::optional<std::string>& identity,
                                             std::optional<std::string>& notSaved) const {
    // Taken before the move, so a run killed right after it still leaves a record by which undo
    // can recognise the item.
    const auto before = identityText(vetted.path);
    auto answers = trasher->trashAll({vetted.path}, [&](const std::vector<TrashIntent>& places) {
        try {
            return intents.append({{stepIndex, false, vetted.path, places.at(0).trashPath, before}});
        } catch (const std::exception& error) {
            // Marks this failure as one of recording, not of moving. Throwing on keeps the item
            // where it is, as nothing may move without its record.
            notSaved = systemText(error);
            throw;
        }
    });
    const TrashAnswer& answer = answers.at(0);
    // Must come before the test of answer.error: the move was called off on purpose, so the step
    // is skipped and the run told to stop, rather than reported as a failed move.
    if (notSaved) return StepOutcome::skipped(kNotSaved + *notSaved);
    if (answer.error) {
        try {
            std::rethrow_exception(answer.error);
        } catch (const std::exception& error) {
            return StepOutcome::failed(systemText(error));
        }
    }
    // The mover's own identity is preferred; otherwise it is read where the item landed. If that
    // place is unknown the step still counts as trashed, and undo will send the user to look in
    // the Trash.
    identity = answer.identity;
    if (!identity && answer.landed) identity = identityText(*answer.landed);
    return StepOutcome::trashed(answer.landed ? std::optional(clean(*answer.landed)) : std::nullopt);
}

// Moves the children of a cache folder to the Trash and leaves the folder itself. Each round
// checks a group, records it in the intent file, moves it and, when CheckpointPace says so, has
// the caller save an interim receipt. It ends early on cancellation or when recording fails. What
// has moved by then is in children, whatever the outcome says.
ContentsResult ReclaimExecutor::Impl::trashContents(
    const VettedPath& folder, int64_t stepBytes, const PathGuard& guard, const platform::CancelFlag& cancel,
    size_t stepIndex, TrashIntentLog& intents,
    const std::function<std::optional<std::string>(const ContentsResult&)>& checkpoint) const {
    ContentsResult result;
    OpenFolder open;
    try {
        open = openContents(folder);
    } catch (const platform::SystemError& error) {
        result.outcome = StepOutcome::failed(error.isPermissionDenied() ? kFolderDenied : systemText(error));
        return result;
    }
    if (open.names.empty()) {
        result.outcome = StepOutcome::skipped("Already empty");
        return result;
    }
    const size_t total = open.names.size();
    std::vector<std::string> leftovers;
    // Works on the result passed in, because checkpoints use it on a copy while the loop goes on
    // with the original.
    auto finish = [&](ContentsResult& into, const std::vector<std::string>& left) {
        // Children are not measured one by one: they get equal shares of the step's size, so 3 of
        // 4 moved from a step of 1000 bytes count as 750. Using double keeps the product from
        // overflowing.
        into.movedBytes = static_cast<int64_t>(static_cast<double>(into.children.size()) *
                                               static_cast<double>(stepBytes) / static_cast<double>(total));
        if (left.empty())
            into.outcome = StepOutcome::trashed();
        else
            into.outcome =
                StepOutcome::failed("Moved " + std::to_string(into.children.size()) + " of " + std::to_string(total) +
                                    " items to the Trash. Left in place: " + leftoverList(left));
    };
    CheckpointPace pace(kCheckpointChildren, kCheckpointInterval, kCheckpointCostFactor, CheckpointPace::Clock::now());
    // Children are checked, then moved a group at a time: the group is named
    // in the intent file and synced with its .trashinfo files before any of it
    // moves. A group never runs past a checkpoint of the receipt.
    struct Child {
        std::string name;
        // Set when the child may move; otherwise leftover says why it stays.
        std::optional<VettedPath> vetted;
        std::optional<std::string> identity; // before the move
        std::string leftover;
    };
    // Takes an exception_ptr because the errors come from two places: caught while checking a
    // child, or handed back by trashAll for one path.
    auto leftoverOf = [](const std::string& name, std::exception_ptr error) {
        try {
            std::rethrow_exception(error);
        } catch (const Refusal& refusal) {
            return clean(name) + ": " + refusal.message();
        } catch (const std::exception& failure) {
            return clean(name) + ": " + systemText(failure);
        }
    };
    size_t next = 0;
    size_t groupSize = kFirstTrashGroup;
    while (next < total) {
        // At least 1, so the loop makes progress: fit returns 0 only for an empty group, and next
        // is below total here.
        const size_t size = std::min(pace.fit(groupSize), total - next);
        groupSize = std::min(groupSize * 2, kLargestTrashGroup);
        std::vector<Child> group;
        std::vector<std::string> paths;
        // Entry i belongs to paths[i], so an intent's index leads back to its child. These are
        // pointers into group, and are therefore taken only once group has stopped growing.
        std::vector<const Child*> moving;
        bool cancelled = false;
        for (size_t i = next; i < next + size; ++i) {
            // Asked before each check, while nothing of this group has moved, so a cancellation
            // here leaves the group untouched.
            if (cancel.isCancelled()) {
                cancelled = true;
                break;
            }
            Child child{open.names[i], std::nullopt, std::nullopt, {}};
            try {
                // Its journal entry could not hold the name, so undo could never find it.
                if (!platform::Text::isValidUtf8(child.name))
                    throw Refusal("Its name cannot be recorded, so it stays in place");
                child.vetted = vetChild(open, folder, child.name, ReclaimAction::deleteCacheContents, guard);
                child.identity = identityText(child.vetted->path);
                // Last in the block: a child whose check or identity throws must not leave a path
                // behind, or paths and moving would no longer match.
                paths.push_back(child.vetted->path);
            } catch (...) {
                // The child may have been vetted before its identity failed. Clearing it keeps it
                // out of moving, where it would have no path.
                child.vetted.reset();
                child.leftover = leftoverOf(child.name, std::current_exception());
            }
            group.push_back(std::move(child));
        }
        for (const auto& child : group)
            if (child.vetted) moving.push_back(&child);
        // Once cancelled, what this group checked stays in place.
        std::optional<std::string> notSaved;
        // Answers come in the order of paths. After a cancellation the mover is not called and
        // there are none, which the loop below has to allow for.
        const auto answers =
            cancelled
                ? std::vector<TrashAnswer>{}
                : trasher->trashAll(paths, [&](const std::vector<TrashIntent>& places) {
                      std::vector<TrashIntentRecord> records;
                      records.reserve(places.size());
                      for (const auto& place : places) {
                          // place.index counts within paths, where refused children are missing,
                          // so it must be looked up in moving and not in group.
                          const Child& child = *moving.at(place.index);
                          records.push_back({stepIndex, true, child.vetted->path, place.trashPath, child.identity});
                      }
                      try {
                          return intents.append(records);
                      } catch (const std::exception& error) {
                          // Kept apart from the errors of single children: when the intent file
                          // cannot be written, the group stays and the run must end.
                          notSaved = systemText(error);
                          throw;
                      }
                  });
        size_t answer = 0;
        // Walks group and answers side by side; answer moves on only for vetted children, because
        // refused ones were never sent. Of three children with the second refused, the third takes
        // answers[1].
        for (const auto& child : group) {
            if (!child.vetted) {
                leftovers.push_back(child.leftover);
            } else if (cancelled) {
                continue;
            } else if (const auto& moved = answers[answer++]; moved.error) {
                // When recording failed, the group's errors share that one cause, so a single line
                // is added further down instead of one per child.
                if (!notSaved) leftovers.push_back(leftoverOf(child.name, moved.error));
            } else {
                auto identity = moved.identity;
                if (!identity && moved.landed) identity = identityText(*moved.landed);
                // An unknown landing place is stored as empty text, which undoChildren reports
                // instead of trying a restore.
                result.children.push_back(
                    {child.vetted->path, clean(moved.landed.value_or("")), std::nullopt, std::move(identity)});
            }
        }
        if (cancelled) {
            leftovers.push_back("cancelled");
            break;
        }
        if (notSaved) {
            result.notSaved = notSaved;
            leftovers.push_back(kNotSaved + *notSaved);
            break;
        }
        // The group is complete here, since both early ends have left the loop. Refused children
        // count as well: next is a position in open.names.
        next += group.size();
        pace.moved(group.size());
        // The same moment decides whether a save is due and marks its start, so its full duration
        // goes into the pace.
        if (const auto began = CheckpointPace::Clock::now(); pace.due(began)) {
            if (checkpoint) {
                ContentsResult partial = result;
                auto left = leftovers;
                // Only the saved copy is marked as cancelled. If the process dies before the next
                // save, the receipt then reads as an interrupted step with the children moved so
                // far.
                left.push_back("cancelled");
                finish(partial, left);
                if (auto error = checkpoint(partial)) {
                    result.notSaved = error;
                    // A leftover line is added only if children remain. If this was the last group
                    // nothing stayed behind, yet notSaved still stops the steps that follow.
                    if (next < total) leftovers.push_back(kNotSaved + *error);
                    break;
                }
            }
            pace.saved(began, CheckpointPace::Clock::now());
        }
    }
    finish(result, leftovers);
    return result;
}

// Runs the planned steps in order and keeps the journal in step with them. Recovery of earlier
// runs comes first, then an initial receipt, and only then is anything touched. The returned
// receipt has one result per planned step, in the same order, whether or not the step ran.
ReclaimReceipt ReclaimExecutor::Impl::runSteps(const std::vector<Planned>& planned, const ReclaimApproval& approval,
                                               const ReclaimProgress& progress,
                                               std::optional<std::pair<int64_t, int64_t>> batch,
                                               const std::vector<std::string>& extraNotes,
                                               const platform::CancelFlag& cancel) {
    // A run killed earlier may have left moves its receipt does not hold yet.
    TrashIntentLog::recover(journal);
    const PathGuard guard = guardRails();
    ReclaimReceipt receipt;
    // Set before the writer and the intent log come into use: the intent file is tied to this id,
    // and later saves must concern the same receipt.
    receipt.id = platform::newUUID();
    receipt.date = Clock::now();
    receipt.freeBefore = freeSpace();
    receipt.mode = approval.mode;
    receipt.runID = approval.runID;
    receipt.bytesMoved = 0;
    if (batch) {
        receipt.batchNumber = batch->first;
        receipt.batchCount = batch->second;
    }
    bool cancelled = false;

    auto notesFor = [&](const std::vector<StepResult>& results, bool wasCancelled) {
        return receiptNotes(results, batch, extraNotes, wasCancelled);
    };
    // What the receipt would say if the run stopped here: the steps not run yet
    // read as cancelled, so a run killed half-way leaves a receipt undo understands.
    auto interim = [&](const std::vector<StepResult>& done, const std::optional<StepResult>& current) {
        ReclaimReceipt copy = receipt;
        copy.results = done;
        if (current) copy.results.push_back(*current);
        // True while steps remain, so the interim notes mention a cancellation even though nobody
        // has cancelled; the final receipt says so only if it happened.
        const bool pending = copy.results.size() < planned.size();
        for (size_t i = copy.results.size(); i < planned.size(); ++i)
            copy.results.push_back({planned[i].step, StepOutcome::skipped(kCancelledStep), {}, {}, {}});
        copy.notes = notesFor(copy.results, pending || cancelled);
        // Free space is not measured for each interim save; the copy simply shows no change.
        copy.freeAfter = receipt.freeBefore;
        return copy;
    };
    ReclaimJournal::ReceiptWriter writer(journal);
    auto save = [&](const ReclaimReceipt& record) { return writer.save(record); };
    TrashIntentLog intents(journal, receipt.id);

    // Saved before the first step: if the journal cannot be written now, the run ends with nothing
    // changed instead of making moves that undo would not know of.
    if (auto error = save(interim({}, std::nullopt))) {
        for (const auto& entry : planned)
            receipt.results.push_back({entry.step, StepOutcome::skipped(kNotSaved + *error), {}, {}, {}});
        receipt.notes = {kNothingChanged};
        receipt.freeAfter = freeSpace();
        return receipt;
    }

    int64_t bytesMoved = 0;
    // Set once what the run did can no longer be recorded: nothing more moves.
    std::optional<std::string> notSaved;
    for (const auto& entry : planned) {
        // Position of this step's result in the receipt. Intent records carry it, so a recovered
        // move can be matched to its step.
        const size_t index = receipt.results.size();
        StepResult result{entry.step, StepOutcome::skipped(""), {}, {}, {}};
        // The order matters: a failed save outranks a cancellation, and both outrank the step's
        // own verdict, so the receipt names the reason that really stopped the run.
        if (notSaved) {
            result.outcome = StepOutcome::skipped(kNotSaved + *notSaved);
        } else if (cancelled || cancel.isCancelled()) {
            result.outcome = StepOutcome::skipped(kCancelledStep);
            cancelled = true;
        } else if (auto refusal = entry.step.verdict.refusal()) {
            result.outcome = StepOutcome::skipped(*refusal);
        } else if (!entry.candidate) {
            result.outcome = StepOutcome::skipped("No matching item");
        } else {
            const ReclaimCandidate& candidate = *entry.candidate;
            // Judged anew: the verdict of the plan may be outdated, not least because earlier
            // steps have run in the meantime. The vetted path used below comes from this check.
            Checked checked = verdict(entry.step.path, candidate, approval, guard);
            if (!checked.vetted) {
                result.outcome = StepOutcome::skipped(checked.refusal);
            } else {
                const VettedPath& vetted = *checked.vetted;
                const bool toTrash = candidate.action == ReclaimAction::moveToTrash ||
                                     (candidate.action == ReclaimAction::deleteCacheContents &&
                                      approval.mode == ReclaimMode::recoverable);
                if (progress)
                    progress(toTrash ? "Moving " + candidate.title + " to the Trash…"
                                     : "Removing " + candidate.title + "…");
                switch (candidate.action) {
                case ReclaimAction::moveToTrash:
                    result.outcome = trashItem(vetted, index, intents, result.identity, notSaved);
                    // A failed or skipped move adds nothing; a successful one adds the size
                    // measured when the step was planned.
                    if (result.outcome.kind() == StepOutcome::Kind::trashed)
                        bytesMoved = saturatingAdd(bytesMoved, entry.step.bytes);
                    break;
                case ReclaimAction::deleteCacheContents:
                    if (approval.mode == ReclaimMode::permanent) {
                        result.outcome = removeContents(vetted, candidate.action, guard, cancel);
                    } else {
                        const auto done = receipt.results;
                        ContentsResult contents = trashContents(vetted, entry.step.bytes, guard, cancel, index, intents,
                                                                [&](const ContentsResult& partial) {
                                                                    // A copy for the interim receipt; result itself gets
                                                                    // its outcome only when trashContents returns.
                                                                    StepResult current = result;
                                                                    current.outcome = partial.outcome;
                                                                    if (!partial.children.empty())
                                                                        current.children = partial.children;
                                                                    ReclaimReceipt record = interim(done, current);
                                                                    // Earlier steps' bytes plus this step's share so
                                                                    // far. The running total itself grows only after the
                                                                    // step, otherwise each checkpoint would count the
                                                                    // same children again.
                                                                    record.bytesMoved =
                                                                        saturatingAdd(bytesMoved, partial.movedBytes);
                                                                    return save(record);
                                                                });
                        result.outcome = contents.outcome;
                        if (!contents.children.empty()) result.children = std::move(contents.children);
                        bytesMoved = saturatingAdd(bytesMoved, contents.movedBytes);
                        // Carried over to the run, so the steps after this one are skipped.
                        if (contents.notSaved) notSaved = contents.notSaved;
                    }
                    break;
                case ReclaimAction::emptyTrash:
                    result.outcome = removeContents(vetted, candidate.action, guard, cancel);
                    break;
                case ReclaimAction::systemCommand:
                case ReclaimAction::reportOnly:
                    // verdict has refused both actions before this point; the case completes the
                    // switch.
                    result.outcome =
                        StepOutcome::skipped("Orvel never runs system commands; copy the command to Terminal");
                    break;
                }
                // Moves to the Trash free nothing yet, so only a completed removal counts. A
                // removal that left something behind reads as failed and adds nothing.
                if (result.outcome.kind() == StepOutcome::Kind::deleted)
                    receipt.bytesFreedEstimate = saturatingAdd(receipt.bytesFreedEstimate, entry.step.bytes);
            }
        }
        receipt.results.push_back(std::move(result));
        receipt.bytesMoved = bytesMoved;
        // Not after the last step, because the final save follows at once. An error here keeps the
        // next steps from moving things that could not be recorded.
        if (receipt.results.size() < planned.size() && !notSaved)
            if (auto error = save(interim(receipt.results, std::nullopt))) notSaved = error;
    }

    receipt.notes = notesFor(receipt.results, cancelled);
    receipt.freeAfter = freeSpace();
    receipt.bytesMoved = bytesMoved;
    // Tried even if an earlier save failed: should it succeed now, the journal holds the moves
    // after all. The note about a failure is added afterwards and so appears only in the returned
    // receipt.
    const auto finalError = save(receipt);
    if (finalError || notSaved) receipt.notes.push_back(kNotSaved + *(finalError ? finalError : notSaved));
    // The receipt holds every move now; until it does, the intent file keeps them findable.
    if (!finalError) intents.finish();
    return receipt;
}

// Returns the path restored to, or a Refusal as a value rather than thrown, so undoing many
// children can go on after one fails. The original location is vetted first, then the item in the
// Trash is confirmed to be the one that moved, and only then is it put back.
std::variant<std::string, Refusal> ReclaimExecutor::Impl::restoreOne(const std::string& original,
                                                                     const std::string& trashText,
                                                                     const std::optional<std::string>& identity,
                                                                     const PathGuard& guard) const {
    const std::string trashPath = platform::pathOfTrashLocation(trashText);
    VettedPath vetted;
    try {
        // Relaxed, and a link allowed, because the item may have been a link or a child near the
        // top of the home when it moved. The protected places still refuse.
        vetted = guard.vet(original, ReclaimAction::moveToTrash, true, true);
    } catch (const Refusal& refusal) {
        return Refusal("Not restored: " + refusal.message());
    } catch (const std::exception&) {
        return Refusal("Not restored: could not verify the original location");
    }
    if (!platform::lexists(trashPath)) return Refusal("It is no longer in the Trash (emptied or moved)");
    // An identity recorded before birth times were has only device and inode: those are compared.
    if (identity) {
        const auto recorded = platform::FileIdentity::parse(*identity);
        const auto now = platform::identityOf(trashPath);
        if (!recorded || !now || !recorded->admits(*now))
            return Refusal("The item in the Trash is no longer the one Orvel moved (the Trash was emptied and the "
                           "name reused). Not restored");
    }
    if (vetted.exists) return Refusal("Something is already at the original location; Orvel never overwrites");
    // The parent is not created again, and lstat makes sure that a link which has taken its place
    // is refused.
    auto parent = platform::lstatPath(platform::parentPath(vetted.path));
    if (!parent || !S_ISDIR(parent->st_mode)) return Refusal("The original folder no longer exists");
    try {
        trasher->restore(trashPath, vetted.path);
    } catch (const std::exception& error) {
        return Refusal(systemText(error));
    }
    return vetted.path;
}

// Restores what is not yet marked as restored and leaves the updated marks in the result for undo
// to store. Calling it again therefore retries only the children that failed before.
StepResult ReclaimExecutor::Impl::undoChildren(const StepResult& old, const std::vector<TrashedChild>& children,
                                               const PathGuard& guard) const {
    StepResult result{old.step, StepOutcome::skipped(""), {}, children, {}};
    if (std::all_of(children.begin(), children.end(), [](const TrashedChild& c) { return c.restored == true; })) {
        result.outcome = StepOutcome::skipped("Already restored");
        result.restored = true;
        return result;
    }
    std::vector<std::string> lines;
    for (auto& child : *result.children) {
        if (child.restored == true) continue;
        const std::string name = clean(platform::lastComponent(child.original));
        // Nothing can be looked up without a location; the child stays unmarked and is reported.
        if (child.trash.empty()) {
            lines.push_back(name + ": the system did not tell Orvel where it went; look in the Trash");
            continue;
        }
        auto restored = restoreOne(child.original, child.trash, child.identity, guard);
        if (std::holds_alternative<std::string>(restored))
            child.restored = true;
        else
            lines.push_back(name + ": " + std::get<Refusal>(restored).message());
    }
    // Counts earlier restores too: of 5 children with 3 back already, one more success and one
    // failure read "Restored 4 of 5".
    const auto k = std::count_if(result.children->begin(), result.children->end(),
                                 [](const TrashedChild& c) { return c.restored == true; });
    const auto n = result.children->size();
    if (!lines.empty()) {
        result.outcome = StepOutcome::failed("Restored " + std::to_string(k) + " of " + std::to_string(n) + ". " +
                                             leftoverList(lines));
    } else {
        // No outcome kind stands for a restore, so skipped carries the sentence and restored tells
        // of the success.
        result.outcome = StepOutcome::skipped("Restored " + platform::plural(k, "item") + " to " + old.step.path);
        result.restored = true;
    }
    return result;
}

// home is copied into Impl, not moved, because the fallback below still needs it. An empty
// freeSpace is replaced by a query of the home's volume.
ReclaimExecutor::ReclaimExecutor(std::string home, std::vector<std::string> protectedPaths,
                                 std::optional<std::string> journalPath, std::shared_ptr<RunningAppChecker> runningApps,
                                 std::shared_ptr<ReclaimTrasher> trasher, FreeSpace freeSpace, VaultPath vaultPath)
    : impl_(std::make_unique<Impl>(
          Impl{home, std::move(protectedPaths), ReclaimJournal(journalPath.value_or(ReclaimJournal::defaultPath())),
               std::move(runningApps), std::move(trasher), std::move(freeSpace), std::move(vaultPath)})) {
    if (!impl_->freeSpace) impl_->freeSpace = [home] { return defaultFreeSpace(home); };
}

// Defined here, where Impl is complete, as the unique_ptr needs the full type to destroy it.
ReclaimExecutor::~ReclaimExecutor() = default;

// Uses the default journal, adds no protected paths beyond the vault and leaves freeSpace empty
// for the constructor to fill.
std::shared_ptr<ReclaimExecutor> ReclaimExecutor::makeDefault(VaultPath vaultPath) {
    return std::make_shared<ReclaimExecutor>(platform::AppPaths::homeFolder(), std::vector<std::string>{}, std::nullopt,
                                             std::make_shared<WorkspaceRunningAppChecker>(),
                                             std::make_shared<SystemTrasher>(), FreeSpace{}, std::move(vaultPath));
}

// Hands out the steps without their candidates. It is not kept: execute and executeBatch build
// their own plan from the approval.
ReclaimPlan ReclaimExecutor::plan(const ReclaimApproval& approval) {
    ReclaimPlan plan;
    for (auto& entry : impl_->buildPlan(approval)) plan.steps.push_back(std::move(entry.step));
    return plan;
}

namespace {

// Holds the process-wide busy flag for one run.
class BusyClaim {
public:
    BusyClaim() {
        std::lock_guard hold(gBusyLock);
        // Another run holds the flag; the claim stays unowned and the caller must ask owned()
        // before going on.
        if (gBusy) return;
        gBusy = true;
        owned_ = true;
    }
    ~BusyClaim() {
        // A claim that was turned down must not clear the flag of the run that holds it.
        if (!owned_) return;
        std::lock_guard hold(gBusyLock);
        gBusy = false;
    }
    // A copy would clear the flag twice, the first time possibly while the run is still going.
    BusyClaim(const BusyClaim&) = delete;
    BusyClaim& operator=(const BusyClaim&) = delete;
    bool owned() const { return owned_; }

private:
    bool owned_ = false;
};

// The step's receipt says something went to the Trash.
bool holdsMove(const StepResult& result) {
    // Children count whatever the outcome, since a contents step that was cut short reads as
    // failed although some of them moved.
    return result.outcome.kind() == StepOutcome::Kind::trashed || (result.children && !result.children->empty());
}

} // namespace

// The claim is taken before planning and released when the function returns, so no other run can
// start between this plan, its steps and the final save. A busy executor still plans, in order to
// name the steps it skips.
ReclaimReceipt ReclaimExecutor::execute(const ReclaimApproval& approval, const ReclaimProgress& progress,
                                        platform::CancelFlag cancel) {
    BusyClaim claim;
    if (!claim.owned()) return impl_->busyReceipt(impl_->buildPlan(approval));
    return impl_->runSteps(impl_->buildPlan(approval), approval, progress, std::nullopt, {}, cancel);
}

// Runs one batch, counted from 0. The batch decides only which steps run; verdicts and sizes come
// from a fresh plan, matched by step id. Without batches in the approval, the fresh plan is split
// by the same limit.
ReclaimReceipt ReclaimExecutor::executeBatch(const ReclaimApproval& approval, int64_t batchIndex,
                                             const ReclaimProgress& progress, platform::CancelFlag cancel) {
    BusyClaim claim;
    if (!claim.owned()) return impl_->busyReceipt(impl_->buildPlan(approval));
    const auto fresh = impl_->buildPlan(approval);
    std::vector<ReclaimBatch> batches;
    if (approval.batches) {
        batches = *approval.batches;
    } else {
        ReclaimPlan plan;
        for (const auto& entry : fresh) plan.steps.push_back(entry.step);
        batches = BatchPlanner::split(plan, approval.batchMaxBytes);
    }
    // Messages count batches from 1, hence the +1. Nothing is saved for an index out of range.
    if (batchIndex < 0 || batchIndex >= static_cast<int64_t>(batches.size())) {
        ReclaimReceipt receipt =
            emptyReceipt({"There is no batch " + std::to_string(batchIndex + 1) + ". " + kNothingChanged});
        receipt.freeBefore = impl_->freeSpace();
        receipt.freeAfter = impl_->freeSpace();
        return receipt;
    }
    // Points into fresh, which must stay unchanged while index is in use. For a repeated id the
    // first step is kept.
    std::map<std::string, const Planned*> index;
    for (const auto& entry : fresh) index.emplace(entry.step.id(), &entry);
    std::vector<Planned> toRun;
    for (const auto& step : batches[static_cast<size_t>(batchIndex)].steps) {
        auto found = index.find(step.id());
        // Refused even if the batch lists it, and stripped of its candidate: emptying the Trash
        // would also destroy what other steps have just moved there.
        if (found != index.end() && found->second->step.action == ReclaimAction::emptyTrash) {
            PlanStep refused = found->second->step;
            refused.verdict =
                PlanVerdict::refused("Emptying the Trash is its own separate step and is never part of a batch");
            toRun.push_back({std::move(refused), std::nullopt});
        } else if (found != index.end()) {
            toRun.push_back(*found->second);
        } else {
            PlanStep refused = step;
            // The step was in the batch but the approval no longer yields it. It stays in the
            // receipt with this reason.
            refused.verdict = PlanVerdict::refused("Not part of this approval any more");
            toRun.push_back({std::move(refused), std::nullopt});
        }
    }
    std::vector<std::string> extra;
    int64_t allowed = 0;
    for (const auto& entry : toRun)
        if (entry.step.verdict.isAllowed()) allowed = saturatingAdd(allowed, entry.step.bytes);
    // Compares present sizes with the limit: two steps now at 600 and 700 bytes exceed a limit of
    // 1000 and bring a note, but the batch still runs. A single step cannot be split further, so
    // it gets none.
    if (allowed > approval.batchMaxBytes && toRun.size() >= 2)
        extra.push_back("This batch is now larger than planned (" + std::to_string(allowed) +
                        " bytes against a limit of " + std::to_string(approval.batchMaxBytes) +
                        "); the items changed size since the plan.");
    return impl_->runSteps(toRun, approval, progress, std::pair{batchIndex + 1, static_cast<int64_t>(batches.size())},
                           extra, cancel);
}

// Loads with recovery, as undo does, so moves known only from the intent file of a killed run are
// listed too.
std::vector<ReclaimReceipt> ReclaimExecutor::receipts() {
    auto list = TrashIntentLog::loadRecovered(impl_->journal);
    std::reverse(list.begin(), list.end());
    return list;
}

// Answers with one result per step of the receipt, in its order, or with an empty list for an
// unknown id. Files are put back first and the journal is updated afterwards. Repeating it is
// harmless for what is already marked as restored.
std::vector<StepResult> ReclaimExecutor::undo(const std::string& receiptID) {
    const auto list = TrashIntentLog::loadRecovered(impl_->journal);
    auto found = std::find_if(list.begin(), list.end(), [&](const ReclaimReceipt& r) { return r.id == receiptID; });
    if (found == list.end()) return {};
    const PathGuard guard = impl_->guardRails();
    std::vector<StepResult> results;
    for (const auto& old : found->results) {
        // Before the outcome is looked at: a contents step may read as failed and still have moved
        // children to bring back.
        if (old.children && !old.children->empty()) {
            results.push_back(impl_->undoChildren(old, *old.children, guard));
            continue;
        }
        StepResult result{old.step, StepOutcome::skipped(""), {}, {}, {}};
        switch (old.outcome.kind()) {
        case StepOutcome::Kind::skipped:
        case StepOutcome::Kind::failed:
            result.outcome = StepOutcome::skipped("Nothing was removed by this step");
            break;
        case StepOutcome::Kind::deleted:
            result.outcome =
                StepOutcome::skipped("Permanently deleted caches cannot be restored; the app rebuilds them");
            break;
        case StepOutcome::Kind::trashed:
            if (old.restored == true) {
                result.outcome = StepOutcome::skipped("Already restored");
                result.restored = true;
            } else if (!old.outcome.trashURL() || old.outcome.trashURL()->empty()) {
                result.outcome =
                    StepOutcome::failed("The system did not tell Orvel where the item went; look in the Trash");
            } else {
                auto restored = impl_->restoreOne(old.step.path, *old.outcome.trashURL(), old.identity, guard);
                if (auto* path = std::get_if<std::string>(&restored)) {
                    result.outcome = StepOutcome::skipped("Restored to " + clean(*path));
                    result.restored = true;
                } else {
                    result.outcome = StepOutcome::failed(std::get<Refusal>(restored).message());
                }
            }
            break;
        }
        results.push_back(std::move(result));
    }
    // Works on the stored receipts rather than the list loaded above, so the receipt is found
    // again by id.
    impl_->journal.mutate([&](std::vector<ReclaimReceipt>& stored) {
        for (auto& receipt : stored) {
            if (receipt.id != receiptID) continue;
            // Results are paired by position, so nothing is written if the two lists do not have
            // the same length.
            if (receipt.results.empty() || receipt.results.size() != results.size()) return;
            bool carried = false;
            for (size_t i = 0; i < results.size(); ++i) {
                StepResult& into = receipt.results[i];
                // A move read from an intent file the journal could not take
                // then: stored with its mark, so the receipt never says it stayed.
                if (!holdsMove(into) && holdsMove(found->results[i])) {
                    into = found->results[i];
                    carried = true;
                }
                // Only a success is written; a failed attempt must not erase an earlier mark. The
                // sentences of this undo are not stored, and the outcome of the original run
                // stays.
                if (results[i].restored == true) into.restored = true;
                if (results[i].children) into.children = results[i].children;
            }
            // The old notes may say that steps were cancelled or mention no move; they have to fit
            // the results just taken over.
            if (carried) receipt.notes = found->notes;
            return;
        }
    });
    return results;
}

// Every Trash the user has: the home one and each mounted volume's, each
// listed and measured from descriptors, never through a link.
TrashSizeResult ReclaimExecutor::trashSize() {
    const auto contents = platform::Trash().contents(true);
    // A home Trash that cannot be read gives a sentence instead of numbers, since a size of 0
    // would look like an empty Trash.
    if (const int error = contents.homeError) {
        if (platform::isPermissionDenied(error))
            return {std::nullopt, std::nullopt,
                    std::string("Orvel cannot read your Trash: your user may not read it. Its permissions decide "
                                "who may. Your items are still there, and you can look at or empty the Trash from the "
                                "file manager.")};
        return {std::nullopt, std::nullopt,
                "Orvel could not read your Trash: " + clean(platform::SystemError(error, trashFolderPath()).what())};
    }
    if (contents.homeNote) return {std::nullopt, std::nullopt, clean(*contents.homeNote)};
    int64_t bytes = 0;
    // Saturating, so that very large sums stay at the limit instead of wrapping round to a
    // negative size.
    for (const auto& item : contents.items) bytes = saturatingAdd(bytes, item.allocatedBytes);
    return {bytes, static_cast<int64_t>(contents.items.size()), std::nullopt};
}

std::string ReclaimExecutor::trashFolderPath() const {
    return platform::Trash().homeFilesFolder();
}

} // namespace orvel::reclaim
