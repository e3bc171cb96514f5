#include "platform/imaging/text_reader.h"

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <string>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page.h>
#include <tesseract/baseapi.h>

#include "platform/imaging/image_decoder.h"
#include "platform/imaging/sanitized.h"

namespace orvel::platform::imaging {

namespace {

// Not applied in sanitized builds, whose shadow memory needs far more.
[[maybe_unused]] constexpr rlim_t kTextAddressSpace = rlim_t(2) << 30;

// Lowers the soft address-space limit for one request and restores it.
class AddressSpaceLimit {
public:
    AddressSpaceLimit() {
#ifndef ORVEL_IMAGING_SANITIZED
        if (::getrlimit(RLIMIT_AS, &saved_) != 0) return;
        rlimit lowered = saved_;
        lowered.rlim_cur = std::min<rlim_t>(kTextAddressSpace, saved_.rlim_max);
        active_ = ::setrlimit(RLIMIT_AS, &lowered) == 0;
#endif
    }
    ~AddressSpaceLimit() {
        if (active_) ::setrlimit(RLIMIT_AS, &saved_);
    }
    AddressSpaceLimit(const AddressSpaceLimit&) = delete;
    AddressSpaceLimit& operator=(const AddressSpaceLimit&) = delete;

private:
    rlimit saved_{};
    bool active_ = false;
};

ImageAnswer none() {
    return {AnswerStatus::none, std::nullopt, std::nullopt, std::nullopt};
}

ImageAnswer withText(std::string text, uint32_t maxBytes) {
    if (text.size() > maxBytes) text.resize(maxBytes); // the caller repairs a cut character
    return {AnswerStatus::ok, std::nullopt, std::nullopt, std::move(text)};
}

ImageAnswer pdfText(const ImageRequest& request, int fd) {
    std::unique_ptr<poppler::document> document(
        poppler::document::load_from_file("/proc/self/fd/" + std::to_string(fd)));
    if (!document || document->is_locked()) return none();
    std::string text;
    size_t count = 0;
    const int pages = std::min<int64_t>(int64_t(request.maxPages), document->pages());
    for (int index = 0; index < pages; ++index) {
        std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page) continue;
        auto bytes = page->text().to_utf8();
        // poppler ends a page with a line break and a form feed of its own.
        while (!bytes.empty() && (bytes.back() == '\f' || bytes.back() == '\n' || bytes.back() == '\r'))
            bytes.pop_back();
        if (bytes.empty()) continue;
        text.append(bytes.begin(), bytes.end());
        text += '\n';
        count += bytes.size() + 1;
        if (count >= request.maxBytes) break;
    }
    return withText(std::move(text), request.maxBytes);
}

tesseract::TessBaseAPI* recognizer() {
    // Loading the English model takes a while: once per helper.
    static std::unique_ptr<tesseract::TessBaseAPI> api = [] {
        auto made = std::make_unique<tesseract::TessBaseAPI>();
        if (made->Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0) made.reset();
        return made;
    }();
    return api.get();
}

ImageAnswer recognizeText(int fd, uint32_t maxBytes) {
    // The helper's own decoders (libheif for HEIC, the others for the rest) give the pixels.
    const ImageAnswer decoded = answerRequest({RequestKind::decode, "", kMaxDecodePixel}, fd);
    if (!decoded.ok() || !decoded.pixels) return none();
    tesseract::TessBaseAPI* api = recognizer();
    if (!api) return none();
    const Pixels& p = *decoded.pixels;
    api->SetImage(p.rgba.data(), int(p.width), int(p.height), 4, int(p.width) * 4);
    if (api->Recognize(nullptr) != 0) {
        api->Clear();
        return none();
    }
    std::unique_ptr<char[]> raw(api->GetUTF8Text());
    api->Clear();
    std::string text = raw ? raw.get() : "";
    // Lines keep their breaks; the blank lines and spaces around the whole go.
    const auto first = text.find_first_not_of(" \t\r\n\f");
    if (first == std::string::npos) return withText({}, maxBytes);
    text = text.substr(first, text.find_last_not_of(" \t\r\n\f") - first + 1);
    return withText(std::move(text), maxBytes);
}

} // namespace

ImageAnswer answerTextRequest(const ImageRequest& request, int fd) {
    AddressSpaceLimit limit;
    try {
        if (request.kind == RequestKind::pdfText) return pdfText(request, fd);
        if (request.kind == RequestKind::recognizeText) return recognizeText(fd, request.maxBytes);
    } catch (const std::bad_alloc&) {}
    return none();
}

} // namespace orvel::platform::imaging
