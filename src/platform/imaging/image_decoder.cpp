/*
 * Answers one request about an image file: its stored size and date texts, or RGBA pixels that fit
 * the wanted size. The path is opened once, and from then on the work goes through that
 * descriptor, either with positioned reads or, for libraries that take only paths, through its
 * /proc/self/fd name. A table picks the handler by request kind, and plain decoding picks a
 * decoder by the file's first bytes. Sizes given by headers or preview lists are held to a pixel
 * limit before anything is decoded, and the pixel routes meet in pixelsAnswer, which scales down
 * and copies the result.
 */
#include "platform/imaging/image_decoder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

#include <gif_lib.h>
#include <libheif/heif.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "platform/exif_dates.h"
#include "platform/exiv2_image.h"
#include "platform/imaging/icns.h"
#include "platform/imaging/text_reader.h"
#include "platform/jpeg_segments.h"
#include "platform/outside_file.h"

namespace orvel::platform::imaging {

namespace {

enum class Format { jpeg, gif, heif, other };

// The open file as the decoders see it: its descriptor, its size, a path to
// the same open file for libraries that only take paths, and its first bytes.
struct OpenedImage {
    // Borrowed: the decoders read from it, while closing it is left to the caller of
    // answerRequest.
    int fd = -1;
    int64_t size = 0;
    std::string path;
    Format format = Format::other;
};

struct Size {
    int64_t width = 0;
    int64_t height = 0;
    // Header sizes reach 2^32 each, so their product may not fit.
    bool tooLarge() const {
        int64_t pixels = 0;
        // The overflow flag is tested first because a wrapped product can look small: 2^32 by 2^32
        // wraps to 0.
        return __builtin_mul_overflow(width, height, &pixels) || pixels > kMaxDecodedPixels;
    }
};

ImageAnswer none() {
    // Says that the file gave no usable picture or size. The unreadable status is set in
    // answerRequest and handleRequest, when the file cannot be opened or is not a regular one.
    return {AnswerStatus::none, std::nullopt, std::nullopt};
}

// Fills the whole buffer or returns false; a file that ends early is a failure. pread leaves the
// descriptor's own position alone, so readers on the same descriptor do not disturb each other.
bool readAt(int fd, int64_t offset, void* buffer, size_t count) {
    auto* out = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t got = ::pread(fd, out, count, offset);
        if (got < 0 && errno == EINTR) continue;
        // Zero means the end of the file; without this test the loop would never finish on a short
        // file.
        if (got <= 0) return false;
        out += got;
        offset += got;
        count -= size_t(got);
    }
    return true;
}

Format formatOf(int fd) {
    std::array<uint8_t, 32> head{};
    ssize_t read;
    do read = ::pread(fd, head.data(), head.size(), 0);
    while (read < 0 && errno == EINTR);
    // A failed or empty read becomes a length of 0, so the tests below do not take the zeroed
    // array for file content.
    const size_t got = read > 0 ? size_t(read) : 0;
    if (got >= 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF) return Format::jpeg;
    if (got >= 6 && (std::memcmp(head.data(), "GIF87a", 6) == 0 || std::memcmp(head.data(), "GIF89a", 6) == 0))
        return Format::gif;
    // Only files libheif says it can decode take this way; other members of the family fall
    // through to the general decoder.
    if (heif_check_filetype(head.data(), int(got)) == heif_filetype_yes_supported) return Format::heif;
    return Format::other;
}

// ---- sizes from headers ----------------------------------------------------

// The frame size in a JPEG's start-of-frame segment, walking the segments
// before it (Exif, ICC and the like) by their lengths.
std::optional<Size> jpegSize(int fd, int64_t fileSize) {
    std::optional<Size> size;
    walkJpegSegments([fd](int64_t at, uint8_t* into, size_t count) { return readAt(fd, at, into, count); }, fileSize,
                     [&](const JpegSegment& segment) {
                         const uint8_t m = segment.marker;
                         // C0 to CF are the start-of-frame markers, except C4 (Huffman tables), C8
                         // (reserved) and CC (arithmetic coding settings).
                         const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
                         if (!frame) return true;
                         uint8_t sof[5];
                         // The segment length counts its own two bytes, so 7 covers those and the
                         // five wanted here: precision, height, width. They start 4 bytes in,
                         // after marker and length. For 08 0B B8 0F A0 the height is 3000 and the
                         // width 4000.
                         if (segment.length >= 7 && readAt(fd, segment.at + 4, sof, 5)) {
                             const Size found{sof[3] << 8 | sof[4], sof[1] << 8 | sof[2]};
                             // A zero side leaves the size empty, and decodeJpeg then answers
                             // none.
                             if (found.width >= 1 && found.height >= 1) size = found;
                         }
                         return false;
                     });
    return size;
}

// The stored size as exiv2 reads it from the header of any format it knows
// (TIFF and the raw formats built on it, PNG, WebP, BMP, JPEG 2000 …).
std::optional<Size> exiv2Size(const std::string& path) {
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Exiv2::Image::AutoPtr image = openExiv2Image(path);
#pragma GCC diagnostic pop
        if (!image.get()) return std::nullopt;
        // exiv2 throws for formats it does not know and for damaged files; the catch below turns
        // both into no size.
        image->readMetadata();
        const Size size{image->pixelWidth(), image->pixelHeight()};
        if (size.width < 1 || size.height < 1) return std::nullopt;
        return size;
    } catch (...) {
        return std::nullopt;
    }
}

