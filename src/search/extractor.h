#pragma once
// One file of the vault to plain text for the index. Plain text, RTF and
// DOCX are read in this process; PDFs and text recognition in pictures go to
// the helper processes (platform/imaging), so a file that crashes or hangs a
// reader costs only that file. Every file is opened without following a
// link, regular files only. Never fails: a supported file within the limits
// that gives no text comes back `failed`.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "platform/cancel_flag.h"

namespace orvel::platform::imaging {
class ImagePool;
}

namespace orvel::search {

struct ExtractionOptions {
    bool ocr = false;
    int maxTextBytes = 204800;              // the most UTF-8 kept per file; also the readers' budget
    int64_t maxExtractFileBytes = 52428800; // larger non-images are not read
    int64_t maxOCRImageBytes = 26214400;    // larger images are not recognised
    int maxPDFPages = 300;
    bool operator==(const ExtractionOptions&) const = default;
};

struct Extraction {
    std::string text;
    bool ocrDone = false; // recognition was run, whatever came of it
    bool failed = false;  // a readable type within the limits gave nothing
    bool operator==(const Extraction&) const = default;
};

namespace Extractor {

const std::set<std::string, std::less<>>& plainTextExtensions();
const std::set<std::string, std::less<>>& imageExtensions();
bool isImage(std::string_view ext);

// `ext` in any case, without the dot; `size` the caller's own measurement.
// Helper requests go to `pool` (the process's shared pool when null) and end
// early, answering failed, when `cancel` fires.
Extraction extract(const std::string& path, std::string_view ext, int64_t size, const ExtractionOptions& options,
                   platform::CancelFlag cancel = {}, platform::imaging::ImagePool* pool = nullptr);

// The readers; none means the reader gave nothing.
std::optional<std::string> plainText(const std::string& path, int maxBytes);
std::optional<std::string> rtf(const std::string& path, int64_t maxFileBytes);
std::optional<std::string> docx(const std::string& path, int maxBytes);
std::optional<std::string> pdf(const std::string& path, int maxPages, int maxBytes, platform::CancelFlag cancel = {},
                               platform::imaging::ImagePool* pool = nullptr);
std::optional<std::string> ocr(const std::string& path, int maxBytes, platform::CancelFlag cancel = {},
                               platform::imaging::ImagePool* pool = nullptr);

// The first maxBytes bytes of the UTF-8 text, a character cut in two
// becoming one U+FFFD.
std::string cutToBudget(std::string text, int maxBytes);

} // namespace Extractor

} // namespace orvel::search
