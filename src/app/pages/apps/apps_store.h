#pragma once
// The Apps page's model: the installed apps, the search, the unused filter,
// each app's measured leftovers, the selected app with its removal lines and
// ticks, the confirmation and the last removal's outcome. It lives on the main
// thread; scans, leftover searches and removals run on workers that get copies
// and pin the model (WorkPin), so a result that arrives after the page closed
// still lands in the model the page dropped.
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/background.h"
#include "apps/app_removal.h"
#include "apps/app_scanner.h"
#include "apps/apps_logic.h"
#include "platform/cancel_flag.h"

namespace orvel::app {

// One row of the table: an app and its measured leftovers (none until measured).
struct AppRow {
    apps::InstalledApp app;
    std::optional<int64_t> leftoverBytes;

    const std::string& id() const { return app.path; }
    int64_t leftovers() const { return leftoverBytes.value_or(-1); }
    bool operator==(const AppRow&) const = default;
};

struct AppsOutcome {
    apps::AppsLogic::Tone tone = apps::AppsLogic::Tone::success;
    std::string message;
    // What stopped the first item that could not be moved, when the Trash said.
    std::string reason;
    bool operator==(const AppsOutcome&) const = default;
};

// What the model reaches outside itself; tests pass their own. Each call but
// unusedDays and now runs on a worker.
struct AppsStoreDeps {
    std::function<int()> unusedDays;
    std::function<std::vector<apps::InstalledApp>()> scan;
    std::function<std::vector<apps::AppLeftover>(const apps::InstalledApp&)> leftovers;
    std::function<apps::RemovalResult(const std::vector<std::string>&, const apps::RemovalReceipt&)> remove;
    std::function<apps::TimePoint()> now;

    // The user's home, the default places, the organizer settings and the Trash.
    static AppsStoreDeps system();
};

class AppsStore : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<AppsStore> make(AppsStoreDeps deps);

    const std::vector<apps::InstalledApp>& apps() const { return apps_; }
    bool loading() const { return loading_; }
    const std::string& query() const { return query_; }
    bool onlyUnused() const { return onlyUnused_; }
    int unusedDays() const { return unusedDays_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    const std::vector<apps::ReceiptLine>& lines() const { return lines_; }
    const std::vector<std::string>& checked() const { return checked_; }
    const std::optional<apps::RemovalReceipt>& receipt() const { return receipt_; }
    bool confirming() const { return confirming_; }
    bool removing() const { return removing_; }
    const std::optional<AppsOutcome>& outcome() const { return outcome_; }
    const std::map<std::string, int64_t>& leftoverBytes() const { return leftoverBytes_; }
    bool measuring() const { return measuring_; }
    apps::TimePoint now() const { return deps_.now(); }

    std::vector<apps::InstalledApp> visible() const;
    std::vector<AppRow> rows() const;
    // The first app of the whole list with the selected path.
    const apps::InstalledApp* selectedApp() const;
    std::optional<apps::AppLock> lock() const;
    // Paths that may go now: the ticked lines without a lock; never a Flatpak app itself.
    std::vector<std::string> pathsToRemove() const;

    void setQuery(std::string query) { assign(query_, std::move(query)); }
    void setOnlyUnused(bool on) { assign(onlyUnused_, on); }
    void setConfirming(bool on) { assign(confirming_, on); }
    void clearOutcome() { assign(outcome_, std::optional<AppsOutcome>()); }

    void reload();
    void select(std::optional<std::string> id);
    void toggle(const std::string& path);
    void remove();

signals:
    void changed();

private:
    explicit AppsStore(AppsStoreDeps deps);
    template <class T>
    void assign(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        emit changed();
    }
    void measureLeftovers();

    AppsStoreDeps deps_;
    std::vector<apps::InstalledApp> apps_;
    bool loading_ = false;
    std::string query_;
    bool onlyUnused_ = false;
    int unusedDays_ = 90;
    std::optional<std::string> selectedID_;
    std::vector<apps::ReceiptLine> lines_;
    std::vector<std::string> checked_;
    std::optional<apps::RemovalReceipt> receipt_;
    bool confirming_ = false;
    bool removing_ = false;
    std::optional<AppsOutcome> outcome_;
    std::map<std::string, int64_t> leftoverBytes_;
    bool measuring_ = false;
    platform::CancelFlag measureTask_;
    int measureGeneration_ = 0;
    WorkPin<AppsStore> pin_;
};

} // namespace orvel::app
