/*
 * Runs the deep scan and the folder drill-down in the background and holds their answers for the
 * views to read. The worker lambdas work on copies; the answer lambdas write the model's state and
 * emit changed(). Each run holds pin_ when it starts and releases it as the last act of its
 * answer, since the model may be gone after that. A drill sets the trail first and then loads its
 * last folder, and an answer that no longer matches the trail is dropped.
 */
#include "app/pages/reclaim/explorer_model.h"

#include <cmath>

#include <fmt/format.h>

#include "platform/formatters.h"
#include "reclaim/explorer/space_explorer.h"

namespace orvel::app {

using reclaim::ExplorerChildren;
using reclaim::ExplorerResult;

ExplorerAccess ExplorerAccess::of(std::shared_ptr<const reclaim::SpaceExplorer> explorer) {
    ExplorerAccess access;
    access.scan = [explorer](const reclaim::ProgressFn& progress, platform::CancelFlag cancel) {
        return explorer->scan(progress, std::move(cancel));
    };
    access.children = [explorer](const std::string& path, platform::CancelFlag cancel) {
        return explorer->children(path, std::move(cancel));
    };
    return access;
}

ExplorerAccess ExplorerAccess::standard() {
    return of(std::make_shared<const reclaim::SpaceExplorer>());
}

// The constructor is private, so std::make_shared cannot reach it and the model is built with new.
// The answer lambda captures the bare pointer m, and the pin held until the answer is what keeps
// it valid.
std::shared_ptr<ExplorerModel> ExplorerModel::make(ExplorerAccess access, reclaim::ExplorerCache cache) {
    std::shared_ptr<ExplorerModel> model(new ExplorerModel(std::move(access), std::move(cache)));
    model->pin_.bind(model);
    ExplorerModel* m = model.get();
    m->pin_.hold();
    runInBackground(
        m, [cache = m->cache_] { return cache.load(); },
        [m](std::optional<ExplorerResult> loaded) {
            // A scan that already answered is newer than the cache.
            if (!m->result_ && loaded) m->result_ = std::move(loaded);
            m->cacheRead_ = true;
            emit m->changed();
            m->pin_.release();
        });
    return model;
}

ExplorerModel::ExplorerModel(ExplorerAccess access, reclaim::ExplorerCache cache)
    : access_(std::move(access)), cache_(std::move(cache)) {}

ExplorerModel::~ExplorerModel() = default;

void ExplorerModel::setProgress(const std::string& text) {
    if (!scanning_ || progress_ == text) return;
    progress_ = text;
    emit progressChanged();
}

// A second call during a scan does nothing. scanning_ is set before goHome(), so a view that
// reacts to its changed() already sees the scan as running.
void ExplorerModel::deepScan() {
    if (scanning_) return;
    scanning_ = true;
    progress_ = "Starting\u2026";
    goHome();
    emit changed();
    emit progressChanged();

    const auto flag = platform::CancelFlag::make();
    scanTask_ = flag;
    pin_.hold();
    feed_.emplace(this, [](ExplorerModel& model, std::string line) { model.setProgress(line); });
    auto progress = [feed = *feed_](const std::string& line) { feed.publish(line); };
    struct Outcome {
        ExplorerResult result;
        bool keep = false;
    };
    runInBackground(
        this,
        [scan = access_.scan, cache = cache_, flag, progress] {
            // A scan that ran to its end is kept even with no buckets. Stopped with 3 buckets it
            // is kept too; stopped with 0, neither the cache nor result_ changes.
            Outcome outcome;
            outcome.result = scan(progress, flag);
            // A stopped scan that measured nothing keeps the previous result.
            outcome.keep = !flag.isCancelled() || !outcome.result.buckets.empty();
            // Saved here, so a scan that outlives the page still lands in the cache.
            if (outcome.keep) cache.save(outcome.result);
            return outcome;
        },
        [this](Outcome outcome) {
            feed_->end();
            if (outcome.keep && result_ != outcome.result) result_ = std::move(outcome.result);
            scanning_ = false;
            progress_.clear();
            scanTask_.reset();
            emit changed();
            emit progressChanged();
            pin_.release();
        });
}

// Resetting childTask_ as well as cancelling it makes a late answer fail the id check in
// loadChildren(). With nothing to clear, this returns without a signal.
void ExplorerModel::goHome() {
    if (childTask_) childTask_->flag.cancel();
    childTask_.reset();
    if (crumbs_.empty() && !children_ && !loadingChildren_) return;
    crumbs_.clear();
    children_.reset();
    loadingChildren_ = false;
    emit changed();
}

// The crumb goes in before the load, because the answer is accepted only while the last crumb has
// the loaded path.
void ExplorerModel::drill(const std::string& name, const std::string& path) {
    crumbs_.push_back(Crumb{name, path});
    loadChildren(path);
    emit changed();
}

void ExplorerModel::goToCrumb(int position) {
    if (position < 0) {
        goHome();
        return;
    }
    if (static_cast<size_t>(position) >= crumbs_.size()) return;
    crumbs_.resize(static_cast<size_t>(position) + 1);
    loadChildren(crumbs_.back().path);
    emit changed();
}

void ExplorerModel::cancel() {
    if (scanTask_) scanTask_->cancel();
    // The load stays current: its partial answer is stored (sizes then read as minimums).
    if (childTask_) childTask_->flag.cancel();
}

void ExplorerModel::loadChildren(const std::string& path) {
    if (childTask_) childTask_->flag.cancel();
    // Ids only grow, so two loads of the same path still differ. If load 4 is running and a new
    // call makes 5 current, the answer of 4 finds id 5 and is dropped.
    const uint64_t id = ++nextChildID_;
    const auto flag = platform::CancelFlag::make();
    childTask_ = ChildTask{flag, id};
    loadingChildren_ = true;
    children_.reset();
    pin_.hold();
    runInBackground(
        this, [children = access_.children, path, flag] { return children(path, flag); },
        [this, id, path](ExplorerChildren answer) {
            // A load overtaken by a newer one or by going home is dropped.
            const bool current = childTask_ && childTask_->id == id;
            if (current) childTask_.reset();
            if (current && !crumbs_.empty() && crumbs_.back().path == path) {
                children_ = std::move(answer);
                loadingChildren_ = false;
                emit changed();
            }
            pin_.release();
        });
}

std::string shareText(double percent) {
    if (std::isnan(percent) || percent < 0.1) return "<0.1%";
    return fmt::format("{:.1f}%", percent);
}

std::string lastScannedText(const ExplorerResult& result, reclaim::TimePoint now) {
    // An infinite or NaN duration counts as 0, as llround() has no defined result for it; 12.5
    // becomes 13.
    const double seconds = std::isfinite(result.seconds) ? result.seconds : 0.0;
    return "Last scanned " + platform::relativeTimeNamed(result.scannedAt, now) + " \u00B7 took " +
           std::to_string(std::llround(seconds)) + " s";
}

std::string deniedLocationsText(int64_t count) {
    return std::to_string(count) + (count == 1 ? " location" : " locations") + " could not be read";
}

} // namespace orvel::app
