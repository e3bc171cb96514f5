/*
 * Reads file status and sizes without following a symbolic link at the end of the path. One status
 * lookup feeds the folder and file tests, so a failed lookup makes both false. Measuring turns
 * away whatever is neither a regular file nor a folder, lets the platform walker total the tree,
 * then fills in the stop reason and the denied paths.
 */
#include "reclaim/developer/dev_fs.h"

#include <sys/stat.h>

#include <set>

#include "platform/tree_measure.h"

namespace orvel::reclaim::DevFS {

std::optional<DevStat> lstat(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    DevStat status;
    status.isDir = S_ISDIR(info.st_mode);
    status.isLink = S_ISLNK(info.st_mode);
    status.isFile = S_ISREG(info.st_mode);
    status.mtime = TimePoint(std::chrono::seconds(info.st_mtim.tv_sec));
    status.dev = info.st_dev;
    return status;
}

bool isRealDir(const std::string& path) {
    auto status = lstat(path);
    return status && status->isDir;
}

bool isRealFile(const std::string& path) {
    auto status = lstat(path);
    return status && status->isFile;
}

Measure measure(const std::string& path, platform::CancelFlag cancel, std::optional<Deadline> deadline) {
    struct stat top;
    if (::lstat(path.c_str(), &top) != 0 || !(S_ISREG(top.st_mode) || S_ISDIR(top.st_mode))) return {.exists = false};
    // Only a folder gets this early check; a single file goes straight to the measurement below.
    if (S_ISDIR(top.st_mode))
        if (auto stop = stopReason(cancel, deadline)) return {.stop = stop};
    std::optional<StopReason> stop;
    const auto tree = platform::measureFiles(path, {.hardLinks = platform::HardLinks::eachName,
                                                    .stop =
                                                        [&](int64_t) {
                                                            // The walker takes just a yes or no, so the reason
                                                            // is kept outside the callback and copied into the
                                                            // result afterwards.
                                                            stop = stopReason(cancel, deadline);
                                                            return stop.has_value();
                                                        },
                                                    .pollEvery = 128});
    Measure result = measureOf(tree);
    result.stop = stop;
    // A single file's date is whole seconds, as its status gives it.
    if (S_ISREG(top.st_mode)) result.newest = TimePoint(std::chrono::seconds(top.st_mtim.tv_sec));
    // When the top itself cannot be read, it is the one denied path reported.
    if (tree.rootError != 0) {
        result.denied = {path};
        return result;
    }
    std::set<std::string> denied;
    for (const auto& [entry, error] : tree.unreadable) denied.insert(entry);
    result.denied.assign(denied.begin(), denied.end());
    return result;
}

} // namespace orvel::reclaim::DevFS
