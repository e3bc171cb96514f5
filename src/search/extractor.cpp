/*
 * Turns one file into index text by choosing a reader from its lower-cased extension. extract()
 * first applies the option and size limits, then calls the reader and cuts its text to the budget.
 * Readers answer with no value for a failure and with an empty string for a file that simply has
 * no text, and extract() keeps the two apart through the failed flag. PDF and image requests go to
 * an ImagePool, the others are read here.
 */
#include "search/extractor.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/fs_ops.h"
#include "platform/imaging/image_pool.h"
#include "platform/outside_file.h"
#include "platform/rtf_text.h"
#include "platform/text.h"
#include "search/docx_reader.h"

namespace orvel::search::Extractor {

namespace {

using platform::imaging::ImagePool;

ImagePool& poolOr(ImagePool* pool) {
    return pool ? *pool : ImagePool::shared();
}

platform::OpenedOutsideFile openRegular(const std::string& path) {
    return platform::openOutsideFileAt(AT_FDCWD, path, platform::LinkPolicy::refuse);
}

// The helpers are asked for at least 1 and at most kMaxTextBytes bytes. A limit of 0 therefore
// becomes 1 here, and cutToBudget() in extract() still brings the text down to 0.
uint32_t budget(int maxBytes) {
    return uint32_t(std::clamp(maxBytes, 1, int(platform::imaging::kMaxTextBytes)));
}

} // namespace

const std::set<std::string, std::less<>>& plainTextExtensions() {
    static const std::set<std::string, std::less<>> extensions{"txt",  "md",   "markdown", "csv", "tsv", "log", "tex",
                                                               "json", "yaml", "yml",      "xml", "srt", "ini"};
    return extensions;
}

const std::set<std::string, std::less<>>& imageExtensions() {
    static const std::set<std::string, std::less<>> extensions{"png", "jpg", "jpeg", "tif",  "tiff",
                                                               "bmp", "gif", "heic", "heif", "webp"};
    return extensions;
}

bool isImage(std::string_view ext) {
    return imageExtensions().count(platform::Text::lowercased(ext)) > 0;
}

std::string cutToBudget(std::string text, int maxBytes) {
    if (maxBytes < 0) maxBytes = 0;
    if (text.size() <= size_t(maxBytes)) return text;
    text.resize(size_t(maxBytes));
    return platform::Text::sanitizeUtf8(text);
}

Extraction extract(const std::string& path, std::string_view ext, int64_t size, const ExtractionOptions& options,
                   platform::CancelFlag cancel, ImagePool* pool) {
    const std::string e = platform::Text::lowercased(ext);
    if (imageExtensions().count(e)) {
        // Recognition switched off, an empty file or one above the limit is a plain skip: neither
        // ocrDone nor failed is set.
        if (!options.ocr || size <= 0 || size > options.maxOCRImageBytes) return {};
        auto text = ocr(path, options.maxTextBytes, cancel, pool);
        if (!text) return {"", true, true};
        // The text is cut again although the reader had a budget: repairing UTF-8 can lengthen it,
        // since a U+FFFD takes three bytes.
        return {cutToBudget(std::move(*text), options.maxTextBytes), true, false};
    }
    // Non-images have their own limit, and an unknown extension further down is likewise a skip,
    // not a failure.
    if (size <= 0 || size > options.maxExtractFileBytes) return {};
    std::optional<std::string> text;
    if (plainTextExtensions().count(e))
        text = plainText(path, options.maxTextBytes);
    else if (e == "rtf")
        text = rtf(path, options.maxExtractFileBytes);
    else if (e == "pdf")
        text = pdf(path, options.maxPDFPages, options.maxTextBytes, cancel, pool);
    else if (e == "docx")
        text = docx(path, options.maxTextBytes);
    else
        return {};
    if (!text) return {"", false, true};
    return {cutToBudget(std::move(*text), options.maxTextBytes), false, false};
}

std::optional<std::string> plainText(const std::string& path, int maxBytes) {
    const auto file = openRegular(path);
    if (!file.ok()) return std::nullopt;
    // The buffer takes the whole budget at once and is shrunk to what was read, so a longer file
    // is simply cut off there.
    std::string bytes(size_t(std::max(maxBytes, 0)), '\0');
    const int64_t filled = platform::readAll(file.fd.get(), bytes.data(), bytes.size());
    if (filled < 0) return std::string(); // a read error after opening is no text, not a failure
    bytes.resize(size_t(filled));
    // A zero byte in the first 4096 marks the content as binary, which gives no text but no
    // failure. UTF-16 text with ASCII letters ends here too.
    if (std::memchr(bytes.data(), 0, std::min<size_t>(bytes.size(), 4096))) return std::string();
    return platform::Text::sanitizeUtf8(bytes);
}

std::optional<std::string> rtf(const std::string& path, int64_t maxFileBytes) {
    const auto read = platform::readOutsideFile(path, maxFileBytes, platform::LinkPolicy::refuse);
    if (!read.ok()) return std::nullopt;
    return platform::rtfPlainText(read.bytes);
}

std::optional<std::string> docx(const std::string& path, int maxBytes) {
    const auto file = openRegular(path);
    if (!file.ok()) return std::nullopt;
    // The limit of docxText() counts XML bytes before the markup is stripped, hence the factor: a
    // budget of 204800 reads up to 1638400 bytes. extract() cuts the resulting text to the real
    // budget.
    return docxText(file.fd.get(), size_t(std::max(maxBytes, 0)) * 8);
}

std::optional<std::string> pdf(const std::string& path, int maxPages, int maxBytes, platform::CancelFlag cancel,
                               ImagePool* pool) {
    auto answer = poolOr(pool).pdfText(path, uint32_t(std::max(maxPages, 0)), budget(maxBytes), std::move(cancel));
    // An answer that is ok but carries no text counts as a failure as well.
    if (!answer.ok() || !answer.text) return std::nullopt;
    return platform::Text::sanitizeUtf8(*answer.text);
}

std::optional<std::string> ocr(const std::string& path, int maxBytes, platform::CancelFlag cancel, ImagePool* pool) {
    auto answer = poolOr(pool).recognizeText(path, budget(maxBytes), std::move(cancel));
    if (!answer.ok() || !answer.text) return std::nullopt;
    return platform::Text::sanitizeUtf8(*answer.text);
}

} // namespace orvel::search::Extractor