// ---- libheif ----------------------------------------------------------------

struct FdReader {
    // A borrowed descriptor with a position of its own, serving as the file cursor for both
    // libheif and giflib.
    int fd;
    int64_t size;
    int64_t position = 0;
};

// The entries follow the order of libheif's struct: interface version, position, read, seek, wait
// for size. Read and seek return 0 for success.
const heif_reader kHeifReader = {
    1,
    [](void* self) { return static_cast<FdReader*>(self)->position; },
    [](void* data, size_t count, void* self) {
        auto* r = static_cast<FdReader*>(self);
        if (!readAt(r->fd, r->position, data, count)) return -1;
        r->position += int64_t(count);
        return 0;
    },
    [](int64_t position, void* self) {
        auto* r = static_cast<FdReader*>(self);
        // Seeking to exactly the end is allowed; a read from there then fails in readAt.
        if (position < 0 || position > r->size) return -1;
        r->position = position;
        return 0;
    },
    [](int64_t target, void* self) {
        // The file is complete from the start, so waiting for it to grow is answered at once: the
        // target is either there already or past the end.
        return target <= static_cast<FdReader*>(self)->size ? heif_reader_grow_status_size_reached
                                                            : heif_reader_grow_status_size_beyond_eof;
    },
};

// The order of the members matters: they are destroyed from the last to the first, so the handle
// goes before its context, and the context before the reader it points to.
struct Heif {
    FdReader reader;
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context{nullptr, heif_context_free};
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handle{nullptr, heif_image_handle_release};
};

std::unique_ptr<Heif> openHeif(const OpenedImage& file) {
    // Kept on the heap because libheif holds the address of `reader` and reads through it again
    // while decoding; moving the owning pointer leaves that address as it is.
    auto heif = std::make_unique<Heif>();
    heif->reader = {file.fd, file.size};
    heif->context.reset(heif_context_alloc());
    if (!heif->context) return nullptr;
    if (heif_context_read_from_reader(heif->context.get(), &kHeifReader, &heif->reader, nullptr).code != heif_error_Ok)
        return nullptr;
    heif_image_handle* handle = nullptr;
    if (heif_context_get_primary_image_handle(heif->context.get(), &handle).code != heif_error_Ok) return nullptr;
    heif->handle.reset(handle);
    return heif;
}

