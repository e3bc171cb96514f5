#include "platform/exif_dates.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/exiv2_image.h"
#include "platform/jpeg_segments.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>

namespace orvel::platform {

namespace {

ssize_t readAt(int fd, Exiv2::byte* into, size_t count, int64_t offset) {
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, into + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<ssize_t>(done);
}

// exiv2's input over a descriptor it does not own, read-only: pread for
// reads, a private mapping for the formats that parse the whole file at once
// (TIFF and the raw formats built on it). Nothing is ever opened by path.
class DescriptorIo : public Exiv2::BasicIo {
public:
    DescriptorIo(int fd, int64_t size) : fd_(fd), size_(size) {}
    ~DescriptorIo() override { unmap(); }

    int open() override {
        position_ = 0;
        eof_ = false;
        return 0;
    }
    int close() override { return munmap(); }

    long write(const Exiv2::byte*, long) override { return 0; }
    long write(Exiv2::BasicIo&) override { return 0; }
    int putb(Exiv2::byte) override { return EOF; }
    void transfer(Exiv2::BasicIo&) override { throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "transfer"); }

    Exiv2::DataBuf read(long count) override {
        // As exiv2's own file input: a length past the file is damage, not a reason to allocate.
        if (count < 0 || count > size_) throw Exiv2::Error(Exiv2::kerInvalidMalloc);
        Exiv2::DataBuf buffer(count);
        const long got = read(buffer.pData_, count);
        if (got < 0) throw Exiv2::Error(Exiv2::kerInputDataReadFailed);
        buffer.size_ = got;
        return buffer;
    }

    long read(Exiv2::byte* into, long count) override {
        if (count <= 0) return 0;
        if (position_ >= size_) {
            eof_ = true;
            return 0;
        }
        const ssize_t got = readAt(fd_, into, static_cast<size_t>(count), position_);
        if (got < 0) {
            error_ = errno;
            return 0;
        }
        position_ += got;
        if (got < count) eof_ = true;
        return static_cast<long>(got);
    }

    int getb() override {
        Exiv2::byte one;
        return read(&one, 1) == 1 ? one : EOF;
    }

    int seek(long offset, Position from) override {
        int64_t base = from == beg ? 0 : from == cur ? position_ : size_;
        const int64_t target = base + offset;
        if (target < 0) return 1;
        if (target > size_) {
            eof_ = true;
            return 1;
        }
        position_ = target;
        eof_ = false;
        return 0;
    }

    Exiv2::byte* mmap(bool writable) override {
        if (writable) throw Exiv2::Error(Exiv2::kerFunctionNotSupported, "writable mmap");
        unmap();
        if (size_ == 0) return &empty_;
        // The size may come from a status taken before the file was opened:
        // a mapping past a file's end faults when touched.
        struct stat now {};
        if (::fstat(fd_, &now) != 0 || !S_ISREG(now.st_mode) || now.st_size != size_)
            throw Exiv2::Error(Exiv2::kerCallFailed, path(), "fstat", "");
        void* area = ::mmap(nullptr, static_cast<size_t>(size_), PROT_READ, MAP_PRIVATE, fd_, 0);
        if (area == MAP_FAILED) throw Exiv2::Error(Exiv2::kerCallFailed, path(), "mmap", "");
        mapped_ = static_cast<Exiv2::byte*>(area);
        return mapped_;
    }
    int munmap() override {
        unmap();
        return 0;
    }

    long tell() const override { return static_cast<long>(position_); }
    size_t size() const override { return static_cast<size_t>(size_); }
    bool isopen() const override { return true; }
    int error() const override { return error_; }
    bool eof() const override { return eof_; }
    std::string path() const override { return "descriptor " + std::to_string(fd_); }

private:
    void unmap() {
        if (mapped_) ::munmap(mapped_, static_cast<size_t>(size_));
        mapped_ = nullptr;
    }

