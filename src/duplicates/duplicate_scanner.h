#pragma once
// Turns ScanOptions into a ScanReport: identical files by size, then their bytes
// (compared side by side, or by SHA-256 where one size, first bytes and fast
// hash are shared by many files),
// and, when asked, similar pictures by difference hash within a Hamming
// distance. Files are read on a few threads, pictures decoded and compared on
// every core; results
// are placed by index, so groups, skips and the report are those of a run on
// one thread. It never moves or writes anything.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "duplicates/image_tools.h"
#include "duplicates/scan_model.h"
#include "platform/cancel_flag.h"

namespace orvel::duplicates {

// What a scan reads files with; tests replace a piece to make it fail.
struct ScanServices {
    // The content digest, none when the file cannot be read whole or the flag was cancelled.
    std::function<std::optional<std::string>(const std::string& path, const platform::CancelFlag& cancel)> sha256Hex;
    // A key of the file's first 4 KiB (all of a smaller file, whose fast hash
    // is then never asked for), none when they cannot be read or the
    // flag was cancelled. Files of one size too many to compare side by side
    // are keyed first; only those whose keys meet are read further.
    std::function<std::optional<uint64_t>(const std::string& path, const platform::CancelFlag& cancel)> headKey;
    // A fast hash of the whole content, none as headKey. Files whose first
    // bytes meet too many others to compare side by side are hashed so
    // first; only those whose fast hashes still meet are read further.
    std::function<std::optional<uint64_t>(const std::string& path, const platform::CancelFlag& cancel)> fastKey;
    // Sorts a few files of one size into sets of equal content by reading
    // them side by side, setting a file apart at its first differing chunk:
    // out[i] is the position of the first file whose content equals paths[i]'s
    // (i itself when none before it does), none when paths[i] could not be read
    // whole or the flag was cancelled.
    std::function<std::vector<std::optional<size_t>>(const std::vector<std::string>& paths,
                                                     const platform::CancelFlag& cancel)>
        contentSets;
    std::function<std::optional<ImageTools::ImageMetadata>(const std::string& path)> metadata;
    std::function<std::optional<ImageTools::Fingerprint>(const std::string& path)> fingerprint;
    // Threads; 0: FolderWalker::readerThreads() for the identical files, one
    // per core for the pictures.
    size_t width = 0;

    // The content hasher and the image helpers.
    static ScanServices standard();
};

using ScanProgressHandler = std::function<void(const ScanProgress&)>;

namespace DuplicateScanner {

// Called on the scan's threads, from several at once: the handler must be
// safe to call from any thread.
ScanReport scanSync(const ScanOptions& options, platform::CancelFlag cancel, const ScanProgressHandler& progress = {},
                    const ScanServices& services = ScanServices::standard());

} // namespace DuplicateScanner

} // namespace orvel::duplicates