// The Exif orientation in the file's Exif block; 0 without one.
int heifExifOrientation(const Heif& heif) {
    heif_item_id id = 0;
    // Room for one ID is passed, so only the first Exif block is looked at.
    if (heif_image_handle_get_list_of_metadata_block_IDs(heif.handle.get(), "Exif", &id, 1) < 1) return 0;
    const size_t size = heif_image_handle_get_metadata_size(heif.handle.get(), id);
    // The block must at least hold its 4-byte offset, and the 1 MiB cap bounds the memory taken
    // for a size that the file itself states.
    if (size < 4 || size > (1u << 20)) return 0;
    std::vector<uint8_t> block(size);
    if (heif_image_handle_get_metadata(heif.handle.get(), id, block.data()).code != heif_error_Ok) return 0;
    // A big-endian offset to the TIFF header comes first.
    const size_t skip = 4 + (size_t(block[0]) << 24 | size_t(block[1]) << 16 | size_t(block[2]) << 8 | block[3]);
    if (skip >= size) return 0;
    prepareExiv2();
    try {
        Exiv2::ExifData exif;
        Exiv2::ExifParser::decode(exif, block.data() + skip, uint32_t(size - skip));
        const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation"));
        return found == exif.end() || found->count() < 1 ? 0 : int(found->toLong());
    } catch (...) {
        return 0;
    }
}

// libheif gives the size as shown, after the container's rotation. The size
// as stored, before it, is that turned back when the photo carries a quarter
// turn, which cameras write in the Exif orientation beside the rotation.
std::optional<Size> heifStoredSize(const Heif& heif) {
    Size size{heif_image_handle_get_width(heif.handle.get()), heif_image_handle_get_height(heif.handle.get())};
    if (size.width < 1 || size.height < 1) return std::nullopt;
    // Orientations 5 to 8 include a quarter turn. A photo shown as 3000 by 4000 with orientation 6
    // is therefore stored as 4000 by 3000.
    if (const int orientation = heifExifOrientation(heif); orientation >= 5 && orientation <= 8)
        std::swap(size.width, size.height);
    return size;
}

// The size as shown, to judge whether it may be decoded.
Size heifShownSize(const Heif& heif) {
    return {heif_image_handle_get_width(heif.handle.get()), heif_image_handle_get_height(heif.handle.get())};
}

// ---- pixels -------------------------------------------------------------------

// RGBA fitted inside maxPixel × maxPixel, keeping the proportions.
Pixels fitted(const cv::Mat& rgba, uint32_t maxPixel) {
    // This copies only the matrix header; the pixels stay shared with the input unless they are
    // resized or cloned below.
    cv::Mat out = rgba;
    const int longer = std::max(rgba.cols, rgba.rows);
    // Smaller pictures keep their size and are not enlarged.
    if (longer > int(maxPixel)) {
        const double scale = double(maxPixel) / longer;
        // The lower clamp keeps very long pictures from losing a side: 10000 by 10 at maxPixel 256
        // would round to a height of 0 and becomes 256 by 1.
        const cv::Size size(std::clamp(int(std::lround(rgba.cols * scale)), 1, int(maxPixel)),
                            std::clamp(int(std::lround(rgba.rows * scale)), 1, int(maxPixel)));
        cv::resize(rgba, out, size, 0, 0, cv::INTER_AREA);
    }
    // The copy below takes all rows as one block, so there must be no padding between them. A HEIC
    // view whose stride is wider than its rows needs this clone.
    if (!out.isContinuous()) out = out.clone();
    Pixels pixels{uint32_t(out.cols), uint32_t(out.rows), {}};
    pixels.rgba.assign(out.data, out.data + out.total() * 4);
    return pixels;
}

ImageAnswer pixelsAnswer(const cv::Mat& rgba, uint32_t maxPixel) {
    // toRgba returns an empty matrix for a depth or channel count it does not handle, and that
    // ends here as no answer.
    if (rgba.empty() || rgba.type() != CV_8UC4) return none();
    return {AnswerStatus::ok, std::nullopt, fitted(rgba, maxPixel)};
}

