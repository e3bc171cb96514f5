#pragma once
// A stream of file-system changes under a list of folders, over inotify: one
// non-recursive watch per folder, one reader thread, changes coalesced by the
// latency. The paths are watched, not the folders: a folder removed or renamed
// away is waited for at its nearest existing parent and watched again (with a
// rootChanged change) when a folder appears at its path again.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace orvel::watcher {

struct FSChange {
    // Ask the watcher to look at every direct child of every root again.
    static constexpr uint32_t mustScanSubDirs = 0x1; // the kernel queue overflowed
    static constexpr uint32_t rootChanged = 0x20;    // a root was removed, moved or unmounted

    std::string path;
    uint32_t flags = 0;

    bool operator==(const FSChange&) const = default;
};

class FSEventsStream {
public:
    // Runs on the stream's own thread, one batch at a time.
    using Handler = std::function<void(const std::vector<FSChange>&)>;

    // Nothing for an empty list, or when no folder could be watched. Only
    // changes after this call are reported. The first change after a quiet
    // period is delivered at once, later ones at most one batch per latency.
    static std::unique_ptr<FSEventsStream> create(const std::vector<std::string>& paths,
                                                  std::chrono::duration<double> latency, Handler handler);

    // Stops the thread and closes the watches. Never call it from the handler.
    ~FSEventsStream();
    FSEventsStream(const FSEventsStream&) = delete;
    FSEventsStream& operator=(const FSEventsStream&) = delete;

private:
    FSEventsStream() = default;
    void run();

    int inotifyFd_ = -1;
    int wakeFd_ = -1;
    struct Root {
        std::string path;
        int wd = -1;     // the folder's own watch, -1 while it is gone
        int parkWd = -1; // the nearest existing parent's watch while it is gone
    };
    // Watches the root again when its folder is back (true), else waits for it
    // at the nearest existing parent.
    bool restoreOrPark(Root& root);
    void unpark(Root& root);

    std::vector<Root> roots_;
    std::chrono::steady_clock::duration latency_{};
    Handler handler_;
    // The stream's own thread, not a worker: it blocks in poll() for as long as
    // the stream lives, so on a shared pool it would hold a worker for hours.
    std::thread thread_;
};

} // namespace orvel::watcher
