/*
 * Measures the caches and the Trash and removes what the user confirmed, with the slow work on a
 * background worker and the model's state changed in callbacks. refresh() sends copies of the
 * dependencies to the worker and stored() installs the answer. A removal starts with a request
 * that fills pending_, goes through confirm() to the Cleaner, and then refreshes and builds the
 * outcome to show. Each background job holds the pin, and each path that ends it must release the
 * pin once.
 */
#include "app/pages/cleanup/cleanup_model.h"

#include <algorithm>
#include <variant>

#include "core/organizer_settings.h"
#include "platform/app_paths.h"
#include "platform/paths.h"
#include "platform/trash.h"
#include "platform/uuid.h"
#include "platform/xdg_folders.h"

namespace orvel::app {

using namespace cleanup;

// scan is left empty here; the constructor supplies the standard scanner.
CleanupModelDeps CleanupModelDeps::system() {
    CleanupModelDeps deps;
    // Without a trailing "/": every child would be refused.
    const std::string home = platform::standardize(platform::AppPaths::homeFolder());
    const auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
    std::vector<std::string> vault;
    if (settings.vaultPath) vault.push_back(platform::AppPaths::expandTilde(*settings.vaultPath));
    const auto cache = platform::cacheHome(home, vault);
    deps.allowlist =
        CleanupAllowlist(home, CleanupRoot::standard(home, cache.path, platform::Trash().homeFilesFolder()));
    deps.cacheNotice = cache.notice;
    deps.apps = std::make_shared<SystemRunningApps>();
    deps.deleter = [](CleanupKind kind) { return CleanupDeleters::standard(kind); };
    deps.freeBytes = [home] { return CleanupScanner::freeBytes(home); };
    const int days = settings.cacheMaxAgeDays;
    // Limits below 2 become 1, zero and negative settings included: 30 stays 30, while 0 and -5
    // both give 1.
    deps.maxAgeDays = days >= 2 ? days : 1;
    return deps;
}

// What one measurement brings back from the worker. It travels as a single value so that the scan,
// the running apps and the free space are replaced together.
struct CleanupModel::Measured {
    CleanupScan scan;
    std::map<std::string, std::string> inUse;
    std::optional<int64_t> freeBytes;
};

std::shared_ptr<CleanupModel> CleanupModel::make(CleanupModelDeps deps) {
    std::shared_ptr<CleanupModel> model(new CleanupModel(std::move(deps)));
    // The pin needs the shared pointer, which exists only after construction, so the constructor
    // cannot bind it. Without this step the hold() in refresh() and confirm() would have no model
    // to keep.
    model->pin_.bind(model);
    return model;
}

// Empty dependencies are filled in here, so the other methods call them without a check. The limit
// is clamped again because deps may come from a caller other than system().
CleanupModel::CleanupModel(CleanupModelDeps deps) : deps_(std::move(deps)) {
    if (!deps_.apps) deps_.apps = std::make_shared<NoRunningApps>();
    if (!deps_.deleter) deps_.deleter = [](CleanupKind kind) { return CleanupDeleters::standard(kind); };
    if (!deps_.scan) deps_.scan = [](const CleanupAllowlist& allowlist) { return CleanupScanner(allowlist).scan(); };
    // Without a way to measure, free space is reported as unknown and not as zero.
    if (!deps_.freeBytes) deps_.freeBytes = [] { return std::optional<int64_t>(); };
    deps_.maxAgeDays = std::max(1, deps_.maxAgeDays);
}

// The order is that of the allowlist's roots, not of the scan, and roots without items are left
// out: with roots A, B and C and items in C and A, the result is A, C.
std::vector<CleanupCategory> CleanupModel::categories() const {
    std::vector<CleanupCategory> result;
    const auto caches = scan_.candidatesOf(CleanupKind::cache);
    for (const auto& root : deps_.allowlist.roots()) {
        if (root.kind != CleanupKind::cache) continue;
        CleanupCategory category{root, {}};
        for (const auto& candidate : caches)
            if (candidate.rootID == root.id) category.items.push_back(candidate);
        if (!category.items.empty()) result.push_back(std::move(category));
    }
    return result;
}

// Limited to caches. The Trash is not picked item by item; requestTrash() takes all of it.
std::vector<CleanupCandidate> CleanupModel::chosen() const {
    return selection_.chosen(scan_.candidatesOf(CleanupKind::cache));
}

void CleanupModel::refresh(std::function<void()> then) {
    if (scanning_) {
        if (then) then();
        return;
    }
    if (then) afterScan_.push_back(std::move(then));
    scanning_ = true;
    error_.reset();
    emit changed();
    // Taken before the job starts and given back at the end of stored(), so the model is still
    // there when the answer arrives.
    pin_.hold();
    runInBackground(
        this,
        [allowlist = deps_.allowlist, apps = deps_.apps, free = deps_.freeBytes, scan = deps_.scan] {
            Measured measured;
            measured.scan = scan(allowlist);
            // Checked on the worker against the fresh scan. The map goes from path to program
            // name, which the rows show in their badge.
            for (const auto& blocker : CleanupAppGuard::blockers(measured.scan.candidatesOf(CleanupKind::cache), *apps))
                measured.inUse[blocker.candidate.path] = blocker.program;
            measured.freeBytes = free();
            return measured;
        },
        [this](Measured measured) { stored(std::move(measured)); });
}

void CleanupModel::stored(Measured measured) {
    scan_ = std::move(measured.scan);
    inUse_ = std::move(measured.inUse);
    // Runs after scan_ is replaced, so the selection is compared with the new candidates and not
    // with the old ones.
    selection_.prune(scan_.candidates);
    freeBytes_ = measured.freeBytes;
    scanning_ = false;
    loaded_ = true;
    emit changed();
    // The list is emptied before the callbacks run, and scanning_ is already off. A callback may
    // therefore call refresh() and add to a new list without disturbing this loop.
    auto waiting = std::exchange(afterScan_, {});
    for (auto& then : waiting) then();
    if (std::exchange(measureAgain_, false)) refresh();
    // Last on purpose: a repeated refresh() has taken its own hold by now, so the pin does not
    // drop in between, and nothing touches the model after the release.
    pin_.release();
}

// Only prepares the confirmation. The running apps are asked again here, since inUse_ may be out
// of date by the time the user presses the button. With nothing selected no request is made and no
// change is signalled.
void CleanupModel::requestCaches() {
    const auto items = chosen();
    if (items.empty()) return;
    pending_ =
        PendingCleanup{platform::newUUID(), CleanupKind::cache, items, CleanupAppGuard::blockers(items, *deps_.apps)};
    emit changed();
}

// Takes all Trash items of the last scan, whatever is ticked, and carries no list of blocking
// apps.
void CleanupModel::requestTrash() {
    auto items = scan_.candidatesOf(CleanupKind::trash);
    if (items.empty()) return;
    pending_ = PendingCleanup{platform::newUUID(), CleanupKind::trash, std::move(items), {}};
    emit changed();
}

// The request is taken by value because the first line resets pending_; a reference to that member
// would be left without its content.
void CleanupModel::confirm(PendingCleanup pending) {
    pending_.reset();
    // A removal already under way wins: the second request is closed and not queued.
    if (busy_) {
        emit changed();
        return;
    }
    busy_ = true;
    error_.reset();
    // Read before the worker starts, so the outcome can set it against the free space after the
    // removal.
    const auto freeBefore = deps_.freeBytes();
    // Copied so that switching the dry run while the worker is busy does not change the removal
    // already started.
    const bool dry = dryRun_;
    emit changed();
    pin_.hold();
    using Answer = std::variant<CleanupReport, std::string>;
    runInBackground(
        this,
        [allowlist = deps_.allowlist, apps = deps_.apps, makeDeleter = deps_.deleter, pending, dry]() -> Answer {
            // An exception comes back as text in the variant, so the callback handles success and
            // failure in one place.
            try {
                const auto deleter = makeDeleter(pending.kind);
                return Cleaner(allowlist).run(pending.candidates, pending.kind, true,
                                              pending.kind == CleanupKind::trash, dry, *deleter, *apps);
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        },
        [this, kind = pending.kind, freeBefore](Answer answer) {
            // After an error no new scan is started and the selection stays, so the user can try
            // again with the same items.
            if (auto* message = std::get_if<std::string>(&answer)) {
                error_ = *message;
                busy_ = false;
                emit changed();
                pin_.release();
                return;
            }
            // The report is copied into the callback, because answer is gone once this function
            // returns and the callback may run later, from stored().
            auto finish = [this, report = std::get<CleanupReport>(answer), kind, freeBefore] {
                result_ = outcome(report, kind, freeBefore, deps_.freeBytes(), Clock::now());
                // A dry run keeps the ticks, so the same items can be removed for real afterwards.
                if (!report.dryRun) selection_.clear();
                busy_ = false;
                emit changed();
                pin_.release();
            };
            // A measurement under way began before the removal: take its scan, then measure again.
            if (scanning_) measureAgain_ = true;
            refresh(std::move(finish));
        });
}

std::string CleanupModel::countText(size_t n) {
    return n == 1 ? "1 item" : std::to_string(n) + " items";
}

// Turns a report into title, message, receipt and tone. A cache run with 3 paths and 1 failure is
// titled "Moved 3 items to the Trash", and its message ends with "1 item could not be moved (in
// use or locked)."
CacheCleanupOutcome CleanupModel::outcome(const CleanupReport& report, CleanupKind kind,
                                          std::optional<int64_t> freeBefore, std::optional<int64_t> freeAfter,
                                          TimePoint at) {
    CacheCleanupOutcome result;
    result.id = platform::newUUID();
    const std::string n = countText(report.paths.size());
    std::string message;
    if (report.dryRun) {
        result.title = "Dry run: nothing was moved";
        message =
            n + (kind == CleanupKind::cache ? " would be moved to the Trash." : " would be erased from the Trash.");
    } else if (kind == CleanupKind::cache) {
        result.title = "Moved " + n + " to the Trash";
        message = "Put them back from the Trash in your file manager if you need them. Empty the Trash to free the "
                  "space.";
    } else {
        result.title = "Emptied the Trash";
        message = "Erased " + n + " from the Trash.";
    }
    if (!report.failed.empty())
        message += " " + countText(report.failed.size()) + " could not be moved (in use or locked).";
    if (!report.rejected.empty()) message += " " + countText(report.rejected.size()) + " refused by the safety check.";
    // What each handled path measured right after its attempt: a failed item is
    // left in place, never counted as removed.
    const int64_t after = report.dryRun ? report.beforeBytes : report.afterBytes;
    // A dry run passes the same size twice: 500 bytes measured give 500 and 500, a difference of
    // zero, while a real run that leaves 120 gives 500 and 120.
    result.receipt = CleanupReceipt::make(kind, report.beforeBytes, after, freeBefore, freeAfter, report.paths,
                                          std::move(message), report.dryRun, at);
    for (const auto& blocked : report.blocked) result.skippedMessages.push_back(blocked.errorDescription());
    // The dry run is tested first, so it stays informational even when items were blocked.
    if (report.dryRun)
        result.tone = CacheCleanupOutcome::Tone::info;
    else if (!report.failed.empty() || !result.skippedMessages.empty())
        result.tone = CacheCleanupOutcome::Tone::warn;
    else
        result.tone = CacheCleanupOutcome::Tone::ok;
    return result;
}

void CleanupModel::setDryRun(bool on) {
    if (dryRun_ == on) return;
    dryRun_ = on;
    emit changed();
}

void CleanupModel::clearPending() {
    pending_.reset();
    emit changed();
}

void CleanupModel::dismissResult() {
    result_.reset();
    emit changed();
}

void CleanupModel::toggle(const CleanupCandidate& candidate) {
    selection_.toggle(candidate);
    emit changed();
}

// Flips each item, so a mixed list comes out inverted; callers filter it first. The signal is sent
// once for the whole batch.
void CleanupModel::toggleAll(const std::vector<CleanupCandidate>& items) {
    for (const auto& item : items) selection_.toggle(item);
    emit changed();
}

// The age limit is the model's own and is at least 1 day; now is passed in so the result does not
// depend on a clock read here.
void CleanupModel::selectOlder(const std::vector<CleanupCandidate>& items, TimePoint now) {
    selection_.selectOlder(deps_.maxAgeDays, items, now);
    emit changed();
}

} // namespace orvel::app
