#pragma once
// Names from a backup become file names here: each segment portable and safe,
// each joined path strictly inside its root.
#include <optional>
#include <string>
#include <vector>

namespace orvel::iosbackup::SafePaths {

inline constexpr size_t maxSegmentBytes = 180;

// One safe file-name segment, or nothing when the name cannot be used.
std::optional<std::string> safeSegment(const std::string& name);
// The safe segments of a relative path; throws IOSBackupError::unsafePath.
std::vector<std::string> safeRelativeSegments(const std::string& relativePath);
// root/segments…, refused (unsafePath) unless strictly below root.
std::string containedJoin(const std::string& root, const std::vector<std::string>& segments);

} // namespace orvel::iosbackup::SafePaths
