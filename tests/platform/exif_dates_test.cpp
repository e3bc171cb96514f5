#include "platform/exif_dates.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>

#include <gtest/gtest.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "platform/exiv2_image.h"
#include "platform/fs_ops.h"
#include "platform/process_runner.h"
#include "support/exif_images.h"
#include "support/temp_home.h"

namespace orvel::platform {
namespace {

namespace fs = std::filesystem;
using test::ExifDateTags;
using test::ImageFormat;

class ExifDatesTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return home_.path(name); }
    test::TempHome home_;
};

TEST_F(ExifDatesTest, ReadsTheThreeTagsOfEachFormat) {
    const std::string zeros = "0000:00:00 00:00:00";
    struct Case {
        const char* what;
        ExifDateTags tags;
        ExifDateTexts expected;
    };
    const std::vector<Case> cases = {
        {"all three",
         {"2019:07:14 18:03:22", "2019:07:15 01:02:03", "2020:01:01 00:00:00"},
         {"2019:07:14 18:03:22", "2019:07:15 01:02:03", "2020:01:01 00:00:00"}},
        {"zeros kept as written", {zeros, zeros, "2018:02:03 04:05:06"}, {zeros, zeros, "2018:02:03 04:05:06"}},
        {"only the image date", {"", "", "2018:02:03 04:05:06"}, {std::nullopt, std::nullopt, "2018:02:03 04:05:06"}},
        {"none", {}, {}},
    };
    for (const auto format : {ImageFormat::jpeg, ImageFormat::png, ImageFormat::tiff}) {
        for (const Case& c : cases) {
            const std::string file = path("case" + std::to_string(static_cast<int>(format)));
            fs::remove(file);
            test::writeExifImage(file, c.tags, format);
            EXPECT_EQ(readExifDates(file), c.expected) << c.what << ", format " << static_cast<int>(format);
        }
    }
}

TEST_F(ExifDatesTest, DamagedMissingAndForeignFilesGiveNothing) {
    static const char damaged[] = "\xff\xd8\xff\xe1\x00\x10"
                                  "Exif\0\0MM\0*garbage";
    test::writeFile(path("damaged.jpg"), std::string(damaged, sizeof damaged - 1));
    test::writeFile(path("tiff.tif"), std::string("MM\0*\0\0\0\x08\xff\xff", 10)); // an IFD count past the end
    test::writeFile(path("notes.txt"), "not an image at all");
    fs::create_directories(path("folder.jpg"));
    for (const char* name : {"damaged.jpg", "tiff.tif", "notes.txt", "folder.jpg", "missing.jpg"})
        EXPECT_EQ(readExifDates(path(name)), std::nullopt) << name;
}

// exiv2's reader of AVI and WAV files loops without end on these 174 bytes (a
// fuzzer's find). A photo's name or a raw file's must not hand them to it: the
// read runs in a child that is killed if it has not answered within 30 seconds.
TEST_F(ExifDatesTest, AVideoContainerIsNeverParsed) {
    static const char riff[] =
        "\x52\x49\x44\x46\x3a\x30\xb4\x00\x1b\x65\x69\x50\x68\x6f\x74\x6e\x66\x00\x00\x00\xde\x00\x00\x51"
        "\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x2f\x7a\x6f\x6e\x6f\x65\x69\x7a\x6e\x6e"
        "\x66\x6f\x2f\x2f\x7a\x6f\x66\x6f\x2f\x2f\x7a\x00\x01\xbf\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff"
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\x01\x00\x00\x00"
        "\xff\xff\xff\xff\xff\xff\xff\xff\x6e\x00\x01\x00\xff\x4e\x49\x69\x6e\x66\x6f\x2f\x65\x41\x6c\x62"
        "\x75\x6d\x69\x6e\x66\x6f\x2f\x00\x00\x51\x00\x00\x00\x00\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00"
        "\x10\x0f\x0f\x0f\x0f\x00\x04\x00\x00\x00\x00\x0f\x0f\x0f\x0f\x0f\x0f\x0f\x0f\x0f\x0f\x0f\x0f\x0f"
        "\xff\xff\xff\xff\xff\x00";
    test::writeFile(path("clip.jpg"), std::string(riff, sizeof riff - 1));
    test::writeFile(path("clip.cr2"), std::string(riff, sizeof riff - 1));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::alarm(30);
        const bool refused = !readExifDates(path("clip.jpg")) && !openExiv2Image(path("clip.cr2")).get();
        ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << "the read did not end";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0);
}

