#pragma once
// The state behind the faces page: the overview of the faces database, the
// load state, the one-line notice, the folder to index, the indexing run with
// its progress, the names being typed, the group waiting for a dissolve
// confirmation and the matching thresholds. Store calls run on the worker;
// every change ends with a reload, so the page shows what is stored. Each
// property signals only when its value changes.
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <QObject>
#include <QString>

#include "faces/face_actions.h"
#include "faces/face_indexer.h"
#include "faces/face_math.h"
#include "faces/face_overview.h"
#include "faces/face_store.h"

namespace orvel::platform {
class UserDefaults;
}

namespace orvel::app {
class FacesService;
struct FilePanels;
} // namespace orvel::app

namespace orvel::app::faces {

namespace engine = orvel::faces;

class FacesModel : public QObject {
    Q_OBJECT
public:
    // The user default holding the thresholds as JSON text.
    static constexpr const char* thresholdsKey = "faces.thresholds.v1";

    // Loads nothing yet; reads the thresholds. A run under way in `service` is
    // taken over: `indexing` true, its latest progress, its outcome as notice.
    FacesModel(const std::string& storePath, FacesService& service, platform::UserDefaults& defaults,
               FilePanels& panels, QObject* parent = nullptr);
    ~FacesModel() override;

    const engine::FaceOverview& overview() const { return *overview_; }
    bool loaded() const { return loaded_; }
    const std::optional<QString>& loadError() const { return loadError_; }
    const std::optional<QString>& notice() const { return notice_; }
    void setNotice(std::optional<QString> notice);
    const std::optional<std::string>& folder() const { return folder_; }
    void setFolder(std::optional<std::string> folder);
    bool indexing() const { return indexing_; }
    const std::optional<engine::FaceIndexProgress>& progress() const { return progress_; }
    const std::map<std::string, QString>& drafts() const { return drafts_; }
    std::optional<QString> draft(const std::string& personId) const;
    void setDraft(const std::string& personId, const QString& text);
    void removeDraft(const std::string& personId);
    const std::optional<std::string>& pendingDissolve() const { return pendingDissolve_; }
    void setPendingDissolve(std::optional<std::string> personId);
    const engine::FaceThresholds& thresholds() const { return thresholds_; }
    // Saved on every call, the same value included; signals only a change.
    void setThresholds(const engine::FaceThresholds& thresholds);

    const std::string& storePath() const { return storePath_; }
    QString engineName() const;
    // A general image feature extractor rather than a face-identification network.
    bool engineIsBaseline() const;

    void reload();
    void chooseFolder();
    void startIndexing(bool reindex);
    void cancelIndexing();
    void perform(engine::FaceAction action);
    void saveName(const std::string& personId);
    void recomputeSuggestions();

    // The stored thresholds, the defaults when missing, of another type or not decoding.
    static engine::FaceThresholds loadThresholds(const platform::UserDefaults& defaults);
    static void save(platform::UserDefaults& defaults, const engine::FaceThresholds& thresholds);

signals:
    void overviewChanged();
    void loadedChanged();
    void loadErrorChanged();
    void noticeChanged();
    void folderChanged();
    void indexingChanged();
    void progressChanged();
    void draftsChanged();
    void pendingDissolveChanged();
    void thresholdsChanged();

private:
    engine::FaceConfig config() const;
    // Loads and rebuilds the overview; with `report`, a failure sets loadError.
    void load(bool report, std::function<void()> then = {});
    void refresh(std::function<void()> then = {}) { load(false, std::move(then)); }
    void setIndexing(bool on);
    void setProgress(std::optional<engine::FaceIndexProgress> progress);
    void attach();

    std::string storePath_;
    std::shared_ptr<engine::FaceStore> store_;
    FacesService& service_;
    platform::UserDefaults& defaults_;
    FilePanels& panels_;
    // Shared with the worker, which compares a new overview with it there.
    std::shared_ptr<const engine::FaceOverview> overview_ = std::make_shared<const engine::FaceOverview>();
    bool loaded_ = false;
    std::optional<QString> loadError_;
    std::optional<QString> notice_;
    std::optional<std::string> folder_;
    bool indexing_ = false;
    std::optional<engine::FaceIndexProgress> progress_;
    std::map<std::string, QString> drafts_;
    std::optional<std::string> pendingDissolve_;
    engine::FaceThresholds thresholds_;
    // Loads finish in any order; only the newest one's result is shown.
    int loadsStarted_ = 0;
    int loadShown_ = 0;
};

} // namespace orvel::app::faces
