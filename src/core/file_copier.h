#pragma once
// Copies one inbox item into the vault. The volume identity and the clone
// prediction are shared with the copy planner.
#include <cstdint>
#include <optional>
#include <string>

namespace orvel::core {

struct FileCopier {
    // Identity of the volume holding the path; none when it cannot be read.
    static std::optional<uint64_t> volumeID(const std::string& path);
    // Whether a copy into destinationFolder (which may not exist yet) can be a
    // copy-on-write clone: same volume, and a file system that really clones.
    static bool canClone(const std::string& source, const std::string& destinationFolder);
};

} // namespace orvel::core
