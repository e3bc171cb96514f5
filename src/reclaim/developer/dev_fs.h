#pragma once
// File-system helpers of the developer detectors. None follows a symbolic
// link: status, folder and file tests, a sorted listing that tells a
// permission refusal from other failures, and a measurement that stops at a
// deadline and says so.
#include "platform/cancel_flag.h"

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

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

struct DevMeasure {
    bool exists = true;
    int64_t bytes = 0;
    int64_t files = 0;
    std::optional<TimePoint> newest;
    bool complete = true;
    std::vector<std::string> denied; // unique, sorted
    bool operator==(const DevMeasure&) const = default;
};

namespace DevFS {

struct Listing {
    enum class Kind { entries, denied, failed };
    Kind kind = Kind::failed;
    std::vector<std::string> names; // sorted by byte order, with entries
    // Per name, the type the listing gave (DT_UNKNOWN where the file system
    // does not say), so a walk needs no lstat for what is plainly no folder.
    std::vector<unsigned char> types;
};

std::optional<DevStat> lstat(const std::string& path);
// The lower-cased text after the name's last dot; empty without one, or when
// the dot starts or ends the name.
std::string lowerExtension(const std::string& name);
bool isRealDir(const std::string& path);
bool isRealFile(const std::string& path);
Listing list(const std::string& folder);
// Allocated bytes of the regular files at or below the path, every hard link
// counted. The cancel query and the deadline are asked before a folder is
// entered and then every 128 entries. Every entry that cannot be read is a
// denied path, under the path the caller gave.
DevMeasure measure(const std::string& path, platform::CancelFlag cancel,
                   std::optional<std::chrono::steady_clock::time_point> deadline);

} // namespace DevFS

} // namespace orvel::reclaim
