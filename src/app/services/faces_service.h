#pragma once
// The one faces indexing run of the application. It outlives the faces page
// (a page is built anew on every visit), so a page built during a run finds
// the run here: whether one is under way, its latest progress, a way to stop
// it and its outcome. A second run never starts while one is under way. It
// also holds the face detector and the embedding engine, made once.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QString>

#include "faces/face_engine.h"
#include "faces/face_indexer.h"
#include "faces/face_math.h"
#include "platform/cancel_flag.h"
#include "platform/task_pool.h"

namespace orvel::app {

class FacesService : public QObject {
    Q_OBJECT
public:
    struct Parts {
        std::shared_ptr<orvel::faces::FaceDetecting> detector;
        std::shared_ptr<orvel::faces::EmbeddingEngine> engine;
        // The folders no run may look into, read afresh at every start (on the worker).
        std::function<std::vector<std::string>()> protectedPaths;
    };

    explicit FacesService(Parts parts, QObject* parent = nullptr);
    ~FacesService() override;

    // This system's detector and engine, and the protected folders of the home
    // and of the organizer's settings.
    static Parts standardParts();
    // "~/Library" and "~/.ssh", the organizer's mandatory folders and the
    // user's protected folders from the organizer settings at `settingsPath`.
    static std::vector<std::string> protectedPathsFor(const std::string& home, const std::string& settingsPath);
    // The same for this user: the home folder and the default settings file.
    static std::vector<std::string> standardProtectedPaths();

    const orvel::faces::EmbeddingEngine& engine() const { return *parts_.engine; }
    const orvel::faces::FaceDetecting& detector() const { return *parts_.detector; }

    struct Run {
        std::shared_ptr<orvel::faces::FaceStore> store;
        std::string root;
        bool reindex = false;
        orvel::faces::FaceThresholds thresholds;
    };
    // Starts indexing; false (and nothing changes) while a run is under way.
    bool start(Run run);
    // Asks the run under way to stop after the image it is on; nothing without one.
    void cancel();
    bool running() const { return running_; }
    // The latest report of the run under way; none before its first.
    const std::optional<orvel::faces::FaceIndexProgress>& progress() const { return progress_; }
    // The folder last chosen or indexed. Pages come and go; the folder stays
    // as long as the application runs (it is not written anywhere).
    const std::optional<std::string>& folder() const { return folder_; }
    void setFolder(std::optional<std::string> folder) { folder_ = std::move(folder); }

signals:
    // Each report of the run, in order, on the main thread.
    void progressed(const orvel::faces::FaceIndexProgress& progress);
    // The run's summary, or "Indexing stopped: " and the reason; `running()` is
    // already false.
    void finished(const QString& notice);

private:
    Parts parts_;
    platform::WorkerPool pool_{1}; // one run at a time, on a thread of its own: a run may last hours
    bool running_ = false;
    std::optional<orvel::faces::FaceIndexProgress> progress_;
    std::optional<std::string> folder_;
    platform::CancelFlag cancel_;
    int generation_ = 0;
};

} // namespace orvel::app