// Any depth and channel count OpenCV hands back, as 8-bit RGBA.
cv::Mat toRgba(const cv::Mat& decoded) {
    cv::Mat eight;
    switch (decoded.depth()) {
    case CV_8U: eight = decoded; break;
    // 65535 / 257 is exactly 255, so full white stays full white.
    case CV_16U: decoded.convertTo(eight, CV_8U, 1.0 / 257.0); break;
    case CV_32F:
    // Floating-point samples are taken as 0 to 1; convertTo saturates, so 1.5 becomes 255.
    case CV_64F: decoded.convertTo(eight, CV_8U, 255.0); break;
    default: return {};
    }
    cv::Mat rgba;
    switch (eight.channels()) {
    case 1: cv::cvtColor(eight, rgba, cv::COLOR_GRAY2RGBA); break;
    // OpenCV decodes to blue-green-red order, hence the swap. Grey and three-channel pictures get
    // an opaque alpha.
    case 3: cv::cvtColor(eight, rgba, cv::COLOR_BGR2RGBA); break;
    case 4: cv::cvtColor(eight, rgba, cv::COLOR_BGRA2RGBA); break;
    default: return {};
    }
    return rgba;
}

// JPEG: libjpeg scales by 1/2, 1/4 or 1/8 while decoding, so a large photo is
// never decoded whole for a small picture; OpenCV turns it upright by its
// Exif orientation.
ImageAnswer decodeJpeg(const OpenedImage& file, uint32_t maxPixel) {
    const auto size = jpegSize(file.fd, file.size);
    // Without a size from the header the file is not given to the decoder at all.
    if (!size || size->tooLarge()) return none();
    const int64_t longer = std::max(size->width, size->height);
    int flags = cv::IMREAD_COLOR;
    // Each limit is chosen so that the reduced picture still covers maxPixel and `fitted` only has
    // to shrink it. A longer side of 4000 with maxPixel 256 passes 2048 and decodes at 1/8 to 500;
    // with maxPixel 600 it passes only 2400 and decodes at 1/4 to 1000.
    if (longer >= int64_t(maxPixel) * 8)
        flags = cv::IMREAD_REDUCED_COLOR_8;
    else if (longer >= int64_t(maxPixel) * 4)
        flags = cv::IMREAD_REDUCED_COLOR_4;
    else if (longer >= int64_t(maxPixel) * 2)
        flags = cv::IMREAD_REDUCED_COLOR_2;
    cv::Mat bgr = cv::imread(file.path, flags);
    if (bgr.empty()) return none();
    return pixelsAnswer(toRgba(bgr), maxPixel);
}

// HEIC: libheif applies the container's rotation and mirroring; the Exif
// orientation, which describes the same turn, is not applied again.
ImageAnswer decodeHeif(const OpenedImage& file, uint32_t maxPixel) {
    auto heif = openHeif(file);
    if (!heif) return none();
    const Size shown = heifShownSize(*heif);
    // This has to come before heif_decode_image, which decodes the picture at full size whatever
    // maxPixel is.
    if (shown.width < 1 || shown.height < 1 || shown.tooLarge()) return none();
    heif_image* image = nullptr;
    if (heif_decode_image(heif->handle.get(), &image, heif_colorspace_RGB, heif_chroma_interleaved_RGBA, nullptr)
            .code != heif_error_Ok)
        return none();
    // Releases the decoded image on every return below. The matrix made from it only borrows its
    // memory, and pixelsAnswer has copied the pixels before this owner goes.
    std::unique_ptr<heif_image, decltype(&heif_image_release)> owner(image, heif_image_release);
    const int width = heif_image_get_width(image, heif_channel_interleaved);
    const int height = heif_image_get_height(image, heif_channel_interleaved);
    int stride = 0;
    const uint8_t* data = heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
    if (!data || width < 1 || height < 1 || stride < width * 4) return none();
    // The matrix constructor wants a mutable pointer, but the view is only read from. The stride
    // is passed on because libheif may pad its rows.
    const cv::Mat view(height, width, CV_8UC4, const_cast<uint8_t*>(data), size_t(stride));
    return pixelsAnswer(view, maxPixel);
}

