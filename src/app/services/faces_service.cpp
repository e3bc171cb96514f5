/*
 * Runs face indexing on a single worker thread and reports back through signals. start() marks the
 * run, hands the indexer to the worker and returns; progress and the final notice are posted to
 * the main thread, where they update the state and are emitted. That state has no lock, so
 * start(), cancel() and the getters belong on the main thread.
 */
#include "app/services/faces_service.h"

#include "app/services/background.h"
#include "core/organizer_settings.h"
#include "design/plain_text.h"
#include "platform/app_paths.h"

namespace orvel::app {

FacesService::FacesService(Parts parts, QObject* parent) : QObject(parent), parts_(std::move(parts)) {
    // The worker calls this function without a test, and an empty std::function would throw.
    if (!parts_.protectedPaths) parts_.protectedPaths = &FacesService::standardProtectedPaths;
}

FacesService::~FacesService() {
    cancel_.cancel();
    // Cancelling first keeps this wait short; otherwise it could last for the rest of the run.
    pool_.waitForIdle();
}

FacesService::Parts FacesService::standardParts() {
    return Parts{orvel::faces::makeFaceDetector(), orvel::faces::makeEmbeddingEngine(),
                 &FacesService::standardProtectedPaths};
}

std::vector<std::string> FacesService::protectedPathsFor(const std::string& home, const std::string& settingsPath) {
    std::vector<std::string> paths{home + "/Library", home + "/.ssh"};
    for (auto& path : core::OrganizerSettings::mandatoryProtected(home)) paths.push_back(std::move(path));
    const auto settings = core::OrganizerSettings::load(settingsPath);
    paths.insert(paths.end(), settings.protectedPaths.begin(), settings.protectedPaths.end());
    return paths;
}

std::vector<std::string> FacesService::standardProtectedPaths() {
    return protectedPathsFor(platform::AppPaths::homeFolder(), core::OrganizerSettings::defaultFileURL());
}

bool FacesService::start(Run run) {
    if (running_) return false;
    running_ = true;
    folder_ = run.root;
    progress_.reset();
    // Each run gets a new flag, since the previous one may already be cancelled.
    cancel_ = platform::CancelFlag::make();
    const int generation = ++generation_;
    QPointer<FacesService> self(this);
    runInBackground(
        this,
        [run = std::move(run), parts = parts_, cancel = cancel_, self, generation] {
            try {
                orvel::faces::FaceIndexer indexer(run.store, parts.detector, parts.engine, run.thresholds);
                const auto result = indexer.run(
                    run.root, run.reindex, parts.protectedPaths(),
                    [self, generation](const orvel::faces::FaceIndexProgress& report) {
                        // Every report is handed over as it comes, in order.
                        postTo(self, [report, generation](FacesService& service) {
                            // Drops a report that arrives after its run ended or once a later run
                            // has begun; running_ alone could not tell two runs apart.
                            if (!service.running_ || service.generation_ != generation) return;
                            service.progress_ = report;
                            emit service.progressed(report);
                        });
                    },
                    cancel);
                return design::qs(result.message);
            } catch (const std::exception& error) {
                // The failure becomes the notice because a throw would be logged and dropped: the
                // callback below would not run and running_ would stay true.
                return QStringLiteral("Indexing stopped: ") + design::qs(error.what());
            }
        },
        [this](QString notice) {
            running_ = false;
            emit finished(notice);
        },
        &pool_);
    return true;
}

void FacesService::cancel() {
    // running_ stays true until the run's result arrives, so a start() right after this still
    // returns false.
    if (running_) cancel_.cancel();
}

} // namespace orvel::app
