#include "reclaim/developer/dev_fs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>

#include "platform/dir_reader.h"
#include "platform/posix_error.h"
#include "platform/text.h"
#include "platform/tree_walk.h"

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

std::string lowerExtension(const std::string& name) {
    size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return platform::Text::lowercased(name.substr(dot + 1));
}

bool isRealDir(const std::string& path) {
    auto status = lstat(path);
    return status && status->isDir;
}

bool isRealFile(const std::string& path) {
    auto status = lstat(path);
    return status && status->isFile;
}

Listing list(const std::string& folder) {
    Listing listing;
    platform::DirReader reader(folder, platform::DirReader::Links::follow);
    std::vector<std::pair<std::string, unsigned char>> entries;
    while (auto entry = reader.next()) entries.emplace_back(std::move(entry->name), entry->type);
    if (const int error = reader.error(); error != 0) {
        listing.kind = platform::isPermissionDenied(error) ? Listing::Kind::denied : Listing::Kind::failed;
        return listing;
    }
    std::sort(entries.begin(), entries.end());
    listing.names.reserve(entries.size());
    listing.types.reserve(entries.size());
    for (auto& [name, type] : entries) {
        listing.names.push_back(std::move(name));
        listing.types.push_back(type);
    }
    listing.kind = Listing::Kind::entries;
    return listing;
}

DevMeasure measure(const std::string& path, platform::CancelFlag cancel,
                   std::optional<std::chrono::steady_clock::time_point> deadline) {
    DevMeasure result;
    struct stat top;
    if (::lstat(path.c_str(), &top) != 0 || S_ISLNK(top.st_mode)) {
        result.exists = false;
        return result;
    }
    if (S_ISREG(top.st_mode)) {
        result.bytes = static_cast<int64_t>(top.st_blocks) * 512;
        result.files = 1;
        result.newest = TimePoint(std::chrono::seconds(top.st_mtim.tv_sec));
        return result;
    }
    if (!S_ISDIR(top.st_mode)) {
        result.exists = false;
        return result;
    }
    auto pastDeadline = [&] { return deadline && std::chrono::steady_clock::now() >= *deadline; };
    if (cancel.isCancelled() || pastDeadline()) {
        result.complete = false;
        return result;
    }
    // Walking the caller's path reports every entry under the name the caller
    // used, also when a link on the way leads elsewhere.
    std::set<std::string> denied;
    int64_t counter = 0;
    auto outcome =
        platform::walkTree(path, {.entry =
                                      [&](const std::string&, const struct stat& info) {
                                          if (++counter % 128 == 0 && (cancel.isCancelled() || pastDeadline())) {
                                              result.complete = false;
                                              return platform::WalkStep::stop;
                                          }
                                          if (S_ISREG(info.st_mode)) {
                                              result.bytes = saturatingAdd(result.bytes, int64_t(info.st_blocks) * 512);
                                              ++result.files;
                                              TimePoint when(std::chrono::duration_cast<TimePoint::duration>(
                                                  std::chrono::seconds(info.st_mtim.tv_sec) +
                                                  std::chrono::nanoseconds(info.st_mtim.tv_nsec)));
                                              if (!result.newest || when > *result.newest) result.newest = when;
                                          }
                                          return platform::WalkStep::proceed;
                                      },
                                  .failed = [&](const std::string& entry, int) { denied.insert(entry); }});
    if (outcome.rootError != 0) {
        result.denied = {path};
        return result;
    }
    result.denied.assign(denied.begin(), denied.end());
    return result;
}

} // namespace orvel::reclaim::DevFS
