/*
 * Holds the state of the Apps screen and runs scans, leftover measuring and removals in the
 * background through replaceable functions in AppsStoreDeps. reload() fills the app list and then
 * measures leftovers not yet known; select() loads one app's lines, ticks and receipt; remove()
 * needs that receipt and ends in a fresh reload() if anything was removed. Each background task
 * holds the pin at its start and releases it in its completion callback, so the store outlives a
 * closed page until the result is in.
 */
#include "app/pages/apps/apps_store.h"

#include <algorithm>

#include "core/organizer_settings.h"
#include "platform/app_paths.h"

namespace orvel::app {

namespace {

int64_t total(const std::vector<apps::AppLeftover>& leftovers) {
    int64_t sum = 0;
    for (const auto& leftover : leftovers) sum += leftover.sizeBytes;
    return sum;
}

} // namespace

// The functions capture the scanner and the home path by value, since they run long after this
// method's locals are gone.
AppsStoreDeps AppsStoreDeps::system() {
    const std::string home = platform::AppPaths::homeFolder();
    const apps::AppScanner scanner(home);
    AppsStoreDeps deps;
    // Reads the settings file on each call, so a changed limit takes effect at the next reload().
    deps.unusedDays = [] {
        return core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL()).appUnusedDays;
    };
    deps.scan = [scanner] { return scanner.scan(); };
    deps.leftovers = [scanner](const apps::InstalledApp& app) { return scanner.leftovers(app); };
    deps.remove = [home](const std::vector<std::string>& paths, const apps::RemovalReceipt& receipt) {
        const apps::AppRemoval removal(apps::RemovalPolicy(home), std::make_shared<apps::TrashRemover>());
        return removal.remove(paths, receipt);
    };
    deps.now = [] { return std::chrono::system_clock::now(); };
    return deps;
}

std::shared_ptr<AppsStore> AppsStore::make(AppsStoreDeps deps) {
    std::shared_ptr<AppsStore> store(new AppsStore(std::move(deps)));
    // The pin needs the finished shared_ptr, which does not exist yet inside the constructor.
    store->pin_.bind(store);
    return store;
}

AppsStore::AppsStore(AppsStoreDeps deps) : deps_(std::move(deps)) {
    unusedDays_ = deps_.unusedDays();
}

std::vector<apps::InstalledApp> AppsStore::visible() const {
    return apps::AppsLogic::filterApps(apps_, query_, onlyUnused_, unusedDays_, apps::AppSort::size, deps_.now());
}

std::vector<AppRow> AppsStore::rows() const {
    std::vector<AppRow> rows;
    for (auto& app : visible()) {
        // The lookup has to happen before the next line moves the app, and its path, into the row.
        const auto found = leftoverBytes_.find(app.path);
        rows.push_back({std::move(app), found == leftoverBytes_.end() ? std::nullopt : std::optional(found->second)});
    }
    return rows;
}

// The pointer leads into apps_ and is good only until that list changes. select() and remove()
// therefore copy the app before they start background work.
const apps::InstalledApp* AppsStore::selectedApp() const {
    if (!selectedID_) return nullptr;
    const auto found =
        std::find_if(apps_.begin(), apps_.end(), [&](const auto& app) { return app.path == *selectedID_; });
    return found == apps_.end() ? nullptr : &*found;
}

std::optional<apps::AppLock> AppsStore::lock() const {
    const auto* app = selectedApp();
    return app ? apps::AppsLogic::lockReason(*app) : std::nullopt;
}

std::vector<std::string> AppsStore::pathsToRemove() const {
    auto paths = apps::AppsLogic::pathsToRemove(lines_, checked_, lock());
    // A Flatpak's own path is taken out even if it is ticked, so only its other lines can be
    // moved. toggle() refuses the same path.
    if (const auto* app = selectedApp(); app && app->kind == apps::AppKind::flatpak) std::erase(paths, app->path);
    return paths;
}

void AppsStore::reload() {
    if (loading_) return;
    assign(loading_, true);
    if (const int days = deps_.unusedDays(); days != unusedDays_) assign(unusedDays_, days);
    pin_.hold();
    runInBackground(
        this, [scan = deps_.scan] { return scan(); },
        [this](std::vector<apps::InstalledApp> found) {
            assign(apps_, std::move(found));
            assign(loading_, false);
            // A selected app that the new scan no longer finds is deselected, which also clears
            // its lines and receipt.
            if (selectedID_ && !selectedApp()) select(std::nullopt);
            measureLeftovers();
            pin_.release();
        });
}