    int fd_;
    int64_t size_;
    int64_t position_ = 0;
    bool eof_ = false;
    int error_ = 0;
    Exiv2::byte* mapped_ = nullptr;
    Exiv2::byte empty_ = 0;
};

std::optional<std::string> textOf(const Exiv2::ExifData& exif, const Exiv2::ExifKey& key) {
    const auto found = exif.findKey(key);
    if (found == exif.end() || found->typeId() != Exiv2::asciiString) return std::nullopt;
    // The text up to its first zero byte, as toString() gives it without a string stream per tag.
    if (const auto* ascii = dynamic_cast<const Exiv2::AsciiValue*>(&found->value()))
        return ascii->value_.substr(0, ascii->value_.find('\0'));
    return found->toString();
}

ExifDateTexts datesOf(Exiv2::Image& image) {
    image.readMetadata();
    const Exiv2::ExifData& exif = image.exifData();
    // Made once: parsing a key's text costs about half of reading a small file's Exif block.
    static const Exiv2::ExifKey original("Exif.Photo.DateTimeOriginal");
    static const Exiv2::ExifKey digitized("Exif.Photo.DateTimeDigitized");
    static const Exiv2::ExifKey changed("Exif.Image.DateTime");
    return {textOf(exif, original), textOf(exif, digitized), textOf(exif, changed)};
}

// What the first bytes of a file tell: `decided` when they are the whole
// file, or when they hold a JPEG's headers (the Exif block sits in a segment
// before the image data) and exiv2 stopped before their end, having read
// nothing a read of the file would have read differently.
struct HeadAnswer {
    bool decided = false;
    std::optional<ExifDateTexts> dates;
};

// Whether the head holds a JPEG's every header segment up to its image data,
// well formed, and none that exiv2 reads (APP1 holds Exif and XMP, APP2 ICC,
// APP13 IPTC, COM a comment): exiv2 would skip each by its length and find no
// Exif block, so it need not be asked. Anything else is left to exiv2.
bool plainJpegHead(const Exiv2::byte* head, long size) {
    const auto readHead = [&](int64_t at, uint8_t* into, size_t count) {
        if (at < 0 || at + static_cast<int64_t>(count) > size) return false;
        std::memcpy(into, head + at, count);
        return true;
    };
    const auto skipped = [&](const JpegSegment& segment) {
        const uint8_t m = segment.marker;
        return segment.length >= 2 && segment.at + 2 + segment.length <= size && m != 0xE1 && m != 0xE2 && m != 0xED &&
               m != 0xFE;
    };
    return walkJpegSegments(readHead, size, skipped) == JpegWalkEnd::imageData;
}

HeadAnswer datesFromHead(const Exiv2::byte* head, long size, bool whole) {
    if (size < 2 || head[0] != 0xFF || head[1] != 0xD8) return {};
    // Building exiv2's image costs more than the walk, and many JPEGs carry no Exif block at all.
    if (plainJpegHead(head, size)) return {true, ExifDateTexts{}};
    try {
        // A JPEG by its first two bytes, as exiv2's own probe would tell after trying every other type first.
        Exiv2::JpegImage image(Exiv2::BasicIo::AutoPtr(new Exiv2::MemIo(head, size)), false);
        auto dates = datesOf(image);
        if (!whole && (image.io().eof() || image.io().tell() >= size)) return {};
        return {true, std::move(dates)};
    } catch (...) {
        // Damaged bytes: a whole file has no dates, a head may only be cut short.
        return {whole, std::nullopt};
    }
}

} // namespace

std::optional<ExifDateTexts> readExifDatesFrom(int fd, int64_t size) {
    if (size < 0 || size > kExifMaxFileBytes) return std::nullopt;
    prepareExiv2();
    // One buffer per thread: a scan reads thousands of heads.
    thread_local const std::unique_ptr<Exiv2::byte[]> head(new Exiv2::byte[kExifProbeBytes]);
    // A file shorter than the probe is read in one call, without a second one to find its end.
    const ssize_t got = readAt(fd, head.get(), std::min<size_t>(kExifProbeBytes, static_cast<size_t>(size)), 0);
    if (got < 0) return std::nullopt;
    const auto answer = datesFromHead(head.get(), static_cast<long>(got), got < static_cast<ssize_t>(kExifProbeBytes));
    if (answer.decided) return answer.dates;
    try {
        Exiv2::Image::AutoPtr image = openExiv2Image(Exiv2::BasicIo::AutoPtr(new DescriptorIo(fd, size)));
        if (!image.get()) return std::nullopt;
        return datesOf(*image);
    } catch (...) {
        // exiv2 throws on damaged files; such a file simply has no dates.
        return std::nullopt;
    }
}

std::optional<ExifDateTexts> readExifDatesAt(int dirFd, const std::string& name, LinkPolicy links) {
    const OpenedOutsideFile file = openOutsideFileAt(dirFd, name, links);
    if (!file.ok()) return std::nullopt;
    return readExifDatesFrom(file.fd.get(), file.size);
}

std::optional<ExifDateTexts> readExifDatesAt(int dirFd, const std::string& name, const struct stat& status) {
    if (!S_ISREG(status.st_mode) || status.st_size > kExifMaxFileBytes) return std::nullopt;
    const OpenedOutsideFile file = openStatedOutsideFileAt(dirFd, name, status);
    if (!file.ok()) return std::nullopt;
    return readExifDatesFrom(file.fd.get(), file.size);
}

std::optional<ExifDateTexts> readExifDates(const std::string& path, LinkPolicy links) {
    return readExifDatesAt(AT_FDCWD, path, links);
}

} // namespace orvel::platform

#pragma GCC diagnostic pop
