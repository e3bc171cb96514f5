/*
 * Turns a painter, a function from pixel position to colour, into the bytes of an encoded picture
 * or video. OpenCV encodes JPEG, PNG and video, giflib GIF, and libheif HEIC. The Exif functions
 * take bytes that are already encoded, let Exiv2 edit them in memory and return the new bytes. The
 * video goes through a temporary file that is read back and removed. Failures that are checked
 * here end in an exception, so a test does not carry on with half a picture.
 */
#include "support_images/test_images.h"

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

#include <gif_lib.h>
#include <libheif/heif.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

namespace orvel::test::images {

namespace {

// OpenCV keeps channels as blue, green, red, alpha and addresses a pixel by row first, so both the
// colour and the coordinates are swapped round here.
cv::Mat paintBgra(int width, int height, const Painter& paint) {
    cv::Mat out(height, width, CV_8UC4);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba c = paint(x, y);
            out.at<cv::Vec4b>(y, x) = cv::Vec4b(c.b, c.g, c.r, c.a);
        }
    return out;
}

std::string encoded(const std::string& extension, const cv::Mat& image, const std::vector<int>& params = {}) {
    std::vector<uint8_t> bytes;
    if (!cv::imencode(extension, image, bytes, params)) throw std::runtime_error("cannot encode " + extension);
    return {bytes.begin(), bytes.end()};
}

// Turns libheif's returned error codes into exceptions. Whatever must be released by hand has to
// be released before a failing code is passed in.
void check(heif_error error) {
    if (error.code != heif_error_Ok) throw std::runtime_error(std::string("libheif: ") + error.message);
}

} // namespace

std::string jpeg(int width, int height, const Painter& paint, int quality) {
    cv::Mat bgr;
    // JPEG has no alpha channel, so alpha is dropped and a transparent pixel keeps its plain
    // colour.
    cv::cvtColor(paintBgra(width, height, paint), bgr, cv::COLOR_BGRA2BGR);
    return encoded(".jpg", bgr, {cv::IMWRITE_JPEG_QUALITY, quality});
}

std::string png(int width, int height, const Painter& paint) {
    return encoded(".png", paintBgra(width, height, paint));
}

std::string gif(int width, int height, const Painter& paint) {
    std::string out;
    int error = 0;
    // giflib hands back `&out` as UserData in each write call. The callback must return the number
    // of bytes it took, as giflib reads a different count as a failed write.
    GifFileType* file = EGifOpen(
        &out,
        [](GifFileType* f, const GifByteType* data, int count) {
            static_cast<std::string*>(f->UserData)->append(reinterpret_cast<const char*>(data), size_t(count));
            return count;
        },
        &error);
    if (!file) throw std::runtime_error("giflib cannot open");
    std::vector<GifColorType> colours(256);
    // The palette is a grey ramp in which the index equals the grey level, so a computed grey can
    // be written directly as a pixel.
    for (int i = 0; i < 256; ++i) colours[size_t(i)] = {GifByteType(i), GifByteType(i), GifByteType(i)};
    ColorMapObject* map = GifMakeMapObject(256, colours.data());
    // The graphics control extension belongs to GIF89a. The version has to be chosen before the
    // screen descriptor, because the header is written along with that.
    EGifSetGifVersion(file, true);
    EGifPutScreenDesc(file, width, height, 8, 0, map);
    const GifByteType control[4] = {0x01, 0, 0, 255}; // index 255 is transparent
    EGifPutExtension(file, GRAPHICS_EXT_FUNC_CODE, 4, control);
    EGifPutImageDesc(file, 0, 0, width, height, false, nullptr);
    std::vector<GifPixelType> line(static_cast<size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgba c = paint(x, y);
            // The weights add up to 1000, so the grey stays within 0 to 255. It is capped at 254
            // to keep opaque white off the transparent index: white gives 255 and is stored as
            // 254.
            line[size_t(x)] = c.a < 128 ? 255 : GifPixelType(std::min(254, (c.r * 299 + c.g * 587 + c.b * 114) / 1000));
        }
        EGifPutLine(file, line.data(), width);
    }
    // Closing writes the GIF's trailer, so `out` is complete only after this call.
    EGifCloseFile(file, &error);
    GifFreeMapObject(map);
    return out;
}

std::string heic(int width, int height, const Painter& paint, int orientation) {
    std::unique_ptr<heif_context, decltype(&heif_context_free)> context(heif_context_alloc(), heif_context_free);
    heif_image* image = nullptr;
    check(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB, &image));
    std::unique_ptr<heif_image, decltype(&heif_image_release)> owner(image, heif_image_release);
    check(heif_image_add_plane(image, heif_channel_interleaved, width, height, 8));
    int stride = 0;
    uint8_t* data = heif_image_get_plane(image, heif_channel_interleaved, &stride);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgba c = paint(x, y);
            // Rows are `stride` bytes apart, which can be more than width * 3 when libheif pads
            // them.
            uint8_t* px = data + y * stride + x * 3;
            px[0] = c.r;
            px[1] = c.g;
            px[2] = c.b;
        }
    heif_encoder* encoder = nullptr;
    check(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoder));
    heif_encoder_set_lossy_quality(encoder, 90);
    heif_encoding_options* options = heif_encoding_options_alloc();
    options->image_orientation = static_cast<heif_orientation>(orientation);
    heif_image_handle* handle = nullptr;
    // The error is kept rather than checked at once, because a throw here would skip the release
    // of the options and the encoder below.
    const heif_error encodedError = heif_context_encode_image(context.get(), image, encoder, options, &handle);
    heif_encoding_options_free(options);
    heif_encoder_release(encoder);
    check(encodedError);
    std::unique_ptr<heif_image_handle, decltype(&heif_image_handle_release)> handleOwner(handle,
                                                                                         heif_image_handle_release);
    if (orientation != 1) {
        // Cameras write the turn in Exif too.
        Exiv2::ExifData exif;
        // The cast gives the tag a 16-bit unsigned value, the type Exif sets for orientation.
        exif["Exif.Image.Orientation"] = uint16_t(orientation);
        Exiv2::Blob tiff;
        Exiv2::ExifParser::encode(tiff, Exiv2::littleEndian, exif);
        check(heif_context_add_exif_metadata(context.get(), handle, tiff.data(), int(tiff.size())));
    }
    std::string out;
    // The lambdas capture nothing, so they can serve as C callbacks; the output string reaches
    // this one through the user pointer given to heif_context_write.
    heif_writer writer{1, [](heif_context*, const void* data, size_t size, void* self) {
                           static_cast<std::string*>(self)->append(static_cast<const char*>(data), size);
                           return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
                       }};
    check(heif_context_write(context.get(), &writer, &out));
    return out;
}

