#include "app/pages/review/thumbnails.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QMimeDatabase>

#include <libheif/heif.h>
#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-page-renderer.h>
#include <poppler/cpp/poppler-page.h>

#include "design/rgba_image.h"
#include "library/media_scanner.h"
#include "platform/imaging/image_pool.h"
#include "platform/outside_file.h"
#include "platform/text.h"
#include "search/extractor.h"

namespace orvel::app::Thumbnails {

namespace {

// A hostile file must not make the reader allocate without bound.
constexpr int kAllocationLimitMB = 256;

QImage readImage(int fd, const std::string& suffix, QSize target) {
    QImageReader::setAllocationLimit(kAllocationLimitMB);
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return {};
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // Formats without a signature are known by the name's suffix.
    if (!reader.canRead() && !suffix.empty()) reader.setFormat(QByteArray::fromStdString(suffix));
    if (!reader.canRead()) return {};
    QSize size = reader.size();
    if (size.isValid() && (size.width() > target.width() || size.height() > target.height()))
        reader.setScaledSize(size.scaled(target, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

QImage readHeif(const std::string& path, QSize target) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    if (!context || heif_context_read_from_file(context.get(), path.c_str(), nullptr).code != heif_error_Ok) return {};
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &handle).code != heif_error_Ok) return {};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handleOwner(handle,
                                                                                         heif_image_handle_release);
    int width = heif_image_handle_get_width(handle);
    int height = heif_image_handle_get_height(handle);
    if (width <= 0 || height <= 0 || static_cast<int64_t>(width) * height * 4 > int64_t(kAllocationLimitMB) << 20)
        return {};
    heif_image* image = nullptr;
    if (heif_decode_image(handle, &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr).code !=
        heif_error_Ok)
        return {};
    std::unique_ptr<heif_image, decltype(&heif_image_release)> imageOwner(image, heif_image_release);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (!data) return {};
    QImage decoded(data, width, height, stride, QImage::Format_RGBA8888);
    return decoded.scaled(target, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

QImage readPdf(const std::string& path, QSize target) {
    std::unique_ptr<poppler::document> document(poppler::document::load_from_file(path));
    if (!document || document->is_locked() || document->pages() < 1) return {};
    std::unique_ptr<poppler::page> page(document->create_page(0));
    if (!page) return {};
    auto box = page->page_rect();
    if (box.width() <= 0 || box.height() <= 0) return {};
    double scale = std::min(target.width() / box.width(), target.height() / box.height());
    poppler::page_renderer renderer;
    renderer.set_render_hint(poppler::page_renderer::antialiasing, true);
    renderer.set_render_hint(poppler::page_renderer::text_antialiasing, true);
    auto rendered = renderer.render_page(page.get(), 72.0 * scale, 72.0 * scale);
    if (!rendered.is_valid() || rendered.format() != poppler::image::format_argb32) return {};
    QImage view(reinterpret_cast<const uchar*>(rendered.const_data()), rendered.width(), rendered.height(),
                rendered.bytes_per_row(), QImage::Format_ARGB32);
    return view.copy();
}

// A decoder may return more than the header promised (a GIF frame larger than
// its logical screen): the result is fitted to the size asked for, whatever the file says.
QImage fitted(QImage image, QSize target) {
    if (image.isNull() || (image.width() <= target.width() && image.height() <= target.height())) return image;
    // A very thin image keeps at least one pixel across.
    const QSize size = image.size().scaled(target, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
    return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace

// Each file is opened once, without blocking and only as a regular file (the
// outside-file reader), and read from that descriptor: a file swapped for a
// FIFO after a look by path can no longer block the worker. Libraries that
// take only a path get the descriptor's own name under /proc, which reaches
// the very file opened.
QImage load(const std::string& path, QSize pixelSize) {
    const auto opened = platform::openOutsideFileAt(AT_FDCWD, path, platform::LinkPolicy::follow);
    if (!opened.ok()) return {};
    const std::string self = "/proc/self/fd/" + std::to_string(opened.fd.get());
    const auto suffix = platform::Text::lowercased(QFileInfo(QString::fromStdString(path)).suffix().toStdString());
    if (suffix == "heic" || suffix == "heif") return fitted(readHeif(self, pixelSize), pixelSize);
    if (suffix == "pdf") return fitted(readPdf(self, pixelSize), pixelSize);
    if (library::MediaScanner::videoExtensions().contains(suffix)) {
        // Videos are decoded in the image helpers, never here; a still of the first frame.
        const auto answer = platform::imaging::ImagePool::shared().videoFrame(
            path, uint32_t(std::max(pixelSize.width(), pixelSize.height())));
        if (!answer.ok() || !answer.pixels) return {};
        const auto& p = *answer.pixels;
        return fitted(design::imageFromRgba(p.rgba, p.width, p.height), pixelSize);
    }
    return fitted(readImage(opened.fd.get(), suffix, pixelSize), pixelSize);
}

QString textPreview(const std::string& path, qint64 maxBytes) {
    // RTF is text to the MIME database, so its markup would show as it stands;
    // both formats go through the readers the search index uses.
    const auto suffix = platform::Text::lowercased(QFileInfo(QString::fromStdString(path)).suffix().toStdString());
    if (suffix == "rtf" || suffix == "docx") {
        const int budget = int(std::clamp<qint64>(maxBytes, 0, INT32_MAX));
        auto text = suffix == "rtf" ? search::Extractor::rtf(path, search::ExtractionOptions{}.maxExtractFileBytes)
                                    : search::Extractor::docx(path, budget);
        if (!text) return {};
        return QString::fromStdString(search::Extractor::cutToBudget(std::move(*text), budget));
    }
    const auto opened = platform::openOutsideFileAt(AT_FDCWD, path, platform::LinkPolicy::follow);
    if (!opened.ok()) return {};
    QByteArray head(static_cast<qsizetype>(std::max<qint64>(0, std::min<qint64>(maxBytes, opened.size))), '\0');
    qsizetype filled = 0;
    while (filled < head.size()) {
        const ssize_t got = ::pread(opened.fd.get(), head.data() + filled, static_cast<size_t>(head.size() - filled),
                                    static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        filled += got;
    }
    head.truncate(filled);
    static const QMimeDatabase mimes;
    if (!mimes.mimeTypeForFileNameAndData(QString::fromStdString(path), head).inherits(QStringLiteral("text/plain")))
        return {};
    return QString::fromStdString(platform::Text::sanitizeUtf8(head.toStdString()));
}

} // namespace orvel::app::Thumbnails
