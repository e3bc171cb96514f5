#pragma once
// The pictures under the folder chosen for face indexing, away from places
// that must not be analysed: protected paths, private-photo folders and vaults,
// node_modules, package folders and anything the platform's list of secret
// names marks (keys, keystores, password stores, credentials). Links are
// never followed and hidden folders never entered. Names and attributes only:
// no file is opened.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cancel_flag.h"

namespace orvel::faces {

struct FaceListing {
    std::vector<std::string> files; // sorted by path bytes
    bool truncated = false;         // the limit stopped the walk
    std::vector<std::string> skippedDirs;
    bool operator==(const FaceListing&) const = default;
};

namespace FaceFileListing {

inline constexpr int maxFilesPerRun = 20000;
const std::set<std::string>& imageExtensions();

bool isPrivateVaultName(std::string_view name);
bool isSensitiveName(std::string_view name);

// Never fails: unreadable folders and entries are passed over. Through the
// platform's walk, a folder's pictures before its subfolders; the flag is
// asked before each folder and entry, and a cancelled listing keeps what it
// found.
FaceListing list(const std::string& root, const std::vector<std::string>& protectedPaths, int limit,
                 const platform::CancelFlag& cancel);

} // namespace FaceFileListing

} // namespace orvel::faces
