#include "watcher/fs_events_stream.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace orvel::watcher {

namespace {

constexpr uint32_t watchMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO |
                               IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

std::unique_ptr<FSEventsStream> FSEventsStream::create(const std::vector<std::string>& paths,
                                                       std::chrono::duration<double> latency, Handler handler) {
    if (paths.empty()) return nullptr;
    std::unique_ptr<FSEventsStream> stream(new FSEventsStream());
    stream->inotifyFd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    stream->wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (stream->inotifyFd_ < 0 || stream->wakeFd_ < 0) return nullptr;
    for (const auto& path : paths) {
        const int wd = ::inotify_add_watch(stream->inotifyFd_, path.c_str(), watchMask);
        if (wd >= 0) stream->watches_.emplace_back(wd, path);
    }
    if (stream->watches_.empty()) return nullptr;
    stream->latency_ = std::chrono::duration_cast<std::chrono::steady_clock::duration>(latency);
    stream->handler_ = std::move(handler);
    try {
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
        while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    if (inotifyFd_ >= 0) ::close(inotifyFd_);
    if (wakeFd_ >= 0) ::close(wakeFd_);
}

void FSEventsStream::run() {
    using Clock = std::chrono::steady_clock;
    std::vector<FSChange> batch;
    Clock::time_point lastDelivery = Clock::now() - latency_;
    alignas(struct inotify_event) char buffer[64 * 1024];

    const auto folderOf = [this](int wd) -> const std::string* {
        for (const auto& [descriptor, folder] : watches_)
            if (descriptor == wd) return &folder;
        return nullptr;
    };

    for (;;) {
        int timeout = -1;
        if (!batch.empty()) {
            const auto wait = lastDelivery + latency_ - Clock::now();
            timeout = static_cast<int>(std::max<int64_t>(
                0, std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
        }
        pollfd fds[2] = {{inotifyFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
        if (::poll(fds, 2, timeout) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[1].revents != 0) return;
        if (fds[0].revents & POLLIN) {
            for (;;) {
                const ssize_t n = ::read(inotifyFd_, buffer, sizeof buffer);
                if (n <= 0) break;
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                    at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
                    if (event->mask & IN_Q_OVERFLOW) {
                        batch.push_back({watches_.front().second, FSChange::mustScanSubDirs});
                        continue;
                    }
                    const std::string* folder = folderOf(event->wd);
                    if (!folder) continue;
                    if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED)) {
                        batch.push_back({*folder, FSChange::rootChanged});
                    } else if (event->len > 0 && event->name[0] != '\0') {
                        batch.push_back({*folder + "/" + event->name, 0});
                    } else {
                        batch.push_back({*folder, 0});
                    }
                }
            }
        }
        if (!batch.empty() && Clock::now() >= lastDelivery + latency_) {
            handler_(batch);
            batch.clear();
            lastDelivery = Clock::now();
        }
    }
}

} // namespace orvel::watcher