// GIF: the first frame only, drawn where it sits on the logical screen;
// what it leaves uncovered is transparent.
int gifRead(GifFileType* gif, GifByteType* out, int count) {
    auto* r = static_cast<FdReader*>(gif->UserData);
    const int64_t left = r->size - r->position;
    // At the end of the file fewer bytes, or none, are returned, and giflib takes that short count
    // as a failed read.
    const int take = int(std::min<int64_t>(count, std::max<int64_t>(left, 0)));
    if (take > 0 && !readAt(r->fd, r->position, out, size_t(take))) return 0;
    r->position += take;
    return take;
}

ImageAnswer decodeGif(const OpenedImage& file, uint32_t maxPixel) {
    FdReader reader{file.fd, file.size};
    int error = 0;
    // `reader` is declared before this owner, so it outlives the giflib object that keeps its
    // address.
    std::unique_ptr<GifFileType, void (*)(GifFileType*)> gif(DGifOpen(&reader, gifRead, &error), [](GifFileType* g) {
        int ignored = 0;
        DGifCloseFile(g, &ignored);
    });
    if (!gif) return none();
    int transparent = -1;
    // The cap ends the loop on a file that holds nothing but a very long row of extension records.
    for (int records = 0; records < 65536; ++records) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &type) != GIF_OK) return none();
        // The trailer came before any frame, so there is nothing to show.
        if (type == TERMINATE_RECORD_TYPE) return none();
        if (type == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) != GIF_OK) return none();
            // Byte 0 is the block's length, the low bit of byte 1 says whether a transparent
            // colour is set, and byte 4 is its palette index. The index is kept for the frame that
            // follows.
            if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4 && (block[1] & 0x01)) transparent = block[4];
            // The remaining sub-blocks have to be read through, or the next record type would be
            // read from the middle of this extension.
            while (block) {
                if (DGifGetExtensionNext(gif.get(), &block) != GIF_OK) return none();
            }
            continue;
        }
        if (type != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) != GIF_OK) return none();
        const GifImageDesc& frame = gif->Image;
        // A frame's own palette goes before the one shared by the whole file.
        const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
        if (!colours || frame.Width < 1 || frame.Height < 1) return none();
        Size screen{gif->SWidth, gif->SHeight};
        // Without a screen size the canvas reaches to the frame's far corner: a 100 by 50 frame at
        // (10, 20) gives 110 by 70.
        if (screen.width < 1 || screen.height < 1) screen = {frame.Left + frame.Width, frame.Top + frame.Height};
        // Both are checked because the frame can be larger than the screen: the screen sets the
        // canvas memory, the frame the line buffer and the number of rows decoded.
        if (screen.tooLarge() || Size{frame.Width, frame.Height}.tooLarge()) return none();
        cv::Mat canvas(int(screen.height), int(screen.width), CV_8UC4, cv::Scalar(0, 0, 0, 0));
        std::vector<GifPixelType> line(static_cast<size_t>(frame.Width));
        // Interlaced rows arrive in four passes. For a height of 10 these are rows 0 and 8, then
        // 4, then 2 and 6, then 1, 3, 5, 7 and 9.
        static constexpr int passStart[] = {0, 4, 2, 1}, passStep[] = {8, 8, 4, 2};
        const int passes = frame.Interlace ? 4 : 1;
        for (int pass = 0; pass < passes; ++pass) {
            const int start = frame.Interlace ? passStart[pass] : 0;
            const int step = frame.Interlace ? passStep[pass] : 1;
            for (int row = start; row < frame.Height; row += step) {
                // The line is read even if its row lies outside the canvas, since the compressed
                // rows follow one another and skipping one would shift the rest.
                if (DGifGetLine(gif.get(), line.data(), frame.Width) != GIF_OK) return none();
                const int y = frame.Top + row;
                if (y < 0 || y >= canvas.rows) continue;
                auto* out = canvas.ptr<uint8_t>(y);
                for (int col = 0; col < frame.Width; ++col) {
                    const int x = frame.Left + col;
                    const int index = line[size_t(col)];
                    // Skipped pixels keep the canvas's zero alpha. The test against ColorCount
                    // also keeps the lookup below inside the palette.
                    if (x < 0 || x >= canvas.cols || index == transparent || index >= colours->ColorCount) continue;
                    const GifColorType& c = colours->Colors[index];
                    uint8_t* px = out + size_t(x) * 4;
                    px[0] = c.Red;
                    px[1] = c.Green;
                    px[2] = c.Blue;
                    px[3] = 255;
                }
            }
        }
        return pixelsAnswer(canvas, maxPixel);
    }
    return none();
}

