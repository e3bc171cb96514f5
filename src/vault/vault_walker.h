#pragma once
// The one traversal of the vault every vault operation shares, so a baseline,
// a check and the large-file finder agree on which files exist. Visits every
// regular file below the prepared root, depth first, names in plain text
// order, skipping protected paths, hidden and system names, symbolic links and
// package folders, and counts what it skipped. Names of keys and password
// stores are walked: a check of the vault covers them like any other file. It reads folder
// listings and file status only; it never opens a file. It goes through the
// platform's walk: folders opened below their parent's descriptor without
// following links, a bounded number open whatever the depth.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/cancel_flag.h"

namespace orvel::vault {

using TimePoint = std::chrono::system_clock::time_point;

struct WalkedFile {
    std::string path;
    std::string relativePath;
    int64_t size = 0;
    std::optional<TimePoint> modified;
    std::optional<TimePoint> accessed;
    bool operator==(const WalkedFile&) const = default;
};

struct WalkStats {
    int skippedProtected = 0;
    int skippedHidden = 0;
    int skippedSymlinks = 0;
    int skippedPackages = 0;
    // Folders whose listing failed, entries whose status could not be read,
    // and names that are not UTF-8 (they cannot be keys of the manifest).
    int unreadableFolders = 0;
    bool operator==(const WalkStats&) const = default;
};

// Ascending by the canonically composed (NFC) text, then by the UTF-8 bytes,
// then by the raw name, so NFC/NFD twins (both allowed on Linux) keep one order.
bool plainTextLess(const std::string& a, const std::string& b);
void sortPlainText(std::vector<std::string>& texts);

namespace VaultWalker {

const std::set<std::string>& systemNames();

// Absolute, standardized and with its symbolic links resolved as far as it exists.
std::string resolve(const std::string& path);
// A package folder of the platform's one list (applications, photo, video and
// music libraries, project packages), not entered.
bool isSkippedPackage(const std::string& name);

struct PreparedRoot {
    std::string root;
    std::vector<std::string> protectedPaths;
};
// Throws VaultError rootUnavailable or rootProtected, carrying `root` as given.
PreparedRoot prepareRoot(const std::string& root, const std::vector<std::string>& protectedPaths);

// Whether the user marked the entry hidden by a file flag. Linux has no such
// flag; tests pass their own.
using HiddenFlag = std::function<bool(const std::string& path)>;

struct WalkOptions {
    std::set<std::string> excluding;
    platform::CancelFlag cancel;
    HiddenFlag hidden;
};

// Throws what prepareRoot throws, platform::Cancelled, or whatever `visit` throws.
WalkStats walk(const std::string& root, const std::vector<std::string>& protectedPaths,
               const std::function<void(const WalkedFile&)>& visit, const WalkOptions& options = {});

} // namespace VaultWalker

} // namespace orvel::vault
