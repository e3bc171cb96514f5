// The lower bound for the disk-map scan: WIDTH threads take folders from one
// queue, list them with getdents64 (DirReader) and fstatat each entry, and sum
// st_blocks. No tree, no names kept. Prints the bytes and the entry count.
//   bare_walk ROOT WIDTH
#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dir_reader.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::string> queue{argv[1]};
    int busy = 0;
    std::atomic<long long> bytes{0}, entries{0};
    const auto work = [&] {
        for (;;) {
            std::string path;
            {
                std::unique_lock lock(mutex);
                ready.wait(lock, [&] { return !queue.empty() || busy == 0; });
                if (queue.empty()) return;
                path = std::move(queue.front());
                queue.pop_front();
                ++busy;
            }
            std::vector<std::string> folders;
            long long sum = 0, count = 0;
            orvel::platform::DirReader dir(path);
            while (auto entry = dir.next()) {
                struct stat info;
                if (::fstatat(dir.fd(), entry->name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
                ++count;
                if (S_ISDIR(info.st_mode))
                    folders.push_back(path + "/" + entry->name);
                else
                    sum += info.st_blocks * 512;
            }
            bytes += sum;
            entries += count;
            std::lock_guard lock(mutex);
            for (auto& folder : folders) queue.push_back(std::move(folder));
            --busy;
            ready.notify_all();
        }
    };
    std::vector<std::jthread> workers;
    for (int i = 1; i < std::atoi(argv[2]); ++i) workers.emplace_back(work);
    work();
    workers.clear();
    std::printf("total %lld bytes, %lld entries\n", bytes.load(), entries.load());
    return 0;
}