// Everything else OpenCV reads (PNG, TIFF, WebP, BMP …), only when its header
// gives a size within the limit.
ImageAnswer decodeOther(const OpenedImage& file, uint32_t maxPixel) {
    const auto size = exiv2Size(file.path);
    if (!size || size->tooLarge()) return none();
    // Unchanged keeps an alpha channel and 16-bit samples, which toRgba then brings to 8-bit RGBA.
    cv::Mat decoded = cv::imread(file.path, cv::IMREAD_UNCHANGED);
    if (decoded.empty()) return none();
    return pixelsAnswer(toRgba(decoded), maxPixel);
}

// Turns a picture as the Exif orientation (1…8) says; other values leave it.
cv::Mat oriented(const cv::Mat& image, int orientation) {
    cv::Mat out;
    switch (orientation) {
    // Flip code 1 mirrors left to right, 0 top to bottom and -1 both ways.
    case 2: cv::flip(image, out, 1); return out;
    case 3: cv::rotate(image, out, cv::ROTATE_180); return out;
    case 4: cv::flip(image, out, 0); return out;
    case 5: cv::transpose(image, out); return out;
    case 6: cv::rotate(image, out, cv::ROTATE_90_CLOCKWISE); return out;
    case 7:
        // Transposing mirrors across the main diagonal, which is orientation 5; flipping both ways
        // after it gives the mirror across the other diagonal.
        cv::transpose(image, out);
        cv::flip(out, out, -1);
        return out;
    case 8: cv::rotate(image, out, cv::ROTATE_90_COUNTERCLOCKWISE); return out;
    default: return image;
    }
}

// Raw camera files: the largest preview the camera embedded (a JPEG, or an
// uncompressed TIFF strip), decoded at a libjpeg scale that still covers
// maxPixel, turned by the raw file's own orientation.
ImageAnswer rawPreview(const ImageRequest& request, const OpenedImage& file) {
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Exiv2::Image::AutoPtr image = openExiv2Image(file.path);
#pragma GCC diagnostic pop
        if (!image.get()) return none();
        image->readMetadata();
        Exiv2::PreviewManager previews(*image);
        const auto list = previews.getPreviewProperties(); // smallest first
        const Exiv2::PreviewProperties* chosen = nullptr;
        for (const auto& properties : list) {
            const Size size{properties.width_, properties.height_};
            if (size.width < 1 || size.height < 1 || size.tooLarge()) continue;
            // The list runs from small to large, so the last one within the limit stays chosen.
            // The pointer leads into `list`, which must live until the preview has been decoded.
            chosen = &properties;
        }
        if (!chosen) return none();
        const Exiv2::PreviewImage preview = previews.getPreviewImage(*chosen);
        if (preview.size() == 0) return none();
        const int64_t longer = std::max<int64_t>(chosen->width_, chosen->height_);
        // The preview's own orientation is ignored because the raw file's is applied below; using
        // both could turn the picture twice.
        int flags = cv::IMREAD_COLOR | cv::IMREAD_IGNORE_ORIENTATION;
        // Reduced decoding is asked for only with JPEG previews; others are decoded whole and
        // shrunk in `fitted`.
        if (preview.mimeType() == "image/jpeg") {
            if (longer >= int64_t(request.maxPixel) * 8)
                flags = cv::IMREAD_REDUCED_COLOR_8 | cv::IMREAD_IGNORE_ORIENTATION;
            else if (longer >= int64_t(request.maxPixel) * 4)
                flags = cv::IMREAD_REDUCED_COLOR_4 | cv::IMREAD_IGNORE_ORIENTATION;
            else if (longer >= int64_t(request.maxPixel) * 2)
                flags = cv::IMREAD_REDUCED_COLOR_2 | cv::IMREAD_IGNORE_ORIENTATION;
        }
        const cv::Mat bytes(1, int(preview.size()), CV_8U, const_cast<Exiv2::byte*>(preview.pData()));
        cv::Mat bgr = cv::imdecode(bytes, flags);
        // Checked again on the real pixels, since the size in the preview list need not match what
        // the embedded data decodes to.
        if (bgr.empty() || Size{bgr.cols, bgr.rows}.tooLarge()) return none();
        // Zero, kept when the tag is missing, leaves the picture as it is.
        int orientation = 0;
        const auto& exif = image->exifData();
        if (const auto found = exif.findKey(Exiv2::ExifKey("Exif.Image.Orientation")); found != exif.end())
            orientation = int(found->toLong());
        return pixelsAnswer(toRgba(oriented(bgr, orientation)), request.maxPixel);
    } catch (...) {
        return none();
    }
}

