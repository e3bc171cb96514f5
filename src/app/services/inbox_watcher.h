#pragma once
// The one watcher of the inbox folders: counts new items once they have
// settled, for the menu bar. Lives on the main thread; the event stream's
// batches are handed over to it, and a ticker promotes settled items.
#include <QStringList>
#include <QTimer>

#include <memory>

#include "app/services/inbox_watching.h"
#include "watcher/fs_events_stream.h"
#include "watcher/inbox_settler.h"

namespace orvel::app {

class InboxWatcher : public InboxWatching {
    Q_OBJECT
public:
    // The application uses a settle interval of 2 s and a stream latency of 0.5 s.
    explicit InboxWatcher(double stableInterval = 2.0, double latency = 0.5, QObject* parent = nullptr);
    ~InboxWatcher() override;

    int newCount() const override { return settler_.newCount(); }
    QStringList newItems() const;
    bool isRunning() const { return settler_.isRunning(); }
    QStringList watchedRoots() const;

    void start(const core::OrganizerSettings& settings) override;
    void stop();
    void markSeen() override;

signals:
    void newItemsChanged();
    void isRunningChanged(bool running);
    void watchedRootsChanged();

private:
    void handle(const std::vector<watcher::FSChange>& changes);
    void tick();
    // Runs a change of the settler and tells observers what really changed.
    template <class Change>
    void publish(Change&& change);

    watcher::InboxSettler settler_;
    double latency_;
    std::unique_ptr<watcher::FSEventsStream> stream_;
    QTimer ticker_;
};

} // namespace orvel::app
