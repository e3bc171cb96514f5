/*
 * Runs a confirmed clean-up and accounts for what it freed. Cleaner::run checks the confirmations,
 * keeps the candidates of the requested kind, asks once which are in use, then takes each path
 * through judging, the in-use check and removal by the Deleter it was given. A path ends in one of
 * the report's lists: rejected, blocked, paths or failed. CleanupReceipt::make turns the totals
 * into a record with distinct paths.
 */
#include "cleanup/cleaner.h"

#include <cerrno>
#include <map>
#include <unordered_set>

#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "reclaim/execution/trash_emptier.h"

namespace orvel::cleanup {

FileManagerDeleter::FileManagerDeleter() : deleter_(std::make_shared<reclaim::SystemPermanentDeleter>()) {}

FileManagerDeleter::FileManagerDeleter(std::shared_ptr<reclaim::PermanentDeleter> deleter)
    : deleter_(std::move(deleter)) {}

void FileManagerDeleter::remove(const platform::JudgedItem& item) {
    deleter_->remove(item.path);
}

bool FileManagerDeleter::removeCounting(const platform::JudgedItem& item, int64_t& freedBytes) {
    return deleter_->removeCounting(item.path, freedBytes);
}

void RecordingDeleter::remove(const platform::JudgedItem& item) {
    // Guards the list against runs on other threads; removed() copies it under the same lock.
    std::lock_guard guard(lock_);
    removed_.push_back(item.path);
}

std::vector<std::string> RecordingDeleter::removed() const {
    std::lock_guard guard(lock_);
    return removed_;
}

void TrashingDeleter::remove(const platform::JudgedItem& item) {
    platform::Trash().moveJudgedItem(item);
}

// Matches the check in run, which refuses a permanent deleter for any kind but trash.
std::shared_ptr<Deleter> CleanupDeleters::standard(CleanupKind kind) {
    if (kind == CleanupKind::trash) return std::make_shared<FileManagerDeleter>();
    return std::make_shared<TrashingDeleter>();
}

int64_t CleanupReport::reclaimedBytes() const {
    // A dry run has afterBytes 0, so the subtraction would claim that everything measured was
    // freed.
    if (dryRun) return 0;
    // An item that grew meanwhile, say from 100 to 120 bytes, counts as 0 and not as -20.
    return std::max<int64_t>(0, beforeBytes - afterBytes);
}

CleanupReceipt CleanupReceipt::make(CleanupKind kind, int64_t beforeBytes, int64_t afterBytes,
                                    std::optional<int64_t> freeBefore, std::optional<int64_t> freeAfter,
                                    const std::vector<std::string>& paths, std::string message, bool dryRun,
                                    TimePoint at) {
    CleanupReceipt receipt;
    receipt.kind = kind;
    const auto sums = CleanupMath::reclaimed(beforeBytes, afterBytes);
    receipt.beforeBytes = sums.before;
    receipt.afterBytes = sums.after;
    receipt.reclaimedBytes = dryRun ? 0 : sums.reclaimed;
    receipt.freeBefore = freeBefore;
    receipt.freeAfter = freeAfter;
    // The set only remembers what was met; the vector keeps the paths in their first order.
    std::unordered_set<std::string> seen;
    for (const auto& path : paths)
        if (seen.insert(path).second) receipt.paths.push_back(path);
    receipt.message = std::move(message);
    receipt.at = at;
    receipt.dryRun = dryRun;
    return receipt;
}

CleanupReport Cleaner::run(const std::vector<CleanupCandidate>& candidates, CleanupKind kind, bool confirmed,
                           bool permanentConfirmed, bool dryRun, Deleter& deleter, RunningAppChecking& apps) const {
    // A dry run needs the same confirmations, since dryRun is not looked at until the loop.
    if (!confirmed) throw CleanupError::notConfirmed();
    if (deleter.isPermanent()) {
        if (kind != CleanupKind::trash) throw CleanupError::permanentDeleteNotAllowed();
        if (!permanentConfirmed) throw CleanupError::permanentDeleteNeedsConfirmation();
    }

    // Candidates of another kind are dropped without an entry in the report.
    std::vector<CleanupCandidate> ofKind;
    for (const auto& candidate : candidates)
        if (candidate.kind == kind) ofKind.push_back(candidate);
    // Asked once for the whole run, before the first removal. emplace keeps the first program
    // found for a path.
    std::map<std::string, std::string> blocked;
    for (const auto& blocker : CleanupAppGuard::blockers(ofKind, apps))
        blocked.emplace(blocker.candidate.path, blocker.program);

    CleanupReport report;
    report.dryRun = dryRun;
    report.kind = kind;
    std::unordered_set<std::string> met;
    for (const auto& candidate : ofKind) {
        // A second entry for a path would find the item already gone and be reported as a problem.
        // The path is noted before judging, so a rejected one is also reported once.
        if (!met.insert(candidate.path).second) continue;
        // Checked again right before removal: a folder swapped for a link,
        // moved or renamed since the scan is refused. What is checked is
        // what is removed: the item is judged here and handed on as judged.
        platform::JudgedItem judged;
        try {
            // Judging comes before the in-use check and the dry run, so a preview reports the same
            // kinds of refusal as a real run, and a refused path is never listed as blocked.
            judged = allowlist_.judge(candidate.path, {kind});
        } catch (const CleanupError& error) {
            report.rejected.push_back(error);
            continue;
        } catch (const std::exception& error) {
            report.rejected.push_back(CleanupError::pathRejected(candidate.path, error.what()));
            continue;
        }
        // The item the user saw listed, where the scan knew it.
        if (candidate.identity) judged.identity = candidate.identity;
        if (const auto user = blocked.find(candidate.path); user != blocked.end()) {
            report.blocked.push_back(CleanupError::appRunning(candidate.path, user->second));
            continue;
        }
        if (dryRun) {
            report.beforeBytes += CleanupScanner::measure(candidate.path).bytes;
            report.paths.push_back(candidate.path);
            continue;
        }
        // A deleter that counts what it frees spares a walk over the item
        // before it: what it held is what went plus what is left.
        int64_t freed = 0;
        // Tells what freed will mean below: the whole size measured beforehand when true, only the
        // bytes counted as removed when false.
        bool measuredFirst = false;
        try {
            if (!deleter.removeCounting(judged, freed)) {
                measuredFirst = true;
                freed = CleanupScanner::measure(candidate.path).bytes;
                deleter.remove(judged);
            }
            report.paths.push_back(candidate.path);
        } catch (const std::exception&) {
            // One failure does not end the run; the next candidate still gets its turn.
            report.failed.push_back(candidate.path);
        }
        // Measured after a failure too, because a folder may have been removed in part.
        const int64_t left = CleanupScanner::measure(candidate.path).bytes;
        // If 60 of 100 bytes went, a counting deleter gives 60 + 40 left = 100 before; a measured
        // item already has 100 in freed, and adding what is left would count 40 twice.
        report.beforeBytes += measuredFirst ? freed : freed + left;
        report.afterBytes += left;
    }
    report.permanent = !dryRun && deleter.isPermanent();
    return report;
}

} // namespace orvel::cleanup
