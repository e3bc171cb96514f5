/*
 * Watches folders through inotify and passes their changes in batches to a handler, which runs on
 * the stream's own thread. create adds the watches and starts that thread; from then on only the
 * thread touches the roots. When a root disappears, its nearest existing ancestor is watched until
 * the folder is back. Watches are not recursive, so what is reported is a root itself and its
 * direct entries.
 */
#include "watcher/fs_events_stream.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace orvel::watcher {

namespace {

// IN_ONLYDIR makes adding the watch fail when the path is not a folder.
constexpr uint32_t kWatchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
// A parent waited on: only entries appearing and the parent going away matter.
constexpr uint32_t kParkMask = IN_CREATE | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

bool isFolder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Gives /a for /a/b, "/" for /a and "." for a bare name.
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

std::unique_ptr<FSEventsStream> FSEventsStream::create(const std::vector<std::string>& paths,
                                                       std::chrono::duration<double> latency, Handler handler) {
    if (paths.empty()) return nullptr;
    // On each early return below, the destructor closes whichever descriptors were opened.
    std::unique_ptr<FSEventsStream> stream(new FSEventsStream());
    stream->inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stream->wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stream->inotifyFd_ < 0 || stream->wakeFd_ < 0) return nullptr;
    for (const auto& path : paths) {
        const int wd = ::inotify_add_watch(stream->inotifyFd_, path.c_str(), kWatchMask);
        // A path that cannot be watched is left out; one that can is enough to go on.
        if (wd >= 0) stream->roots_.push_back({path, wd, -1});
    }
    if (stream->roots_.empty()) return nullptr;
    stream->latency_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(latency);
    stream->handler_ = std::move(handler);
    try {
        // Started last, because run reads the roots, the latency and the handler without a lock.
        stream->thread_ = std::thread([raw = stream.get()] { raw->run(); });
    } catch (const std::system_error&) {
        return nullptr;
    }
    ::pthread_setname_np(stream->thread_.native_handle(), "orvel.fsevents");
    return stream;
}

FSEventsStream::~FSEventsStream() {
    if (thread_.joinable()) {
        const uint64_t one = 1;
        while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {}
        // The thread must have ended before the descriptors it polls are closed. As the handler
        // runs on that thread, it must not destroy the stream.
        thread_.join();
    }
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

// Returns true once the root itself is watched again, false while it waits on an ancestor. If
// /a/b/c is gone together with /a/b, the wait is on /a; when b appears, the event leads back here
// and the wait moves to /a/b. The attempts are limited in case the folder keeps coming and going.
bool FSEventsStream::restoreOrPark(Root& root) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        if (isFolder(root.path)) {
            const int wd = ::inotify_add_watch(inotifyFd_, root.path.c_str(), kWatchMask);
            if (wd >= 0) {
                unpark(root);
                root.wd = wd;
                return true;
            }
        }
        std::string parent = parentOf(root.path);
        while (parent != "/" && !isFolder(parent)) parent = parentOf(parent);
        // Added to, never replacing, a watch the parent may have as a root itself.
        const int parkWd = ::inotify_add_watch(inotifyFd_, parent.c_str(), kParkMask | IN_MASK_ADD);
        // inotify returns the same descriptor for a folder it already watches, so an unchanged
        // ancestor keeps its watch and only a different one releases the old.
        if (parkWd != root.parkWd) unpark(root);
        root.parkWd = parkWd;
        // The folder may have come back between the look and the parent's watch.
        if (!isFolder(root.path)) return false;
    }
    return false;
}

void FSEventsStream::unpark(Root& root) {
    if (root.parkWd < 0) return;
    const int wd = root.parkWd;
    // Cleared before the search, or the root would find itself and the watch would never be
    // removed. A descriptor that another root watches or waits on stays.
    root.parkWd = -1;
    const bool shared = std::any_of(roots_.begin(), roots_.end(),
                                    [&](const Root& other) { return other.parkWd == wd || other.wd == wd; });
    if (!shared) ::inotify_rm_watch(inotifyFd_, wd);
}

void FSEventsStream::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<FSChange> batch;
    // Set back by one latency, so the first change is delivered without a wait.
    Clock::time_point lastDelivery = Clock::now() - latency_;
    alignas(struct inotify_event) char buffer[64 * 1024];

    for (;;) {
        int timeout = -1;
        if (!batch.empty()) {
            const auto wait = lastDelivery + latency_ - Clock::now();
            // With a latency of 500 ms and the last delivery 200 ms ago, poll waits 300 ms.
            // Rounding up avoids waking just too early, and the floor of 0 matters because a
            // negative timeout would wait without end.
            timeout =
                static_cast<int>(std::max<int64_t>(0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        }
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Ends the thread at once; changes still in the batch are not delivered.
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLIN) {
            for (;;) {
                const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                    // Events vary in length with their name. Stepping on before the event is
                    // handled lets the continue below move to the next one.
                    at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                    // Must come before the search through the roots: an overflow carries the
                    // descriptor -1, which is also what a lost root holds.
                    if (event->mask & IN_Q_OVERFLOW) {
                        batch.push_back({roots_.front().path, FSChange::mustScanSubDirs});
                        continue;
                    }
                    // Goes through all the roots without stopping at a match, since paths to one
                    // folder share a descriptor, and a root may also be the ancestor another one
                    // waits on.
                    for (Root& root : roots_) {
                        if (root.wd == event->wd) {
                            if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
                                batch.push_back({root.path, FSChange::rootChanged});
                                // A moved folder keeps its watch: it is no longer at the path.
                                if (!(event->mask & IN_IGNORED)) ::inotify_rm_watch(inotifyFd_, root.wd);
                                // Cleared first, so the IN_IGNORED that follows for the old
                                // descriptor no longer matches this root.
                                root.wd = -1;
                                // The first rootChanged reports the loss, this second one that the
                                // folder is watched again.
                                if (restoreOrPark(root)) batch.push_back({root.path, FSChange::rootChanged});
                            } else if (event->len > 0 && event->name[0] != '\0') {
                                batch.push_back({root.path + "/" + event->name, 0});
                            } else {
                                batch.push_back({root.path, 0});
                            }
                        } else if (root.wd < 0 && root.parkWd == event->wd) {
                            // Something appeared on the way to the root, or the parent went away.
                            if (event->mask & IN_IGNORED) root.parkWd = -1;
                            if (restoreOrPark(root)) batch.push_back({root.path, FSChange::rootChanged});
                        }
                    }
                }
            }
        }
        // Tested on every turn and not only after a timeout, so a steady flow of events cannot put
        // off the delivery.
        if (!batch.empty() && Clock::now() >= lastDelivery + latency_) {
            handler_(batch);
            batch.clear();
            // Taken after the handler returns, so a slow handler still gets a full latency before
            // the next batch.
            lastDelivery = Clock::now();
        }
    }
}

} // namespace orvel::watcher
