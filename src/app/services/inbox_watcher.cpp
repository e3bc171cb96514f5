/*
 * Watches the inbox folders by joining a file event stream, a settler that decides which items are
 * new, and a ticker. The stream reports batches on its own thread; they are queued to this
 * object's thread, where handle passes them to the settler, and the ticker later lets the settler
 * promote what has settled. The settler therefore needs no lock, as it is touched on one thread.
 * Starting, stopping, ticking and marking as seen go through publish, which compares the settler's
 * state before and after and emits the signals.
 */
#include "app/services/inbox_watcher.h"

#include <QMetaObject>

#include <chrono>

namespace orvel::app {

namespace {

QStringList toQt(const std::vector<std::string>& paths) {
    QStringList out;
    for (const auto& path : paths) out << QString::fromStdString(path);
    return out;
}

} // namespace

InboxWatcher::InboxWatcher(double stableInterval, double latency, QObject* parent)
    : InboxWatching(parent), settler_(std::chrono::duration<double>(stableInterval)), latency_(latency) {
    // The period comes in seconds and QTimer takes whole milliseconds: 0.25 s becomes 250, and a
    // fraction of a millisecond is dropped.
    ticker_.setInterval(static_cast<int>(std::chrono::duration<double, std::milli>(settler_.tickPeriod()).count()));
    connect(&ticker_, &QTimer::timeout, this, &InboxWatcher::tick);
}

InboxWatcher::~InboxWatcher() {
    // Joins the stream's thread before the object goes, so no batch is posted to a dead watcher.
    stream_.reset();
}

QStringList InboxWatcher::newItems() const {
    return toQt(settler_.newItems());
}

QStringList InboxWatcher::watchedRoots() const {
    return toQt(settler_.watchedRoots());
}

template <class Change>
void InboxWatcher::publish(Change&& change) {
    // These are copies taken before the change. Signals go out only after the whole change, so a
    // slot that reads another property already finds its new value.
    const auto count = settler_.newCount();
    const auto items = settler_.newItems();
    const bool running = settler_.isRunning();
    const auto roots = settler_.watchedRoots();
    change();
    if (settler_.newItems() != items) emit newItemsChanged();
    if (settler_.newCount() != count) emit newCountChanged(settler_.newCount());
    if (settler_.isRunning() != running) emit isRunningChanged(settler_.isRunning());
    if (settler_.watchedRoots() != roots) emit watchedRootsChanged();
}

void InboxWatcher::start(const core::OrganizerSettings& settings) {
    publish([&] {
        // The old stream goes before the settler restarts, so it cannot report while the new roots
        // are being set up.
        stream_.reset();
        ticker_.stop();
        settler_.start(settings, [this](const std::vector<std::string>& roots) {
            stream_ = watcher::FSEventsStream::create(
                roots, std::chrono::duration<double>(latency_), [this](const std::vector<watcher::FSChange>& changes) {
                    // On the stream's thread: hand the batch to the main thread.
                    QMetaObject::invokeMethod(
                        this, [this, changes] { handle(changes); }, Qt::QueuedConnection);
                });
            // Tells the settler whether a stream could be created for these roots.
            return stream_ != nullptr;
        });
        if (settler_.isRunning()) ticker_.start();
    });
}

void InboxWatcher::stop() {
    publish([&] {
        stream_.reset();
        ticker_.stop();
        settler_.stop();
    });
}

void InboxWatcher::markSeen() {
    publish([&] { settler_.markSeen(); });
}

// Emits nothing itself: the ticker's pass does the promoting and publishes the result. Both read
// the settler's own clock, so their times can be compared.
void InboxWatcher::handle(const std::vector<watcher::FSChange>& changes) {
    settler_.handle(changes, watcher::InboxSettler::Clock::now());
}

void InboxWatcher::tick() {
    publish([&] { settler_.tick(watcher::InboxSettler::Clock::now()); });
}

} // namespace orvel::app
