#pragma once
// Copies chosen files of an opened backup into a folder the user picked:
// never into a backup, never through or as a link, never over an existing
// file, and always inside the chosen folder whatever names the backup holds.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "iosbackup/manifest.h"
#include "iosbackup/session.h"

namespace orvel::iosbackup::BackupExtractor {

inline constexpr int64_t pieceBytes = 1'048'576;
inline constexpr int maxNameTries = 9'999;

struct Skipped {
    ManifestEntry entry;
    std::string reason;
};

struct Result {
    std::vector<std::string> written;
    std::vector<Skipped> skipped;
};

void checkDestination(const std::string& destination, const std::string& backup);
// Standardized, with the links of the nearest existing ancestor resolved.
std::string resolved(const std::string& path);
// Whether a lies inside b or is b, letter case ignored.
bool isInside(const std::string& a, const std::string& b);

Result extract(const std::vector<ManifestEntry>& entries, const BackupSession& session, const std::string& destination);
std::string extract(const ManifestEntry& entry, const BackupSession& session, const std::string& destination);

} // namespace orvel::iosbackup::BackupExtractor