// exiv2's own answer for a file's bytes, the reference for the shortcut below.
std::optional<ExifDateTexts> exiv2Answer(const std::string& bytes) {
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        auto image = Exiv2::ImageFactory::open(reinterpret_cast<const Exiv2::byte*>(bytes.data()),
                                               static_cast<long>(bytes.size()));
#pragma GCC diagnostic pop
        image->readMetadata();
        auto text = [&](const char* key) -> std::optional<std::string> {
            const auto found = image->exifData().findKey(Exiv2::ExifKey(key));
            if (found == image->exifData().end() || found->typeId() != Exiv2::asciiString) return std::nullopt;
            const std::string value = found->toString();
            return value.substr(0, value.find('\0'));
        };
        return ExifDateTexts{text("Exif.Photo.DateTimeOriginal"), text("Exif.Photo.DateTimeDigitized"),
                             text("Exif.Image.DateTime")};
    } catch (...) {
        return std::nullopt;
    }
}

std::string segment(unsigned char marker, const std::string& payload) {
    const size_t length = payload.size() + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           payload;
}

// A JPEG's headers are walked without exiv2 only to tell that it has no Exif
// block; whatever the walk cannot vouch for (an APP1 anywhere before the image
// data, bytes between segments, markers without a length, a cut) is left to
// exiv2, so every answer is exiv2's.
TEST_F(ExifDatesTest, HeadersWithoutAnExifBlockAreAnsweredAsExiv2Would) {
    test::writeExifImage(path("dated.jpg"), {"2019:07:14 18:03:22", "", ""});
    const std::string dated = test::readFile(path("dated.jpg"));
    const size_t app1 = dated.find("\xFF\xE1");
    ASSERT_NE(app1, std::string::npos);
    const std::string exif = dated.substr(app1, 2 + (size_t(uint8_t(dated[app1 + 2])) << 8 | uint8_t(dated[app1 + 3])));

    const std::string soi = "\xFF\xD8", eoi = "\xFF\xD9";
    const std::string jfif = segment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14));
    const std::string tables = segment(0xDB, std::string(65, '\1')) +
                               segment(0xC0, std::string("\x08\0\x30\0\x40\x01\x01\x11\0", 9)) +
                               segment(0xC4, std::string(19, '\2'));
    const std::string scan = segment(0xDA, std::string("\x01\x01\0\0\x3F\0", 6)) + std::string(40, '\x55') + eoi;
    const std::string sixFrames = segment(0xC0, "abcdefg") + segment(0xC1, "abcdefg") + segment(0xC2, "abcdefg") +
                                  segment(0xC3, "abcdefg") + segment(0xC5, "abcdefg") + segment(0xC6, "abcdefg");
    struct Case {
        const char* what;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"plain", soi + jfif + tables + scan},
        {"Exif block", soi + jfif + exif + tables + scan},
        {"Exif block after the image data", soi + jfif + tables + scan + exif},
        {"fill bytes before segments", soi + "\xFF\xFF" + jfif + "\xFF" + exif + tables + scan},
        {"a byte between segments", soi + jfif + "x" + exif + tables + scan},
        {"a restart marker", soi + "\xFF\xD0" + exif + tables + scan},
        {"a comment", soi + segment(0xFE, "made here") + tables + scan},
        {"an ICC segment of junk", soi + segment(0xE2, std::string("ICC_PROFILE\0\1\1junk", 18)) + tables + scan},
        {"Exif after six frame headers", soi + sixFrames + exif + tables + scan},
        {"a length under two", soi + std::string("\xFF\xE0\0\1", 4) + tables + scan},
        {"a segment past the end", soi + std::string("\xFF\xE0\x10\0", 4) + "JFIF"},
        {"cut before the image data", soi + jfif + tables},
        {"start of scan as the last bytes", soi + jfif + tables + "\xFF\xDA"},
    };
    for (const Case& c : cases) {
        test::writeFile(path("case.jpg"), c.bytes);
        EXPECT_EQ(readExifDates(path("case.jpg")), exiv2Answer(c.bytes)) << c.what;
    }
    // The table holds both answers: the shortcut must not hide a date.
    EXPECT_EQ(readExifDates(path("dated.jpg"))->original, "2019:07:14 18:03:22");
    test::writeFile(path("case.jpg"), soi + jfif + exif + tables + scan);
    EXPECT_EQ(readExifDates(path("case.jpg"))->original, "2019:07:14 18:03:22");
}

