#pragma once
// File-system helpers of the developer detectors. None follows a symbolic
// link: status, folder and file tests, and a measurement that stops at a
// deadline and says so.
#include "platform/cancel_flag.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "reclaim/scan/measure.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::reclaim {

struct DevStat {
    bool isDir = false;
    bool isLink = false;
    bool isFile = false;
    TimePoint mtime; // whole seconds
    dev_t dev = 0;   // the full device number, so two volumes never compare equal
    bool operator==(const DevStat&) const = default;
};

namespace DevFS {

std::optional<DevStat> lstat(const std::string& path);
bool isRealDir(const std::string& path);
bool isRealFile(const std::string& path);
// A file, or the regular files below a folder. A link or anything else
// measures as not existing. The cancel query and the deadline are asked before
// a folder is entered and then every 128 entries. Every entry that cannot be
// read is a denied path (unique, sorted), under the path the caller gave.
Measure measure(const std::string& path, platform::CancelFlag cancel, std::optional<Deadline> deadline);

} // namespace DevFS

} // namespace orvel::reclaim
