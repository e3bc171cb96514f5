#pragma once
// The inbox watcher's state machine without the event loop: which paths are
// known, which wait to settle, and which have settled since the last look.
// The observable watcher feeds it the stream's batches and a periodic tick,
// passing the clock in, so it can be driven with a fake one.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/organizer_settings.h"
#include "watcher/fs_events_stream.h"
#include "watcher/inbox_change_filter.h"

namespace orvel::watcher {

class InboxSettler {
public:
    using Clock = std::chrono::steady_clock;
    // Opens the event stream over the roots; false when it could not be opened.
    using StreamOpener = std::function<bool(const std::vector<std::string>& roots)>;

    // What must stay unchanged for an item to count: its size (plus its direct
    // children's), the number of direct children and the latest modification time.
    struct Signature {
        int64_t size = 0;
        int64_t count = 0;
        double mtime = 0;
        bool operator==(const Signature&) const = default;
    };

    explicit InboxSettler(std::chrono::duration<double> stableInterval) : stableInterval_(stableInterval) {}

    // Restarts on the enabled inbox folders that exist. The stream is opened
    // before the folders are listed, so nothing created in between goes
    // unreported; what the listing finds never counts as new.
    void start(const core::OrganizerSettings& settings, const StreamOpener& openStream);
    // Forgets known and pending items; the counts stay until markSeen().
    void stop();

    void handle(const std::vector<FSChange>& changes, Clock::time_point now);
    void consider(const std::vector<std::string>& paths, Clock::time_point now);
    // Counts the items that kept their signature for the settle interval and
    // returns them.
    std::vector<std::string> tick(Clock::time_point now);
    void markSeen();

    // A quarter of the settle interval, at least 0.05 seconds.
    std::chrono::duration<double> tickPeriod() const;

    bool isRunning() const { return running_; }
    int newCount() const { return static_cast<int>(newItems_.size()); }
    const std::vector<std::string>& newItems() const { return newItems_; }
    const std::vector<std::string>& watchedRoots() const { return watchedRoots_; }
    std::size_t pendingCount() const { return pending_.size(); }

    static std::vector<std::string> children(const std::string& folder);
    static std::optional<Signature> signature(const std::string& path);

private:
    struct Pending {
        Signature signature;
        Clock::time_point since;
    };

    std::chrono::duration<double> stableInterval_;
    InboxChangeFilter filter_;
    bool running_ = false;
    std::vector<std::string> watchedRoots_;
    std::set<std::string> known_;
    std::map<std::string, Pending> pending_;
    std::vector<std::string> newItems_;
};

} // namespace orvel::watcher