// Videos: the first frame FFmpeg decodes, turned as the container's display
// matrix says (OpenCV applies it), when the stream's size is within the limit.
ImageAnswer videoFrame(const ImageRequest& request, const OpenedImage& file) {
    try {
        cv::VideoCapture video(file.path, cv::CAP_FFMPEG);
        if (!video.isOpened()) return none();
        const Size size{int64_t(video.get(cv::CAP_PROP_FRAME_WIDTH)), int64_t(video.get(cv::CAP_PROP_FRAME_HEIGHT))};
        // A stream that reports no size gives zeros and is refused here, before a frame is read.
        if (size.width < 1 || size.height < 1 || size.tooLarge()) return none();
        cv::Mat frame;
        if (!video.read(frame) || frame.empty()) return none();
        return pixelsAnswer(toRgba(frame), request.maxPixel);
    } catch (...) {
        return none();
    }
}

// ---- the requests -------------------------------------------------------------

ImageAnswer metadata(const ImageRequest&, const OpenedImage& file) {
    std::optional<Size> size;
    if (file.format == Format::heif) {
        // This is the size as stored, before any turn, in line with what exiv2Size gives for the
        // other formats.
        if (auto heif = openHeif(file)) size = heifStoredSize(*heif);
    } else {
        size = exiv2Size(file.path);
    }
    if (!size) return none();
    // Missing dates do not spoil the answer: the size is still returned, with empty texts.
    const auto texts = readExifDatesFrom(file.fd, file.size).value_or(ExifDateTexts{});
    return {AnswerStatus::ok, ImageMetadata{size->width, size->height, texts.original, texts.digitized, texts.changed},
            std::nullopt};
}

ImageAnswer decode(const ImageRequest& request, const OpenedImage& file) {
    switch (file.format) {
    case Format::jpeg: return decodeJpeg(file, request.maxPixel);
    case Format::heif: return decodeHeif(file, request.maxPixel);
    case Format::gif: return decodeGif(file, request.maxPixel);
    case Format::other: return decodeOther(file, request.maxPixel);
    }
    return none();
}

// Icon files are small; a larger one is no icon.
constexpr int64_t kMaxIconFileBytes = 16 << 20;

