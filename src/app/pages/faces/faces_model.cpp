/*
 * Holds the state behind the faces page and moves slow work on the face store to a background
 * worker. Setters compare before they emit, so a signal means a real change. Edits run through the
 * store's mutate on the worker, then come back to set a notice and refresh the overview. Loads may
 * overlap, so they are numbered and a late, older result cannot replace a newer one. Indexing
 * itself belongs to FacesService, whose signals drive the progress and the end of a run here.
 */
#include "app/pages/faces/faces_model.h"

#include <algorithm>
#include <cmath>

#include "app/pages/faces/face_thumb_cache.h"
#include "app/services/background.h"
#include "app/services/faces_service.h"
#include "app/services/file_panels.h"
#include "design/plain_text.h"
#include "platform/app_paths.h"
#include "platform/user_defaults.h"

namespace orvel::app::faces {

using design::qs;

namespace {

// The thumbnails the page shows first, decoded here on the worker so the
// sections find them in the cache instead of decoding on the main thread.
constexpr size_t kShownFirst = 120;

// The returned images are dropped on purpose: the calls matter for filling the cache. Each face
// list and the people are capped at kShownFirst, while merge suggestions are warmed in full, two
// pictures apiece.
void warmThumbnails(const engine::FaceOverview& overview) {
    auto warm = [](const std::vector<engine::FaceView>& faces) {
        for (size_t i = 0; i < std::min(faces.size(), kShownFirst); ++i) FaceThumbCache::image(faces[i].thumb);
    };
    warm(overview.suggested);
    warm(overview.review);
    warm(overview.unassigned);
    for (const auto& merge : overview.mergeSuggestions) {
        FaceThumbCache::image(merge.a.thumb);
        FaceThumbCache::image(merge.b.thumb);
    }
    for (size_t i = 0; i < std::min(overview.people.size(), kShownFirst); ++i)
        FaceThumbCache::image(overview.people[i].thumb);
}

struct Loaded {
    std::shared_ptr<const engine::FaceOverview> overview;
    bool changed = false; // from the overview shown when the load started
    std::optional<QString> error;
};

} // namespace

FacesModel::FacesModel(const std::string& storePath, FacesService& service, platform::UserDefaults& defaults,
                       FilePanels& panels, QObject* parent)
    : QObject(parent), storePath_(storePath), store_(engine::FaceStore::shared(storePath)), service_(service),
      defaults_(defaults), panels_(panels), folder_(service.folder()), thresholds_(loadThresholds(defaults)) {
    // Comes last because it may set the indexing state and progress at once, which needs the
    // members above in place.
    attach();
}

FacesModel::~FacesModel() = default;

void FacesModel::attach() {
    connect(&service_, &FacesService::progressed, this, [this](const engine::FaceIndexProgress& report) {
        // Reports count only while this model considers itself indexing, so a late one cannot
        // bring progress back after the run has ended.
        if (indexing_) setProgress(report);
    });
    connect(&service_, &FacesService::finished, this, [this](const QString& notice) {
        if (!indexing_) return;
        setNotice(notice);
        // The indexing state ends in the callback of refresh, not here, so the page does not look
        // idle while it still shows the overview from before the run.
        refresh([this] { setIndexing(false); });
    });
    // A run may already be under way when the model is built. Its finished signal passes the check
    // above only if indexing_ is set here.
    if (service_.running()) {
        setIndexing(true);
        setProgress(service_.progress());
    }
}

QString FacesModel::engineName() const {
    return qs(service_.engine().displayName());
}

bool FacesModel::engineIsBaseline() const {
    return service_.engine().isBaseline();
}

// Built anew on each call from the current thresholds and engine. Background jobs capture the
// result by value, so a threshold changed later does not affect a job already started.
engine::FaceConfig FacesModel::config() const {
    return engine::FaceConfig{thresholds_, service_.engine().id()};
}

void FacesModel::setNotice(std::optional<QString> notice) {
    if (notice == notice_) return;
    notice_ = std::move(notice);
    emit noticeChanged();
}

void FacesModel::setFolder(std::optional<std::string> folder) {
    // The service is told even when the folder equals the one held here; the comparison below
    // decides only whether folderChanged is emitted.
    service_.setFolder(folder);
    if (folder == folder_) return;
    folder_ = std::move(folder);
    emit folderChanged();
}

std::optional<QString> FacesModel::draft(const std::string& personId) const {
    const auto found = drafts_.find(personId);
    if (found == drafts_.end()) return std::nullopt;
    return found->second;
}

void FacesModel::setDraft(const std::string& personId, const QString& text) {
    // try_emplace leaves an existing draft untouched and reports added as false, so one lookup
    // serves both cases. A new draft emits the signal even if its text is empty.
    auto [at, added] = drafts_.try_emplace(personId, text);
    if (!added) {
        if (at->second == text) return;
        at->second = text;
    }
    emit draftsChanged();
}

void FacesModel::removeDraft(const std::string& personId) {
    if (drafts_.erase(personId) > 0) emit draftsChanged();
}

void FacesModel::setPendingDissolve(std::optional<std::string> personId) {
    if (personId == pendingDissolve_) return;
    pendingDissolve_ = std::move(personId);
    emit pendingDissolveChanged();
}

void FacesModel::setThresholds(const engine::FaceThresholds& thresholds) {
    // Saved before the comparison, so the stored value is written even when the thresholds in
    // memory are already the same.
    save(defaults_, thresholds);
    if (thresholds == thresholds_) return;
    thresholds_ = thresholds;
    emit thresholdsChanged();
}

void FacesModel::setIndexing(bool on) {
    if (on == indexing_) return;
    indexing_ = on;
    emit indexingChanged();
}

void FacesModel::setProgress(std::optional<engine::FaceIndexProgress> progress) {
    if (progress == progress_) return;
    progress_ = std::move(progress);
    emit progressChanged();
}

// Falls back to the defaults both when nothing is stored and when the stored text cannot be
// decoded.
engine::FaceThresholds FacesModel::loadThresholds(const platform::UserDefaults& defaults) {
    const auto stored = defaults.stringValue(thresholdsKey);
    if (!stored) return engine::FaceThresholds::defaults;
    return engine::decodeThresholds(*stored).value_or(engine::FaceThresholds::defaults);
}

void FacesModel::save(platform::UserDefaults& defaults, const engine::FaceThresholds& thresholds) {
    const bool finite = std::isfinite(thresholds.high) && std::isfinite(thresholds.medium) &&
                        std::isfinite(thresholds.minDetectionScore) && std::isfinite(thresholds.minFacePx) &&
                        std::isfinite(thresholds.carryOverIoU);
    std::optional<std::string> text;
    if (finite) {
        try {
            text = engine::encodeThresholds(thresholds);
        } catch (const std::exception&) {}
    }
    // A value JSON cannot hold: nothing stays stored.
    if (!text) {
        defaults.remove(thresholdsKey);
        return;
    }
    defaults.set(thresholdsKey, *text);
}

// Builds an overview on the worker and shows it unless a newer load got there first. If loads 1
// and 2 start in turn and 2 returns first, loadShown_ becomes 2 and the result of 1 is dropped.
// With report set, the load also updates the error and the loaded flag; without it, a failure
// leaves both as they were.
void FacesModel::load(bool report, std::function<void()> then) {
    const int generation = ++loadsStarted_;
    auto store = store_;
    // Building and comparing a large overview take long: both run on the worker.
    std::shared_ptr<const engine::FaceOverview> shown = overview_;
    runInBackground(
        this,
        [store, config = config(), shown] {
            Loaded out;
            try {
                auto built =
                    std::make_shared<const engine::FaceOverview>(engine::FaceOverview::build(store->load(), config));
                out.changed = *built != *shown;
                // An unchanged overview is not going to replace an equal one, so its thumbnails
                // need no warming.
                if (out.changed) warmThumbnails(*built);
                out.overview = std::move(built);
            } catch (const std::exception& error) {
                out.error = qs(error.what());
            }
            return out;
        },
        [this, report, generation, shown, then = std::move(then)](Loaded loaded) {
            // A newer load's result is already shown: this one is stale.
            if (generation > loadShown_) {
                if (loaded.overview) {
                    loadShown_ = generation;
                    // The changed flag compares with the overview held at the start, which another
                    // load may have replaced since. Say loads 1 and 2 both start on A, 1 shows B,
                    // and 2 builds A again: changed is false, but shown differs from overview_, so
                    // A is still put in place.
                    if (loaded.changed || shown != overview_) {
                        overview_ = std::move(loaded.overview);
                        emit overviewChanged();
                    }
                    if (report && loadError_) {
                        loadError_.reset();
                        emit loadErrorChanged();
                    }
                } else if (report && loaded.error != loadError_) {
                    // A failed load keeps the old overview on the page and does not advance
                    // loadShown_, so an older load still running may yet be shown.
                    loadError_ = loaded.error;
                    emit loadErrorChanged();
                }
                if (report && !loaded_) {
                    loaded_ = true;
                    emit loadedChanged();
                }
            } else if (report && !loaded_) {
                // Even a stale result proves that loading has finished, so a reporting load still
                // sets the flag.
                loaded_ = true;
                emit loadedChanged();
            }
            // Runs after success, failure and a stale result alike; the end of indexing relies on
            // this when it passes its callback.
            if (then) then();
        });
}

void FacesModel::reload() {
    load(true);
}

void FacesModel::chooseFolder() {
    if (!panels_.chooseFolderFor) return;
    FilePanels::FolderRequest request;
    request.acceptLabel = QStringLiteral("Choose");
    request.title = QStringLiteral("Choose a Photo Folder");
    request.message = QStringLiteral(
        "Choose a folder of photos to scan for faces. Nothing is uploaded; analysis runs on this computer.");
    request.startAt = folder_ ? qs(*folder_) : qs(platform::AppPaths::homeFolder());
    const auto chosen = panels_.chooseFolderFor(request);
    // No choice or an empty path keeps the current folder.
    if (!chosen || chosen->isEmpty()) return;
    setFolder(chosen->toStdString());
}

void FacesModel::startIndexing(bool reindex) {
    if (!folder_ || indexing_ || service_.running()) return;
    // The state is set before start so that the handlers in attach, which ignore signals while
    // indexing_ is false, accept what the new run sends. The old notice and progress are cleared
    // for the same reason of order: done later, this could wipe out fresh ones.
    setIndexing(true);
    setNotice(std::nullopt);
    setProgress(std::nullopt);
    service_.start(FacesService::Run{store_, *folder_, reindex, thresholds_});
}

void FacesModel::cancelIndexing() {
    // Only asks the service to stop. The indexing state stays on until the finished signal arrives
    // and the refresh after it is done.
    if (indexing_) service_.cancel();
    setNotice(QStringLiteral("Cancelling\u2026 work done so far is saved."));
}

// Applies an action inside the store's mutate on the worker. The action's message and the text of
// an exception take the same path into the notice, and the overview is refreshed in both cases.
void FacesModel::perform(engine::FaceAction action) {
    auto store = store_;
    runInBackground(
        this,
        [store, action = std::move(action), config = config()] {
            try {
                return qs(store
                              ->mutate([&](engine::FaceDatabase& db) {
                                  return engine::FaceActions::apply(action, db, config);
                              })
                              .message);
            } catch (const std::exception& error) {
                return qs(error.what());
            }
        },
        [this](QString message) {
            setNotice(message);
            refresh();
        });
}

void FacesModel::saveName(const std::string& personId) {
    const auto found = drafts_.find(personId);
    if (found == drafts_.end()) return;
    // The text is copied into the action before removeDraft erases the entry that found points to.
    // The draft goes at once, without waiting for the rename to succeed.
    perform(engine::action::Rename{personId, found->second.toStdString()});
    removeDraft(personId);
}

// Follows the same path as perform, but reworks the stored suggestions with the thresholds
// captured at the call.
void FacesModel::recomputeSuggestions() {
    auto store = store_;
    runInBackground(
        this,
        [store, config = config()] {
            try {
                store->mutate(
                    [&](engine::FaceDatabase& db) { engine::FaceGrouping::recomputeSuggestions(db, config); });
                return QStringLiteral("Suggestions recomputed with the current thresholds. Nobody was assigned.");
            } catch (const std::exception& error) {
                return qs(error.what());
            }
        },
        [this](QString message) {
            setNotice(message);
            refresh();
        });
}

} // namespace orvel::app::faces