TEST_F(ExifDatesTest, HeicFromTheEncoderGivesItsDates) {
    if (::access("/usr/bin/heif-enc", X_OK) != 0 || ::access("/usr/bin/convert", X_OK) != 0)
        GTEST_SKIP() << "heif-enc or convert missing (scripts/bootstrap installs them)";
    const std::string jpeg = path("source.jpg"), heic = path("photo.heic");
    fs::create_directories(home_.home());
    auto run = [](std::vector<std::string> argv) {
        ProcessOptions options;
        options.argv = std::move(argv);
        return runProcess(options).succeeded();
    };
    // Much smaller images come out of the encoder without a readable Exif block.
    ASSERT_TRUE(run({"/usr/bin/convert", "-size", "64x64", "xc:red", jpeg}));
    ASSERT_TRUE(run({"/usr/bin/exiv2", "-M", "set Exif.Photo.DateTimeOriginal 2021:05:06 07:08:09", "-M",
                     "set Exif.Image.DateTime 2021:05:07 00:00:00", jpeg}));
    ASSERT_TRUE(run({"/usr/bin/heif-enc", "-q", "50", jpeg, "-o", heic}));
    const auto dates = readExifDates(heic);
    ASSERT_TRUE(dates.has_value());
    EXPECT_EQ(dates->original, "2021:05:06 07:08:09");
    EXPECT_EQ(dates->changed, "2021:05:07 00:00:00");
}

// Counts the opens of one file while `body` runs.
int opensDuring(const std::string& file, const std::function<void()>& body) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    EXPECT_GE(watch, 0);
    EXPECT_GE(::inotify_add_watch(watch, file.c_str(), IN_OPEN), 0);
    body();
    int opens = 0;
    alignas(struct inotify_event) char buffer[4096];
    for (ssize_t got; (got = ::read(watch, buffer, sizeof buffer)) > 0;)
        for (char* at = buffer; at < buffer + got;
             at += sizeof(struct inotify_event) + reinterpret_cast<struct inotify_event*>(at)->len)
            if (reinterpret_cast<struct inotify_event*>(at)->mask & IN_OPEN) ++opens;
    ::close(watch);
    return opens;
}

