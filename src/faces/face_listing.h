#pragma once
// The pictures under the folder chosen for face indexing, away from places
// that must not be analysed: protected paths, private-photo folders and vaults,
// node_modules, package folders and anything the platform's list of secret
// names marks (keys, keystores, password stores, credentials). Links are
// never followed and hidden folders never entered. Names and attributes only:
// no file is opened.
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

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

// Never fails: unreadable folders and entries are passed over. isCancelled is
// asked before each folder is read.
FaceListing list(const std::string& root, const std::vector<std::string>& protectedPaths, int limit,
                 const std::function<bool()>& isCancelled);

} // namespace FaceFileListing

} // namespace orvel::faces