namespace {

// The file's bytes with its Exif block replaced by what `edit` makes of it
// (starting from the file's own block, or from nothing).
std::string rewriteExif(const Exiv2::byte* data, size_t size, bool keepExisting,
                        const std::function<void(Exiv2::ExifData&)>& edit) {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(data, long(size));
#pragma GCC diagnostic pop
    // The metadata must be read before exifData() holds the file's own tags.
    image->readMetadata();
    Exiv2::ExifData exif = keepExisting ? image->exifData() : Exiv2::ExifData();
    edit(exif);
    image->setExifData(exif);
    image->writeMetadata();
    // writeMetadata changed the in-memory file behind the image, not the caller's bytes. The
    // result is therefore read from there, after going back to its start.
    Exiv2::BasicIo& io = image->io();
    io.seek(0, Exiv2::BasicIo::beg);
    const auto bytes = io.read(long(io.size()));
    return {reinterpret_cast<const char*>(bytes.pData_), size_t(bytes.size_)};
}

} // namespace

std::string withExif(const std::string& jpegBytes, const std::map<std::string, std::string>& texts, int orientation) {
    // `false` starts from an empty block, so Exif already in the JPEG does not survive beside the
    // given texts.
    return rewriteExif(reinterpret_cast<const Exiv2::byte*>(jpegBytes.data()), jpegBytes.size(), false,
                       [&](Exiv2::ExifData& exif) {
                           for (const auto& [key, value] : texts) exif[key] = value;
                           if (orientation != 0) exif["Exif.Image.Orientation"] = uint16_t(orientation);
                       });
}

std::string rawWithPreview(int width, int height, const std::string& previewJpeg, int orientation) {
    // The sensor data stands in as a small grey TIFF; the preview sits in IFD1
    // as cameras' raw files carry it.
    std::vector<uchar> tiff;
    cv::imencode(".tif", cv::Mat(height, width, CV_8UC1, cv::Scalar(90)), tiff);
    // `true` keeps the tags the TIFF already has, since they describe its own picture; the
    // orientation and the preview are added to them.
    return rewriteExif(tiff.data(), tiff.size(), true, [&](Exiv2::ExifData& exif) {
        if (orientation != 0) exif["Exif.Image.Orientation"] = uint16_t(orientation);
        Exiv2::ExifThumb thumb(exif);
        thumb.setJpegThumbnail(reinterpret_cast<const Exiv2::byte*>(previewJpeg.data()), long(previewJpeg.size()));
    });
}

std::string video(int width, int height, int frames, const Painter& paint) {
    // The process id separates test programs running at the same time, and the atomic counter
    // separates calls and threads within one program.
    static std::atomic<int> made{0};
    const std::string path =
        "/tmp/orvel-test-video-" + std::to_string(::getpid()) + "-" + std::to_string(made++) + ".avi";
    {
        // The writer lives in a block of its own so that its destructor finishes the AVI before
        // the file is read below.
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, cv::Size(width, height));
        if (!writer.isOpened()) throw std::runtime_error("no video writer");
        cv::Mat frame(height, width, CV_8UC3);
        for (int f = 0; f < frames; ++f) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const Rgba c = f == 0 ? paint(x, y) : Rgba{0, 0, 0};
                    frame.at<cv::Vec3b>(y, x) = {c.b, c.g, c.r};
                }
            writer.write(frame);
        }
    }
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return bytes;
}

Painter flat(uint8_t grey) {
    return [grey](int, int) { return Rgba{grey, grey, grey}; };
}

Painter horizontalGradient(int width) {
    return [width](int x, int) {
        // `max` avoids a division by zero for a picture one pixel wide. With width 5 the columns
        // are 255, 192, 128, 64 and 0.
        const auto v = uint8_t(255 - (255 * x) / std::max(1, width - 1));
        return Rgba{v, v, v};
    };
}

Painter halves(int width, uint8_t left, uint8_t right) {
    return [=](int x, int) {
        // The division rounds down, so an odd width gives the extra column to the right: with
        // width 5, two columns are left and three right.
        const uint8_t v = x < width / 2 ? left : right;
        return Rgba{v, v, v};
    };
}

Painter colourWaves(int width, int height, double phase) {
    return [=](int x, int y) {
        const double u = double(x) / width, v = double(y) / height;
        // Red stays within 20 to 220, green within 60 to 220 and blue within 80 to 200, so no
        // channel wraps in its byte. Blue depends on the height alone and is the same for every
        // phase.
        const auto r = uint8_t(120 + 100 * std::sin(5 * u + phase));
        const auto g = uint8_t(140 + 80 * std::cos(4 * v - phase));
        return Rgba{r, g, uint8_t(200 - 120 * v)};
    };
}

} // namespace orvel::test::images