// The side named by the icon element is not relied on. The PNG's own header gives the size, which
// is held to the limit before the picture is decoded.
ImageAnswer decodePngBytes(const std::string& png, uint32_t maxPixel) {
    // The IHDR chunk follows the signature: width and height, big-endian, at 16 and 20.
    if (png.size() < 24 || png.compare(12, 4, "IHDR") != 0) return none();
    const auto be32 = [&](size_t at) {
        // Each byte is made unsigned and then widened before the shift, so a high first byte
        // cannot turn the value negative; 00 00 04 00 gives 1024.
        return int64_t(uint8_t(png[at])) << 24 | int64_t(uint8_t(png[at + 1])) << 16 |
               int64_t(uint8_t(png[at + 2])) << 8 | int64_t(uint8_t(png[at + 3]));
    };
    const Size size{be32(16), be32(20)};
    if (size.width < 1 || size.height < 1 || size.tooLarge()) return none();
    // Only wraps the bytes without copying them, so `png` must stay alive until imdecode returns.
    const cv::Mat encoded(1, int(png.size()), CV_8U, const_cast<char*>(png.data()));
    const cv::Mat decoded = cv::imdecode(encoded, cv::IMREAD_UNCHANGED);
    if (decoded.empty()) return none();
    return pixelsAnswer(toRgba(decoded), maxPixel);
}

ImageAnswer appIcon(const ImageRequest& request, const OpenedImage& file) {
    char head[4] = {};
    // A file that is too large, too short for the mark or of another kind is not refused but
    // decoded as an ordinary image, so an icon may also be a PNG.
    if (file.size > kMaxIconFileBytes || !readAt(file.fd, 0, head, sizeof head) || std::memcmp(head, "icns", 4) != 0)
        return decode(request, file);
    std::string bytes(size_t(file.size), '\0');
    // The length comes from the earlier fstat; if the file has shrunk since then, the read fails
    // and there is no answer.
    if (!readAt(file.fd, 0, bytes.data(), bytes.size())) return none();
    auto picture = readIcns(bytes, request.maxPixel);
    if (!picture) return none();
    if (!picture->png.empty()) return decodePngBytes(picture->png, request.maxPixel);
    // The matrix points into `picture`, which stays alive until pixelsAnswer has made its own
    // copy.
    const cv::Mat rgba(int(picture->pixels.height), int(picture->pixels.width), CV_8UC4, picture->pixels.rgba.data());
    return pixelsAnswer(rgba, request.maxPixel);
}

// One handler per request kind.
struct Handler {
    RequestKind kind;
    // The handlers share one signature so that they fit in the table, which is why `metadata`
    // takes a request it does not use.
    ImageAnswer (*answer)(const ImageRequest&, const OpenedImage&);
};
constexpr Handler kHandlers[] = {
    {RequestKind::metadata, metadata},     {RequestKind::decode, decode},   {RequestKind::rawPreview, rawPreview},
    {RequestKind::videoFrame, videoFrame}, {RequestKind::appIcon, appIcon},
};

} // namespace

ImageAnswer answerRequest(const ImageRequest& request, int fd) {
    struct stat info {};
    // Pipes, devices and folders are turned away here, because the decoders rely on a fixed size
    // and on reads at any offset.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {AnswerStatus::unreadable, {}, {}};
    // Text requests leave before formatOf, so no image signature is looked for in them.
    if (isTextRequest(request.kind)) return answerTextRequest(request, fd);
    // Opening the /proc/self/fd path reaches the same file even if its name has since been given
    // to another one.
    OpenedImage file{fd, int64_t(info.st_size), "/proc/self/fd/" + std::to_string(fd), formatOf(fd)};
    for (const auto& handler : kHandlers)
        if (handler.kind == request.kind) return handler.answer(request, file);
    // Reached for a kind that has no entry in the table.
    return none();
}

ImageAnswer handleRequest(const ImageRequest& request) {
    const auto opened = openOutsideFileAt(AT_FDCWD, request.path, LinkPolicy::refuse);
    if (!opened.ok()) return {AnswerStatus::unreadable, {}, {}};
    // `opened` keeps the descriptor open until the answer is complete; the pixels in the answer
    // are a copy and do not depend on it.
    return answerRequest(request, opened.fd.get());
}

} // namespace orvel::platform::imaging