// Measures only apps without a stored size, so a rescan keeps known values. An earlier pass is
// cancelled first, and its unfinished apps are picked up again here.
void AppsStore::measureLeftovers() {
    measureTask_.cancel();
    std::vector<apps::InstalledApp> pending;
    for (const auto& app : apps_)
        if (!leftoverBytes_.contains(app.path)) pending.push_back(app);
    if (pending.empty()) {
        assign(measuring_, false);
        return;
    }
    measureTask_ = platform::CancelFlag::make();
    // Tells passes apart. If pass 2 replaces pass 1, the end of pass 1 finds 2 instead of 1 and
    // leaves measuring_ on for the pass still running.
    const int generation = ++measureGeneration_;
    assign(measuring_, true);
    pin_.hold();
    QPointer<AppsStore> guard(this);
    runInBackground(
        this,
        [guard, pending = std::move(pending), cancel = measureTask_, leftovers = deps_.leftovers] {
            for (const auto& app : pending) {
                if (cancel.isCancelled()) break;
                const int64_t bytes = total(leftovers(app));
                // Stored even when cancelled meanwhile; the next app is not started.
                postTo(guard, [path = app.path, bytes](AppsStore& store) {
                    store.leftoverBytes_[path] = bytes;
                    emit store.changed();
                });
            }
        },
        [this, generation] {
            if (generation == measureGeneration_) assign(measuring_, false);
            pin_.release();
        });
}

void AppsStore::select(std::optional<std::string> id) {
    // Choosing the same app again changes nothing, so the user's ticks survive.
    if (id && selectedID_ && *id == *selectedID_) return;
    assign(selectedID_, id);
    assign(confirming_, false);
    assign(lines_, {});
    assign(checked_, {});
    // Dropped at once, so remove() refuses to run until the new app's own receipt has arrived.
    receipt_.reset();
    emit changed();
    if (!id) return;
    const auto* found = selectedApp();
    if (!found) return;
    const apps::InstalledApp app = *found;
    pin_.hold();
    runInBackground(
        this, [leftovers = deps_.leftovers, app] { return leftovers(app); },
        [this, app, id = *id](std::vector<apps::AppLeftover> leftovers) {
            // The user may have picked another app while this ran; a late result is then
            // discarded.
            if (selectedID_ == id) {
                auto lines = apps::AppsLogic::receiptLines(app, leftovers);
                // The ticks are derived from the lines, so this must come before the lines are
                // moved away.
                auto ticks = apps::AppsLogic::startingTicks(app, lines);
                assign(lines_, std::move(lines));
                assign(checked_, std::move(ticks));
                receipt_ = apps::RemovalReceipt(app.path, leftovers);
                leftoverBytes_[id] = total(leftovers);
                emit changed();
            }
            pin_.release();
        });
}

void AppsStore::toggle(const std::string& path) {
    if (const auto* app = selectedApp(); app && app->kind == apps::AppKind::flatpak && path == app->path) return;
    assign(checked_, apps::AppsLogic::toggleChecked(checked_, path));
    // A confirmation applied to the earlier set of ticks, so any change withdraws it.
    assign(confirming_, false);
}

void AppsStore::remove() {
    const auto* found = selectedApp();
    if (!found || !receipt_ || removing_) return;
    const auto paths = pathsToRemove();
    if (paths.empty()) return;
    assign(removing_, true);
    assign(confirming_, false);
    const apps::InstalledApp app = *found;
    pin_.hold();
    runInBackground(
        this, [remove = deps_.remove, paths, receipt = *receipt_] { return remove(paths, receipt); },
        [this, app](apps::RemovalResult result) {
            const auto summary = apps::AppsLogic::removalSummary(app.name, static_cast<int>(result.removed.size()),
                                                                 static_cast<int>(result.failed.size()));
            std::string reason;
            // Reports only the first failed path that has a reason, even if several failed.
            for (const auto& path : result.failed)
                if (const auto found = result.reasons.find(path); found != result.reasons.end()) {
                    reason = found->second;
                    break;
                }
            outcome_ = AppsOutcome{summary.tone, summary.message, reason};
            removing_ = false;
            // Forgets the stored size even after a partial or failed removal, so the next
            // measuring pass computes it anew.
            leftoverBytes_.erase(app.path);
            emit changed();
            if (!result.removed.empty()) {
                // The app leaves the list only if its own path was removed. If just its leftovers
                // went, it stays.
                if (std::find(result.removed.begin(), result.removed.end(), app.path) != result.removed.end())
                    std::erase_if(apps_, [&](const auto& a) { return a.path == app.path; });
                select(std::nullopt);
                reload();
            }
            pin_.release();
        });
}

} // namespace orvel::app
