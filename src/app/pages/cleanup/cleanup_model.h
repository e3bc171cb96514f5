#pragma once
// The Cleanup page's model: the latest scan of the cleanup roots, the chosen
// cache items, the clean-up waiting for confirmation and the outcome of the
// last one. Scanning and cleaning run on workers with copies of what they
// need; the page owns the model through shared_ptr and running work keeps it
// until its result is stored. No journal and no activity record: the outcome
// lives here until dismissed, and undo is the desktop's Trash.
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/services/background.h"
#include "cleanup/cleaner.h"

namespace orvel::app {

struct PendingCleanup {
    std::string id; // new for every request
    cleanup::CleanupKind kind = cleanup::CleanupKind::cache;
    std::vector<cleanup::CleanupCandidate> candidates; // in scan order
    std::vector<cleanup::CleanupBlocker> blocked;      // those a running program uses
    bool operator==(const PendingCleanup&) const = default;
};

struct CacheCleanupOutcome {
    enum class Tone { ok, info, warn };
    std::string id;
    cleanup::CleanupReceipt receipt;
    std::string title;
    std::vector<std::string> skippedMessages;
    Tone tone = Tone::ok;
    bool operator==(const CacheCleanupOutcome&) const = default;
};

struct CleanupCategory {
    cleanup::CleanupRoot root;
    std::vector<cleanup::CleanupCandidate> items;
};

// What the model reaches; tests give their own.
struct CleanupModelDeps {
    cleanup::CleanupAllowlist allowlist{""};
    std::shared_ptr<cleanup::RunningAppChecking> apps;
    // The deleter of a clean-up kind (called on the worker).
    std::function<std::shared_ptr<cleanup::Deleter>(cleanup::CleanupKind)> deleter;
    // Measures the roots (called on the worker); the scanner unless given.
    std::function<cleanup::CleanupScan(const cleanup::CleanupAllowlist&)> scan;
    // Free bytes of the home folder's volume.
    std::function<std::optional<int64_t>()> freeBytes;
    int maxAgeDays = 7;
    // Why $XDG_CACHE_HOME was not taken as the cache folder; the page shows it.
    std::optional<std::string> cacheNotice;

    // The user's home, its standard roots (the vault refused as a cache
    // folder), the running programs, the standard deleters and the organizer
    // settings' cache age (at least 1).
    static CleanupModelDeps system();
};

class CleanupModel : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<CleanupModel> make(CleanupModelDeps deps);

    const cleanup::CleanupScan& scan() const { return scan_; }
    const cleanup::CleanupSelection& selection() const { return selection_; }
    bool scanning() const { return scanning_; }
    bool loaded() const { return loaded_; }
    bool busy() const { return busy_; }
    bool dryRun() const { return dryRun_; }
    const std::optional<PendingCleanup>& pending() const { return pending_; }
    const std::optional<CacheCleanupOutcome>& result() const { return result_; }
    const std::optional<std::string>& error() const { return error_; }
    std::optional<int64_t> freeBytes() const { return freeBytes_; }
    const std::map<std::string, std::string>& inUse() const { return inUse_; }
    int maxAgeDays() const { return deps_.maxAgeDays; }
    const std::optional<std::string>& cacheNotice() const { return deps_.cacheNotice; }
    const cleanup::CleanupAllowlist& allowlist() const { return deps_.allowlist; }

    // The cache roots with at least one candidate, in allowlist order.
    std::vector<CleanupCategory> categories() const;
    std::vector<cleanup::CleanupCandidate> chosen() const;

    // Measures again unless a measurement runs; `then` runs once it is stored
    // (at once when one was already running).
    void refresh(std::function<void()> then = {});
    void requestCaches();
    void requestTrash();
    // Carries out the clean-up the sheet showed; dropped while one runs. By
    // value: the caller may pass pending() itself, which this clears first.
    void confirm(PendingCleanup pending);

    void setDryRun(bool on);
    void clearPending();
    void dismissResult();
    void toggle(const cleanup::CleanupCandidate& candidate);
    // One change of the selection for several toggles.
    void toggleAll(const std::vector<cleanup::CleanupCandidate>& items);
    void selectOlder(const std::vector<cleanup::CleanupCandidate>& items, cleanup::TimePoint now);

    // "1 item", "1200 items": plain digits.
    static std::string countText(size_t n);
    static CacheCleanupOutcome outcome(const cleanup::CleanupReport& report, cleanup::CleanupKind kind,
                                       std::optional<int64_t> freeBefore, std::optional<int64_t> freeAfter,
                                       cleanup::TimePoint at);

signals:
    void changed();

private:
    explicit CleanupModel(CleanupModelDeps deps);
    struct Measured;
    void stored(Measured measured);

    CleanupModelDeps deps_;
    cleanup::CleanupScan scan_;
    cleanup::CleanupSelection selection_;
    bool scanning_ = false;
    bool loaded_ = false;
    bool busy_ = false;
    bool dryRun_ = false;
    std::optional<PendingCleanup> pending_;
    std::optional<CacheCleanupOutcome> result_;
    std::optional<std::string> error_;
    std::optional<int64_t> freeBytes_;
    std::map<std::string, std::string> inUse_;
    std::vector<std::function<void()>> afterScan_;
    // A measurement that began before a clean-up ended lists removed items: measure once more after it.
    bool measureAgain_ = false;
    WorkPin<CleanupModel> pin_;
};

} // namespace orvel::app
