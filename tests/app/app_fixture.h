/*
 * Runs the real application object in tests while its services answer with fixed values or note
 * their calls in one shared Recorder. AppFixture stores the defaults, builds the services, moves
 * them into OrvelApp and keeps a raw pointer to the watcher. A test then acts through the window
 * or navigation, calls settle so that queued Qt work is delivered, and reads the recorder. The
 * services hold references into the fixture, so the fixture has to outlive the app.
 */
#pragma once
// One OrvelApp over a temporary home, with recording stand-ins for the services.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QTest>

#include "activity/activity_store.h"
#include "app/services/inbox_watching.h"
#include "app/services/launch_at_login.h"
#include "app/services/reclaim_scheduler.h"
#include "app/services/review_store.h"
#include "app/services/storage_monitoring.h"
#include "app/shell/app_context.h"
#include "app/shell/main_window.h"
#include "app/shell/navigation.h"
#include "app/shell/orvel_app.h"
#include "app/shell/root_view.h"
#include "app/shell/workspace.h"
#include "core/transfer_journal.h"
#include "design/system_appearance.h"
#include "platform/user_defaults.h"
#include "support/temp_home.h"

namespace orvel::test {

// Shared by the recording services below. The workspace list keeps calls in the order they came,
// each starting with "reveal ", "open " or "copy ".
struct Recorder {
    int rescans = 0;
    int watcherStarts = 0;
    int monitorStarts = 0;
    std::vector<std::string> workspace;
};

// A review store over nothing: each scan finds no items; rescans are counted
// when asked for (each reloads the settings first).
inline std::unique_ptr<app::ReviewStore> recordingReview(Recorder& r) {
    // The callbacks return empty results, and the first one captures r by reference, so the
    // Recorder must outlive the store.
    app::ReviewBackend backend;
    backend.loadSettings = [&r] {
        ++r.rescans;
        return core::OrganizerSettings{};
    };
    backend.scan = [](const core::OrganizerSettings&, platform::CancelFlag) { return core::ReviewScanReport{}; };
    backend.measureFolders = [](const std::vector<core::ReviewItem>&,
                                const std::function<void(const std::string&, int64_t)>&, platform::CancelFlag) {};
    backend.folderSize = [](const std::string&) { return int64_t{0}; };
    backend.record = [](const activity::NewActivity&) {};
    backend.freeBytes = [](const std::optional<std::string>&) { return std::optional<int64_t>(); };
    auto store = std::make_unique<app::ReviewStore>(std::move(backend));
    r.rescans = 0; // the store's own first load is not a rescan
    return store;
}

// A test sets count directly, which emits nothing; only markSeen announces a change, and always to
// 0. The signal is inherited from the base class.
class RecordingWatcher : public app::InboxWatching {
public:
    explicit RecordingWatcher(Recorder& r) : r_(r) {}
    int count = 0;
    int newCount() const override { return count; }
    void start(const core::OrganizerSettings&) override { ++r_.watcherStarts; }
    void markSeen() override {
        count = 0;
        emit newCountChanged(0);
    }
    Recorder& r_;
};

class RecordingMonitor : public app::StorageMonitoring {
public:
    explicit RecordingMonitor(Recorder& r) : r_(r) {}
    void start() override { ++r_.monitorStarts; }
    Recorder& r_;
};

class RecordingWorkspace : public app::Workspace {
public:
    explicit RecordingWorkspace(Recorder& r) : r_(r) {}
    void revealInFileManager(const QStringList& paths) override {
        // One entry per path: revealing two files adds two entries, and an empty list adds none.
        for (const QString& path : paths) r_.workspace.push_back("reveal " + path.toStdString());
    }
    bool open(const QUrl& url) override {
        // Recorded before the answer is given, so a refused open appears in the list too.
        r_.workspace.push_back("open " + url.toString().toStdString());
        return opens;
    }
    void copyToClipboard(const QString& text) override { r_.workspace.push_back("copy " + text.toStdString()); }
    Recorder& r_;
    bool opens = true; // false: as if no application took the file
};

// The status stays disabled even after registerItem, so a test cannot see a registration through
// it.
class FakeLoginItem : public app::LaunchAtLoginService {
public:
    app::LaunchAtLoginStatus status() const override { return app::LaunchAtLoginStatus::disabled; }
    void registerItem() override {}
    void unregisterItem() override {}
};

class SilentNotifier : public reclaim::ReclaimNotifying {
public:
    bool requestAuthorization() override { return false; }
    void post(const std::string&, const std::string&, const std::string&) override {}
};

// A scheduler over the temporary home that finds nothing and never notifies.
inline std::unique_ptr<app::ReclaimScheduler> quietScheduler(const TempHome& home) {
    // Settings and report live under the temporary home, the detector list is empty and the disk
    // space is unknown. Only the clock is real.
    return std::make_unique<app::ReclaimScheduler>(
        home.path("reclaim-settings.json"), home.path("reclaim-report.json"), [] { return reclaim::DetectorList{}; },
        std::make_shared<SilentNotifier>(), [] { return std::optional<reclaim::DiskSpace>(); },
        [] { return std::chrono::system_clock::now(); });
}

class LightDesktop : public design::SystemAppearance {
public:
    bool isDark() const override { return false; }
};

class AppFixture {
public:
    // Defaults written before the app starts, as a user's earlier run left them;
    // a review over `inbox` instead of the recording one that finds nothing.
    explicit AppFixture(const nlohmann::json& storedDefaults = nlohmann::json::object(),
                        std::optional<app::ReviewBackend> inbox = std::nullopt) {
        // Members are initialised before this body runs, so the temporary home already exists when
        // the defaults are first reached here.
        auto& defaults = platform::UserDefaults::standard();
        for (auto it = storedDefaults.begin(); it != storedDefaults.end(); ++it) defaults.set(it.key(), it.value());
        app::OrvelApp::Services services;
        // A backend passed in replaces the counting one, so recorder.rescans stays at 0 in such
        // tests.
        services.review = inbox ? std::make_unique<app::ReviewStore>(std::move(*inbox)) : recordingReview(recorder);
        auto watcherOwned = std::make_unique<RecordingWatcher>(recorder);
        // Taken before the move, which leaves watcherOwned null. The pointer is valid only while
        // the app keeps its watcher.
        watcher = watcherOwned.get();
        services.watcher = std::move(watcherOwned);
        services.storageMonitor = std::make_unique<RecordingMonitor>(recorder);
        services.workspace = std::make_unique<RecordingWorkspace>(recorder);
        services.loginItem = std::make_unique<FakeLoginItem>();
        services.reclaim = quietScheduler(home);
        // These two are lent by address and stay owned by the fixture, so a test can read the same
        // stores the app writes to.
        services.activity = &activity;
        services.transfers = &transfers;
        app = std::make_unique<app::OrvelApp>(std::move(services), std::make_unique<LightDesktop>());
    }

    app::RootView* root() const { return app->mainWindow()->rootView(); }
    app::Navigation& nav() const { return app->navigation(); }
    platform::UserDefaults& defaults() const { return platform::UserDefaults::standard(); }
    // Delivers what the last step queued (defaults notifications, rebuilds, deferred deletes).
    static void settle() {
        // Posted events go first, then the rest of the event queue. Deferred deletes need their
        // own call, because Qt does not deliver them from processEvents when no event loop is
        // running.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // The order of the members matters. home comes first because the store paths below are built
    // from it, and app comes last so that it is destroyed first, while the recorder and both
    // stores its services refer to still exist.
    TempHome home;
    Recorder recorder;
    RecordingWatcher* watcher = nullptr;
    activity::ActivityStore activity{home.path("activity.json")};
    core::TransferJournal transfers{home.path("transfers.json")};
    std::unique_ptr<app::OrvelApp> app;
};

} // namespace orvel::test
