#pragma once
// Turns ScanOptions into a ScanReport: identical files by size, first bytes and SHA-256,
// and, when asked, similar pictures by difference hash within a Hamming
// distance. Hashing, fingerprinting and comparing run on every core; results
// are placed by index, so groups, skips and the report are those of a run on
// one thread. It never moves or writes anything.
#include <functional>
#include <optional>
#include <string>

#include "duplicates/image_tools.h"
#include "duplicates/scan_model.h"
#include "platform/cancel_flag.h"

namespace orvel::duplicates {

// What a scan reads files with; tests replace a piece to make it fail.
struct ScanServices {
    // The content digest, none when the file cannot be read whole or the flag was cancelled.
    std::function<std::optional<std::string>(const std::string& path, const platform::CancelFlag& cancel)> sha256Hex;
    // A key of the file's first bytes, none when they cannot be read or the
    // flag was cancelled; only files of one size whose keys meet are hashed.
    std::function<std::optional<uint64_t>(const std::string& path, const platform::CancelFlag& cancel)> headKey;
    std::function<std::optional<ImageTools::ImageMetadata>(const std::string& path)> metadata;
    std::function<std::optional<ImageTools::Fingerprint>(const std::string& path)> fingerprint;
    size_t width = 0; // threads; 0: one per core

    // The content hasher and the image helpers, one thread per core.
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