// Whatever exiv2 needs of a file is read from the one descriptor opened: a
// second open by path could meet a FIFO put there meanwhile and block.
TEST_F(ExifDatesTest, OpensTheFileOnceAndNeverBlocksOnAFifo) {
    const std::string tiff = path("scan.tif"), late = path("late.jpg");
    test::writeExifImage(tiff, {"2019:07:14 18:03:22", "", ""}, ImageFormat::tiff);
    // A JPEG whose Exif block lies past the first read.
    test::writeExifImage(late, {"2019:07:14 18:03:22", "", ""});
    std::string bytes = test::readFile(late);
    const std::string comment = std::string("\xFF\xFE\xFF\xFF", 4) + std::string(65533, 'c');
    test::writeFile(late, bytes.substr(0, 2) + comment + comment + bytes.substr(2));
    for (const std::string& file : {tiff, late}) {
        std::optional<ExifDateTexts> dates;
        EXPECT_EQ(opensDuring(file, [&] { dates = readExifDates(file); }), 1) << file;
        ASSERT_TRUE(dates.has_value()) << file;
        EXPECT_EQ(dates->original, "2019:07:14 18:03:22") << file;
    }

    const std::string fifo = path("pipe.jpg");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto reading = std::async(std::launch::async, [&] { return readExifDates(fifo); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // let the stuck reader go
        FAIL() << "the reader blocked on a FIFO";
    }
    EXPECT_EQ(reading.get(), std::nullopt);
}

// A status taken before the open stands in for a second one: whatever was put
// at the name after it neither hangs the reader nor is read through a link,
// and a file that changed size is never mapped past its end.
TEST_F(ExifDatesTest, AStatusTakenBeforeTheOpenIsNeverTrustedTooFar) {
    const std::string photo = path("photo.jpg");
    test::writeExifImage(photo, {"2019:07:14 18:03:22", "", ""});
    test::writeExifImage(path("scan.tif"), {"2019:07:14 18:03:22", "", ""}, ImageFormat::tiff);
    ASSERT_EQ(::mkfifo(path("pipe.jpg").c_str(), 0600), 0);
    UniqueFd folder(::open(home_.home().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(folder.valid());
    auto statusOf = [&](const std::string& name) {
        struct stat st {};
        EXPECT_EQ(::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW), 0) << name;
        return st;
    };
    auto readSoon = [&](const std::string& name, const struct stat& st) {
        auto reading = std::async(std::launch::async, [&] { return readExifDatesAt(folder.get(), name, st); });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ::close(::open(path(name).c_str(), O_WRONLY | O_NONBLOCK)); // let the stuck reader go
            ADD_FAILURE() << name << ": the reader blocked";
        }
        return reading.get();
    };

    const struct stat photoStatus = statusOf("photo.jpg");
    std::optional<ExifDateTexts> dates;
    EXPECT_EQ(opensDuring(photo, [&] { dates = readSoon("photo.jpg", photoStatus); }), 1);
    ASSERT_TRUE(dates.has_value());
    EXPECT_EQ(dates->original, "2019:07:14 18:03:22");
    // A status that says FIFO is never opened at all.
    EXPECT_EQ(opensDuring(path("pipe.jpg"), [&] { dates = readSoon("pipe.jpg", statusOf("pipe.jpg")); }), 0);
    EXPECT_EQ(dates, std::nullopt);

    // The photo swapped for a link to itself, then for a FIFO, after its status was taken.
    ASSERT_EQ(::rename(photo.c_str(), path("kept.jpg").c_str()), 0);
    ASSERT_EQ(::symlink("kept.jpg", photo.c_str()), 0);
    EXPECT_EQ(readSoon("photo.jpg", photoStatus), std::nullopt);
    ASSERT_EQ(::rename(path("pipe.jpg").c_str(), photo.c_str()), 0);
    EXPECT_EQ(readSoon("photo.jpg", photoStatus), std::nullopt);

    // A TIFF is mapped whole: cut short after its status, it gives no date instead of a fault.
    const struct stat tiffStatus = statusOf("scan.tif");
    ASSERT_TRUE(readSoon("scan.tif", tiffStatus).has_value());
    ASSERT_EQ(::truncate(path("scan.tif").c_str(), tiffStatus.st_size / 2), 0);
    EXPECT_EQ(readSoon("scan.tif", tiffStatus), std::nullopt);
}

} // namespace
} // namespace orvel::platform
