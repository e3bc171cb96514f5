#include "duplicates/duplicate_cleaner.h"

#include <sys/stat.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "activity/activity_store.h"
#include "core/path_safety.h"
#include "duplicates/folder_walker.h"
#include "platform/app_paths.h"
#include "platform/calendar.h"
#include "platform/file_identity.h"
#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/trash.h"
#include "platform/uuid.h"
#include "reclaim/execution/checkpoint_pace.h"
#include "reclaim/execution/trash_mover.h"

namespace orvel::duplicates {

namespace {

constexpr auto kRewriteEvery = std::chrono::seconds(2);

// Whether the item at `path` is the one recorded. A trashed file was renamed
// after its identity may have been taken, so a change time no longer tells;
// device, inode, size and a birth time still do.
bool isRecordedItem(const std::string& recorded, const std::string& path, bool movedSince) {
    const auto was = platform::FileIdentity::parse(recorded);
    const auto now = platform::identityOf(path);
    return was && now && was->admits(*now, movedSince);
}

double secondsOf(TimePoint moment) {
    return std::chrono::duration<double>(moment.time_since_epoch()).count();
}

std::shared_ptr<reclaim::ReclaimTrasher> orSystem(std::shared_ptr<reclaim::ReclaimTrasher> trasher) {
    return trasher ? std::move(trasher) : std::make_shared<reclaim::SystemTrasher>();
}

// Whether the file listed by the scan still stands as it did: its size, its
// modification time and, where the scan recorded it, its change time, which
// a program that rewrites a file and puts its time back cannot restore.
bool unchangedSinceScan(const DuplicateFile& file, const struct stat& info) {
    const double modified = double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
    if (int64_t(info.st_size) != file.sizeBytes || std::fabs(modified - secondsOf(file.modified)) >= 0.01) return false;
    const auto& scanned = file.identity;
    if (!scanned || scanned->stamp != platform::FileIdentity::Stamp::change) return true;
    return scanned->admits(platform::FileIdentity::ofStatus(info));
}

// Why a planned file may not move now; none when it may.
std::optional<std::string> changedSinceScan(const DuplicateFile& file) {
    struct stat info {};
    if (::lstat(file.path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "no longer a regular file";
    if (!unchangedSinceScan(file, info)) return "changed since the scan";
    return std::nullopt;
}

// Why a group's keeper does not keep the scanned bytes any more; none when it
// does. Who it is and its change time are the scan's, where the scan recorded them.
std::optional<std::string> keeperProblem(const PlannedGroup& group) {
    struct stat info {};
    if (::lstat(group.keeper.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "keeper is missing";
    for (const auto& member : group.members)
        if (member.path == group.keeper && !unchangedSinceScan(member, info)) return "keeper changed since the scan";
    return std::nullopt;
}

// A file about to move and the planned groups it is a copy in.
struct Candidate {
    const DuplicateFile* file = nullptr;
    std::vector<size_t> groups; // indexes into the plan's groups
};

void record(activity::ActivityStore* store, const activity::NewActivity& activity) {
    if (!store) return;
    try {
        store->append(activity);
    } catch (const std::exception&) {
        // The clean-up stands without its record.
    }
}

// The planned files that may move: copies in groups whose keeper still holds
// the scanned bytes, neither keepers themselves nor protected. Every other
// group and file is a failure.
std::vector<Candidate> candidatesOf(const TrashPlan& plan, const std::set<std::string>& keepers,
                                    const std::vector<std::string>& protectedPaths, CleanupResult& result) {
    std::map<std::string, std::vector<size_t>> active; // copy -> its groups
    for (size_t g = 0; g < plan.groups.size(); ++g) {
        const auto& group = plan.groups[g];
        // The keeper is checked as the copies are: one edited since the scan
        // no longer holds the bytes its copies hold.
        if (auto problem = keeperProblem(group)) {
            result.failures.push_back({group.keeper, *problem + "; group left untouched"});
            continue;
        }
        for (const auto& member : group.members)
            if (member.path != group.keeper) active[member.path].push_back(g);
    }

    std::vector<Candidate> candidates;
    for (const auto& file : plan.trashFiles) {
        const auto groups = active.find(file.path);
        if (groups == active.end()) continue;
        if (keepers.contains(file.path)) {
            result.failures.push_back({file.path, "is a keeper"});
        } else if (core::PathSafety::isProtected(file.path, protectedPaths)) {
            result.failures.push_back({file.path, "protected path"});
        } else {
            candidates.push_back({&file, groups->second});
        }
    }
    return candidates;
}

// Whether every keeper of the candidate's groups still holds the scanned
// bytes, checked right before the candidate moves: a keeper replaced or gone
// since an earlier copy of its group moved stops the rest of that group
// (`stopped`), with its reason once; what moved before stays undoable.
bool keepersStand(const Candidate& candidate, const TrashPlan& plan, std::vector<char>& stopped,
                  CleanupResult& result) {
    bool stand = true;
    for (const size_t g : candidate.groups) {
        if (stopped[g]) {
            stand = false;
            continue;
        }
        if (auto problem = keeperProblem(plan.groups[g])) {
            stopped[g] = 1;
            result.failures.push_back({plan.groups[g].keeper, *problem + "; the rest of its group stays in place"});
            stand = false;
        }
    }
    return stand;
}

// Names the files about to move, with who they are, before the first one moves.
JournalBatch nameBatch(const std::vector<Candidate>& candidates, const std::set<std::string>& keepers,
                       DuplicateJournal& journal) {
    JournalBatch batch{platform::newUUID(), std::chrono::system_clock::now(), {}, {keepers.begin(), keepers.end()}};
    for (const auto& [file, groups] : candidates) {
        const auto identity = platform::identityOf(file->path);
        batch.entries.push_back({file->path, "", file->sizeBytes, false, identity ? identity->text() : ""});
    }
    try {
        journal.append(batch);
    } catch (const std::exception& error) {
        throw DuplicateCleanupError::journalWriteFailed(error.what());
    }
    return batch;
}

SkippedEntry notSaved(const DuplicateJournal& journal, const std::exception& error) {
    return {journal.fileURL(), std::string(DuplicateCleaner::undoRecordNotSaved) + error.what()};
}

// Checks the file again and moves it to the Trash: its journal entry, where
// it landed; none, with a failure, when it may not move or did not.
std::optional<JournalEntry> moveToTrash(const DuplicateFile& file, reclaim::ReclaimTrasher& trasher,
                                        CleanupResult& result) {
    if (auto reason = changedSinceScan(file)) {
        result.failures.push_back({file.path, *reason});
        return std::nullopt;
    }
    // The file as checked, for the move. One the scan knew moves only as that
    // file, from its folder's real place. One it did not know (a plan made
    // without the scan) is judged where it lies, never through a link on the
    // way. The journal records who it is now.
    std::optional<platform::JudgedItem> item;
    std::string why;
    if (file.identity) {
        item = platform::judgeInRealFolder(file.path, &why);
    } else {
        try {
            item = platform::judgeItem(file.path).item;
        } catch (const std::exception& error) {
            why = error.what();
        }
    }
    if (!item) {
        result.failures.push_back({file.path, why});
        return std::nullopt;
    }
    JournalEntry entry{file.path, "", file.sizeBytes, false, item->identity ? item->identity->text() : ""};
    if (file.identity) item->identity = file.identity;
    auto answer = trasher.trashJudged({*item}).at(0);
    if (answer.error) {
        try {
            std::rethrow_exception(answer.error);
        } catch (const std::exception& error) {
            result.failures.push_back({file.path, error.what()});
        } catch (...) {
            result.failures.push_back({file.path, "could not be moved to the Trash"});
        }
        return std::nullopt;
    }
    if (!answer.landed) {
        result.failures.push_back({file.path, "trashed, but the Trash location is unknown; cannot undo"});
        return std::nullopt;
    }
    entry.trashed = *answer.landed;
    // Who it is where it landed, where the trasher can tell.
    if (answer.identity) entry.identity = *answer.identity;
    return entry;
}

// Moves the candidates in turn, rewriting the batch now and then to say what
// moved; stops at the first rewrite that fails. False when it stopped.
bool moveAll(const std::vector<Candidate>& candidates, const TrashPlan& plan, const JournalBatch& batch,
             DuplicateJournal& journal, reclaim::ReclaimTrasher& trasher, CleanupResult& result) {
    // What the journal says while the clean-up runs: the moves so far, then the files not yet tried.
    auto progressBatch = [&](size_t next) {
        JournalBatch now = batch;
        now.entries = result.trashed;
        for (size_t i = next; i < candidates.size(); ++i) now.entries.push_back(batch.entries[i]);
        return now;
    };
    reclaim::CheckpointPace pace(std::numeric_limits<size_t>::max(), kRewriteEvery, 0,
                                 reclaim::CheckpointPace::Clock::now());
    std::vector<char> stopped(plan.groups.size(), 0);
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (!keepersStand(candidates[i], plan, stopped, result)) continue;
        auto entry = moveToTrash(*candidates[i].file, trasher, result);
        if (!entry) continue;
        result.trashed.push_back(std::move(*entry));
        pace.moved(1);
        if (const auto began = reclaim::CheckpointPace::Clock::now(); pace.due(began)) {
            try {
                journal.update(progressBatch(i + 1));
            } catch (const std::exception& error) {
                // No further move without its record.
                result.failures.push_back(notSaved(journal, error));
                return false;
            }
            pace.saved(began, reclaim::CheckpointPace::Clock::now());
        }
    }
    return true;
}

void recordCleanup(activity::ActivityStore* activity, const TrashPlan& plan, size_t kept, const CleanupResult& result) {
    bool similar = false;
    for (const auto& group : plan.groups) similar = similar || group.kind == DuplicateKind::similar;
    const int64_t moved = int64_t(result.trashed.size());
    record(activity,
           {activity::ActivityKind::cleanup, moved, result.bytes(), std::string("Duplicates"), std::string("Trash"),
            result.failures.empty() ? activity::ActivityResult::ok : activity::ActivityResult::partial,
            "Moved " + platform::plural(moved, "duplicate file") + " to the Trash, kept " + std::to_string(kept) +
                " (" + (similar ? "includes similar images" : "identical copies") + "). Undo: Duplicates page.",
            std::nullopt});
}

} // namespace

int64_t CleanupResult::bytes() const {
    int64_t total = 0;
    for (const auto& e : trashed) total += e.bytes;
    return total;
}

namespace DuplicateCleaner {

CleanupResult execute(const TrashPlan& plan, DuplicateJournal& journal, activity::ActivityStore* activity,
                      const std::vector<std::string>& protectedPaths,
                      std::shared_ptr<reclaim::ReclaimTrasher> trasher) {
    trasher = orSystem(std::move(trasher));
    CleanupResult result;
    const auto keeperList = plan.keeperPaths();
    const std::set<std::string> keepers(keeperList.begin(), keeperList.end());
    const auto candidates = candidatesOf(plan, keepers, protectedPaths, result);
    if (candidates.empty()) return result;

    JournalBatch batch = nameBatch(candidates, keepers, journal);
    const bool saving = moveAll(candidates, plan, batch, journal, *trasher, result);
    if (result.trashed.empty()) {
        try {
            journal.remove(batch.id);
        } catch (const std::exception&) {
            // A batch that names only files still in place puts nothing back.
        }
        return result;
    }
    batch.entries = result.trashed;
    try {
        journal.update(batch);
    } catch (const std::exception& error) {
        if (saving) result.failures.push_back(notSaved(journal, error));
    }
    result.batchID = batch.id;
    recordCleanup(activity, plan, keepers.size(), result);
    return result;
}

RestoreResult restore(JournalBatch batch, DuplicateJournal& journal, activity::ActivityStore* activity,
                      std::shared_ptr<reclaim::ReclaimTrasher> trasher) {
    trasher = orSystem(std::move(trasher));
    RestoreResult result;
    const auto protectedPaths = FolderWalker::defaultProtectedPaths(platform::AppPaths::homeFolder());
    std::optional<std::vector<platform::TrashEntry>> listing;
    for (auto& entry : batch.entries) {
        if (entry.restored) continue;
        const std::string& original = entry.original;
        if (!original.starts_with('/') || platform::standardize(original) != original) {
            result.failures.push_back({original, "not an absolute path"});
            continue;
        }
        if (core::PathSafety::isProtected(original, protectedPaths)) {
            result.failures.push_back({original, "protected path"});
            continue;
        }
        if (platform::lexists(original)) {
            if (entry.trashed.empty() && isRecordedItem(entry.identity, original, false)) {
                // Named before a move that never happened (the clean-up stopped): it is where it was.
                entry.restored = true;
                continue;
            }
            result.failures.push_back({original, "something already exists at the original path"});
            continue;
        }
        std::string trashed = entry.trashed;
        if (trashed.empty()) {
            // Only the intent was recorded: find the file by where it came from and who it is.
            if (!listing) listing = platform::Trash().list();
            for (const auto& item : *listing)
                if (item.originalPath == original && isRecordedItem(entry.identity, item.trashedPath, true))
                    trashed = item.trashedPath;
            if (trashed.empty()) {
                result.failures.push_back({original, "no longer in the Trash"});
                continue;
            }
        }
        if (!isRecordedItem(entry.identity, trashed, true)) {
            result.failures.push_back({trashed, "no longer in the Trash"});
            continue;
        }
        try {
            // Missing folders on the way are made again, never through a link.
            trasher->restore(trashed, original);
        } catch (const platform::SystemError& error) {
            result.failures.push_back(
                {original, error.code() == EEXIST ? "something already exists at the original path" : error.what()});
            continue;
        } catch (const std::exception& error) {
            result.failures.push_back({original, error.what()});
            continue;
        }
        entry.trashed = trashed;
        entry.restored = true;
        result.restored.push_back(original);
    }
    // Entries of files that never moved are no part of the batch.
    std::erase_if(batch.entries, [](const JournalEntry& e) { return e.trashed.empty() && e.restored; });
    try {
        journal.update(batch);
    } catch (const std::exception& error) {
        // The files are back; the record still says they are in the Trash.
        result.failures.push_back(notSaved(journal, error));
    }

    if (!result.restored.empty()) {
        int64_t bytes = 0;
        for (const auto& e : batch.entries)
            if (e.restored) bytes += e.bytes;
        const int64_t count = int64_t(result.restored.size());
        record(activity,
               {activity::ActivityKind::cleanup, count, bytes, std::string("Trash"), std::string("Duplicates"),
                result.failures.empty() ? activity::ActivityResult::ok : activity::ActivityResult::partial,
                "Undo: restored " + platform::plural(count, "file") + " from the Trash.", std::nullopt});
    }
    return result;
}

} // namespace DuplicateCleaner

} // namespace orvel::duplicates
