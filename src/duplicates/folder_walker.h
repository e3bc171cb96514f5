#pragma once
// Lists the regular files under the folders a duplicate scan was given, and
// says for every place it would not enter or list why. It never follows a
// link, lists a file reached through several hard links once, leaves out
// hidden entries and files named like keys or passwords (the platform's list
// of secret names), and does not enter packages (the platform's list of
// package folders), folders of a secret name, dependency folders, code
// projects or protected paths.
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "duplicates/scan_model.h"
#include "platform/cancel_flag.h"
#include "platform/file_identity.h"

namespace orvel::duplicates {

struct FileEntry {
    std::string path; // the root's standardised path and the names below it
    int64_t size = 0;
    TimePoint modified;
    // "<device>:<inode>" in decimal, the device as the full unsigned st_dev.
    std::string fileKey;
    // Who it was as listed: device, inode, change time and size.
    std::optional<platform::FileIdentity> identity;
    bool operator==(const FileEntry&) const = default;
};

struct WalkResult {
    std::vector<FileEntry> files;
    std::vector<SkippedEntry> skipped;
    bool cancelled = false;
};

namespace FolderWalker {

const std::set<std::string>& skippedDirNames();
const std::set<std::string>& markerNames();
const std::set<std::string>& markerExtensions();

// Threads worth reading folders and files with: past four, reading one disk
// or the page cache gets no faster and the rest is lock and scheduler work.
// Fewer on a machine of fewer cores.
size_t readerThreads();

// The organizer's mandatory protected paths, then those of ~/Library,
// ~/.gnupg, ~/.aws, ~/.config/gcloud and the keyrings (~/.local/share/keyrings)
// not among them.
std::vector<std::string> defaultProtectedPaths(const std::string& home);

// Through the platform's walk, folders read ahead on one or two more threads
// (readerThreads() - 1), names
// in byte order, each folder judged by skipReason on all of its names. The
// flag is asked before each folder and entry. onFile gets the number of files
// accepted so far every 200 files and once at the end of a walk that was not
// cancelled.
WalkResult walk(const std::vector<std::string>& roots, const std::vector<std::string>& protectedPaths, int64_t minSize,
                const platform::CancelFlag& cancel, const std::function<void(int64_t)>& onFile);

// Why a folder with these entry names is not entered, or none.
std::optional<std::string> skipReason(const std::string& dir, const std::vector<std::string>& names,
                                      const std::vector<std::string>& protectedPaths);

} // namespace FolderWalker

} // namespace orvel::duplicates
