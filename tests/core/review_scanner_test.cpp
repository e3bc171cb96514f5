/*
 * Runs ReviewScanner over folders built in a temporary home and checks which entries it offers, in
 * what order, and where it would file them. The fixture points one enabled source at Downloads and
 * fixes the time zone, so the dated folders in the proposals do not depend on the machine. scan
 * lists and filters the sources into a report; captureDate supplies the date for photos, with the
 * modification time as fallback; measureFolders reports folder sizes afterwards through a callback
 * that can run on several threads. Other tests hold JPEG dates to Exiv2's own reading and push the
 * scan past its item limit.
 */
#include "core/review_scanner.h"

#include <atomic>
#include <filesystem>
#include <mutex>
#include <thread>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/calendar.h"
#include "support/file_times.h"
#include "support/temp_home.h"

namespace orvel::core {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// A blank JPEG with the given Exif date tags ("" leaves a tag out).
void writeJpeg(const std::string& path, const std::string& original, const std::string& digitized = "") {
    fs::create_directories(fs::path(path).parent_path());
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg, path);
#pragma GCC diagnostic pop
    Exiv2::ExifData exif;
    if (!original.empty()) exif["Exif.Photo.DateTimeOriginal"] = original;
    if (!digitized.empty()) exif["Exif.Photo.DateTimeDigitized"] = digitized;
    image->setExifData(exif);
    image->writeMetadata();
}

using test::setModified;

// Keeps the report's order, so comparing the result with a list checks sorting as well as
// selection.
std::vector<std::string> names(const ReviewScanReport& report) {
    std::vector<std::string> out;
    for (const auto& item : report.items) out.push_back(item.name);
    return out;
}

class ReviewScannerTest : public ::testing::Test {
protected:
    ReviewScannerTest() {
        scanner_.settings = OrganizerSettings::defaults(home_.home(), "anna");
        scanner_.settings.profileName = "Anna";
        scanner_.settings.sources = {{inbox(), true}};
        scanner_.timeZone = "UTC";
        fs::create_directories(inbox());
    }

    std::string inbox() const { return home_.path("Downloads"); }
    std::string in(const std::string& relative) const { return inbox() + "/" + relative; }

    test::TempHome home_;
    ReviewScanner scanner_;
};

TEST_F(ReviewScannerTest, LeavesOutHiddenToolAndPackageEntries) {
    test::writeFile(in(".DS_Store"), "x");
    // Some of these are left out by name, some by extension and .hidden for its leading dot. VENV
    // shows that names match regardless of letter case.
    for (const char* folder : {"node_modules", "Library", "Foo.app", "Photos Library.photoslibrary", "My.xcarchive",
                               "DerivedData", ".hidden", "VENV"})
        fs::create_directories(in(folder));
    fs::create_symlink(in(".DS_Store"), in("link.txt"));
    mkfifo(in("pipe").c_str(), 0600);

    const auto report = scanner_.scan(false);
    // gtest evaluates the streamed part only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(report.items.empty()) << names(report).front();
    // These entries are dropped without being counted: the message has no sentence about excluded
    // items.
    EXPECT_EQ(report.message, "0 items ready to review.");
    EXPECT_FALSE(report.truncated);
}

// An unfinished download is never offered for filing: an incomplete file would
// reach the vault as if whole. The finished file, and names that only hold such
// a word elsewhere, are.
TEST_F(ReviewScannerTest, LeavesOutUnfinishedDownloads) {
    // The last extension decides, in any letter case: bigfile.zip.part is left out while
    // bigfile.zip stays, and part or tmp at the start of a name does not matter.
    for (const char* file : {"bigfile.zip.part", "movie.mp4.crdownload", "archive.PART", "notes.Tmp", "scan.partial",
                             "setup.opdownload", "draft.temp", "bigfile.zip", "tmp-notes.txt", "part.pdf"})
        test::writeFile(in(file), "x");
    fs::create_directories(in("report.download"));

    const auto report = scanner_.scan(false);
    EXPECT_EQ(names(report), (std::vector<std::string>{"bigfile.zip", "part.pdf", "tmp-notes.txt"}));
}

// Entries the listing names as folders or files are opened first; the rest,
// and every entry where the listing gives no types, are asked for their status.
// Both roads give the same report for every kind of entry.
TEST_F(ReviewScannerTest, EveryEntryGivesTheSameItemWhetherOrNotTheListingGivesItsType) {
    writeJpeg(in("IMG_1.jpg"), "2019:07:14 16:03:11");
    // The length is passed because the bytes hold zeros, at which a plain C string would end. The
    // literal is split before Exif because its E is a hexadecimal digit and would be read as part
    // of the escape in front of it.
    test::writeFile(in("IMG_2.jpg"), std::string("\xff\xd8\xff\xe1\x00\x10"
                                                 "Exif\0\0MM\0*garbage",
                                                 22));
    test::writeFile(in("notes.txt"), "12345");
    test::writeFile(in(".hidden.jpg"), "x");
    test::writeFile(in("bad\xff.jpg"), "x");
    fs::create_directories(in("trip.jpg"));
    fs::create_directories(in("Code/.git"));
    fs::create_directories(in("node_modules"));
    fs::create_directories(in("Foo.app"));
    fs::create_directories(in("Private"));
    fs::create_directories(in("Vault"));
    fs::create_symlink(in("IMG_1.jpg"), in("link.jpg"));
    fs::create_directory_symlink(in("Code"), in("linked folder"));
    ASSERT_EQ(mkfifo(in("pipe.jpg").c_str(), 0600), 0);
    // An entry that is itself protected, or is the vault, is dropped without counting, which is
    // why skippedProtected is only 1 below.
    scanner_.settings.protectedPaths.push_back(in("Private"));
    scanner_.settings.vaultPath = in("Vault");
    const auto modified = platform::fromLocal(2024, 5, 1, 12, 0, 0, "UTC");
    // Times are set after all contents exist, since creating .git inside Code changes Code's own
    // modification time.
    for (const char* name : {"IMG_1.jpg", "IMG_2.jpg", "notes.txt", "trip.jpg", "Code"})
        setModified(in(name), modified);

    const auto listed = scanner_.scan(false);
    // Makes the second scan ask for each entry's status instead of relying on the type in the
    // listing. Nothing on disk changes in between, so the two reports must be equal.
    scanner_.useListedTypes = false;
    const auto asked = scanner_.scan(false);
    EXPECT_EQ(names(listed), (std::vector<std::string>{"Code", "IMG_1.jpg", "IMG_2.jpg", "notes.txt", "trip.jpg"}));
    EXPECT_EQ(listed.skippedProtected, 1); // the name that is not UTF-8
    ASSERT_EQ(listed.items.size(), 5u);
    EXPECT_EQ(listed.items[1].destinationRelative, "People/Anna/Photos/2019/07-July");
    EXPECT_EQ(listed.items[2].destinationRelative, "People/Anna/Photos/2024/05-May");
    EXPECT_TRUE(listed.items[4].isDirectory);
    EXPECT_EQ(asked, listed);
}

TEST_F(ReviewScannerTest, ItemsInByteOrderWithProposals) {
    // Byte order puts capitals first: A is 0x41, C is 0x43 and a is 0x61, so Code sorts between
    // A.txt and a.txt.
    for (const char* name : {"b.txt", "A.txt", "a.txt"}) test::writeFile(in(name), "12345");
    fs::create_directories(in("Code/.git"));
    const auto modified = platform::fromLocal(2024, 3, 5, 9, 0, 0, "UTC");
    setModified(in("A.txt"), modified);

    const auto report = scanner_.scan(false);
    EXPECT_EQ(names(report), (std::vector<std::string>{"A.txt", "Code", "a.txt", "b.txt"}));
    EXPECT_EQ(report.message, "4 items ready to review.");
    const ReviewItem& file = report.items[0];
    EXPECT_EQ(file.path, in("A.txt"));
    EXPECT_EQ(file.kind, CatalogKind::document);
    EXPECT_EQ(file.sizeBytes, 5);
    EXPECT_EQ(file.modifiedAt, modified);
    EXPECT_FALSE(file.isDirectory);
    EXPECT_EQ(file.destinationRelative, "People/Anna/Documents");
    EXPECT_EQ(file.reason, "Matched .txt \u2192 Documents. Loose file, not inside a project");
    const ReviewItem& folder = report.items[1];
    EXPECT_TRUE(folder.isDirectory);
    EXPECT_EQ(folder.sizeBytes, 0);
    EXPECT_EQ(folder.kind, CatalogKind::project);
    // A project folder keeps its own name at the end of the destination, while the destination of
    // the loose file above names only the folder it goes into.
    EXPECT_EQ(folder.destinationRelative, "People/Anna/Projects/Code");
    EXPECT_EQ(folder.kindLabel(), "Project folder");
}

TEST_F(ReviewScannerTest, ProtectedPathsAndTheVault) {
    fs::create_directories(in("Taxes/2023"));
    fs::create_directories(in("Private"));
    fs::create_directories(in("Vault/inner"));
    fs::create_directories(in("Archive/Vault2"));
    test::writeFile(in("beside.txt"), "x");
    // Taxes only holds a protected folder, so it is left out and counted; Private is protected
    // itself and is left out without counting. That gives 1 below, not 2.
    scanner_.settings.protectedPaths.push_back(in("Taxes/2023"));
    scanner_.settings.protectedPaths.push_back(in("Private"));

    scanner_.settings.vaultPath = in("Vault");
    auto report = scanner_.scan(false);
    EXPECT_EQ(names(report), (std::vector<std::string>{"Archive", "beside.txt"}));
    EXPECT_EQ(report.skippedProtected, 1);
    EXPECT_EQ(report.message, "2 items ready to review. 1 protected or unreadable items were excluded.");

    // A folder that holds the vault would be copied into itself.
    scanner_.settings.vaultPath = in("Archive/Vault2");
    report = scanner_.scan(false);
    EXPECT_EQ(names(report), (std::vector<std::string>{"Vault", "beside.txt"}));
    EXPECT_EQ(report.skippedProtected, 2);

    // The same with the inbox itself holding the vault two levels down.
    scanner_.settings.sources = {{home_.home(), true}};
    // Downloads itself is now the entry being judged. It holds the vault and the protected folders
    // as well, yet counts once.
    scanner_.settings.vaultPath = in("Archive/Vault2");
    report = scanner_.scan(false);
    EXPECT_TRUE(report.items.empty()) << names(report).front();
    EXPECT_EQ(report.skippedProtected, 1);
}

TEST_F(ReviewScannerTest, SourcesThatCannotBeScannedAreSkippedQuietly) {
    test::writeFile(in("only.txt"), "x");
    test::writeFile(home_.path("a-file"), "x");
    fs::create_directories(home_.path(".ssh/Stuff")); // a protected folder as a source
    test::writeFile(home_.path("Desktop/off.txt"), "x");
    // Each row but the last has its own reason to yield nothing: switched off, missing, not a
    // folder, protected, no path. Desktop holds off.txt, so only its flag keeps that file out.
    // None of them adds to the excluded count, so the message stays short.
    scanner_.settings.sources = {{home_.path("Desktop"), false},
                                 {home_.path("missing"), true},
                                 {home_.path("a-file"), true},
                                 {home_.path(".ssh"), true},
                                 {"", true},
                                 {inbox(), true}};
    const auto report = scanner_.scan(false);
    EXPECT_EQ(names(report), (std::vector<std::string>{"only.txt"}));
    EXPECT_EQ(report.message, "1 item ready to review.");
}

TEST_F(ReviewScannerTest, StopsAtTheItemLimit) {
    // Created out of order: the limit applies after sorting, so a.txt and b.txt stay and c.txt
    // goes, although it was created first.
    for (const char* name : {"c.txt", "a.txt", "b.txt"}) test::writeFile(in(name), "x");
    test::writeFile(home_.path("Desktop/d.txt"), "x");
    scanner_.settings.sources.push_back({home_.path("Desktop"), true});
    scanner_.maxItems = 2;
    auto report = scanner_.scan(false);
    EXPECT_EQ(names(report), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(report.truncated);
    EXPECT_EQ(report.message, "Stopped after 2 items. Narrow a source folder and scan again.");

    // The limit is tested before the protected-folder test.
    scanner_.maxItems = 3;
    // With a.txt, b.txt and c.txt found, z is the fourth entry and meets the limit first. Tested
    // the other way round it would be counted, and skippedProtected would be 1.
    fs::create_directories(in("z/secret"));
    scanner_.settings.protectedPaths.push_back(in("z/secret"));
    report = scanner_.scan(false);
    EXPECT_TRUE(report.truncated);
    EXPECT_EQ(report.skippedProtected, 0);
}

TEST_F(ReviewScannerTest, NamesThatAreNotUtf8AreCountedNotOffered) {
    test::writeFile(in("bad\xff.txt"), "x");
    test::writeFile(in("good.txt"), "x");
    const auto report = scanner_.scan(false);
    EXPECT_EQ(names(report), (std::vector<std::string>{"good.txt"}));
    EXPECT_EQ(report.message, "1 item ready to review. 1 protected or unreadable items were excluded.");
}

TEST_F(ReviewScannerTest, PhotosAreDatedByTheirCaptureDate) {
    // One photo for each road to a date: the original tag, the digitized tag when there is no
    // original, and three with no usable date that fall back to the modification time.
    writeJpeg(in("IMG_1.jpg"), "2019:07:14 16:03:11");
    writeJpeg(in("IMG_2.jpg"), "", "2018:01:02 03:04:05");
    writeJpeg(in("IMG_3.jpg"), "not a date");
    test::writeFile(in("IMG_4.png"), "not really a png");
    static const char damaged[] = "\xff\xd8\xff\xe1\x00\x10"
                                  "Exif\0\0MM\0*garbage";
    test::writeFile(in("IMG_5.jpg"), std::string(damaged, sizeof damaged - 1));
    const auto modified = platform::fromLocal(2024, 5, 1, 12, 0, 0, "UTC");
    for (const char* name : {"IMG_1.jpg", "IMG_2.jpg", "IMG_3.jpg", "IMG_4.png", "IMG_5.jpg"})
        setModified(in(name), modified);

    const auto report = scanner_.scan(false);
    ASSERT_EQ(report.items.size(), 5u);
    const char* expected[] = {"People/Anna/Photos/2019/07-July", "People/Anna/Photos/2018/01-January",
                              "People/Anna/Photos/2024/05-May", "People/Anna/Photos/2024/05-May",
                              "People/Anna/Photos/2024/05-May"};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(report.items[i].destinationRelative, expected[i]) << report.items[i].name;
        // The capture date decides only the folder; modifiedAt stays the file's own time.
        EXPECT_EQ(report.items[i].modifiedAt, modified);
    }
    EXPECT_EQ(ReviewScanner::captureDate(in("IMG_1.jpg")), platform::fromLocal(2019, 7, 14, 16, 3, 11));
    EXPECT_EQ(ReviewScanner::captureDate(in("missing.jpg")), std::nullopt);
    // An oversized file is not opened for a date, whatever it holds.
    fs::copy_file(in("IMG_1.jpg"), home_.path("huge.jpg"));
    // The file still starts with a valid dated JPEG, so its length of 1 GiB plus 1 byte is what
    // turns the date away.
    fs::resize_file(home_.path("huge.jpg"), (1LL << 30) + 1);
    EXPECT_EQ(ReviewScanner::captureDate(home_.path("huge.jpg")), std::nullopt);
}

// What exiv2 says of the whole file, read by path: the answer a read of the
// first bytes alone must match.
std::optional<std::string> wholeFileDate(const std::string& path) {
    try {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path, false);
#pragma GCC diagnostic pop
        image->readMetadata();
        const auto found = image->exifData().findKey(Exiv2::ExifKey("Exif.Photo.DateTimeOriginal"));
        if (found == image->exifData().end()) return std::nullopt;
        return found->toString();
    } catch (...) {
        return std::nullopt;
    }
}

// A JPEG segment: marker, big-endian length (counting itself), payload.
std::string segment(unsigned char marker, size_t payload, char fill = 'c') {
    // The length counts its own two bytes but not the marker's. A payload of 200 gives 202,
    // written as 00 CA, and a segment of 204 bytes in all.
    const size_t length = payload + 2;
    return std::string{'\xFF', static_cast<char>(marker), static_cast<char>(length >> 8),
                       static_cast<char>(length & 0xFF)} +
           std::string(payload, fill);
}

TEST_F(ReviewScannerTest, JpegHeadsGiveTheDatesOfTheWholeFile) {
    const std::string date = "2019:07:14 16:03:11";
    writeJpeg(home_.path("seed.jpg"), date);
    const std::string seed = test::readFile(home_.path("seed.jpg"));
    ASSERT_EQ(seed.substr(0, 2), "\xFF\xD8");
    const size_t probe = ReviewScanner::exifProbeBytes;
    const size_t exifAt = seed.find("Exif");
    ASSERT_NE(exifAt, std::string::npos);
    // head is the two-byte start marker and rest everything after it, so extra segments can be put
    // between them to push the Exif block further back.
    const std::string head = seed.substr(0, 2), rest = seed.substr(2);
    const std::string comment = segment(0xFE, 65533);                 // the largest segment there is
    // 2 bytes of head, 4 of segment header and probe - 46 of payload end 40 bytes before the probe
    // does, so rest begins inside it and the Exif block crosses the limit.
    const std::string nearlyFull = segment(0xFE, probe - 2 - 4 - 40); // Exif starts just inside the probe
    const size_t sos = seed.find("\xFF\xDA");
    ASSERT_NE(sos, std::string::npos);

    struct Case {
        const char* what;
        std::string bytes;
        std::optional<std::string> expected;
    };
    // rest lacks the 2 bytes of head, so the cut at exifAt + 28 there is the same place as exifAt
    // + 30 in seed. The exact-size case adds 4 header bytes and probe - seed.size() - 4 of
    // payload, which brings the total to probe. The garbage block gets the Exif signature over its
    // first six payload bytes, and the good block behind it must not be used instead. A length of
    // zero cannot even cover its own two bytes.
    const std::vector<Case> cases = {
        {"small, all in the probe", seed, date},
        {"Exif wholly past the probe", head + comment + rest, date},
        {"Exif straddling the probe's end", head + nearlyFull + rest, date},
        {"Exif in the probe, later headers past it",
         head + rest.substr(0, sos - 2) + comment + comment + seed.substr(sos), date},
        {"image data far past the probe",
         seed.substr(0, seed.size() - 2) + std::string(300'000, '\x11') + seed.substr(seed.size() - 2), date},
        {"exactly the probe's size", seed.substr(0, sos) + segment(0xFE, probe - seed.size() - 4) + seed.substr(sos),
         date},
        {"cut inside the Exif block", seed.substr(0, exifAt + 30), std::nullopt},
        {"cut inside the Exif block, past the probe", head + comment + rest.substr(0, exifAt + 28), std::nullopt},
        {"cut after the Exif block, before the image data", seed.substr(0, sos - 1), std::nullopt},
        {"Exif block of garbage", head + segment(0xE1, 200, 'x').replace(4, 6, std::string("Exif\0\0", 6)) + rest,
         std::nullopt},
        {"segment length running past the end",
         head + std::string("\xFF\xE1\xFF\xF0"
                            "Exif\0\0II*\0",
                            14),
         std::nullopt},
        {"segment length of zero", head + std::string("\xFF\xE1\0\0", 4) + rest, std::nullopt},
        {"only the start marker", head, std::nullopt},
        {"empty", "", std::nullopt},
        {"not a JPEG", "GIF89a not really", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::string path = home_.path("case.jpg");
        test::writeFile(path, c.bytes);
        const auto whole = wholeFileDate(path);
        EXPECT_EQ(whole, c.expected) << c.what; // the fixture is what it says
        // Taken from what Exiv2 found rather than from the table, so captureDate is held to the
        // library's answer. The dated cases all carry the seed's date, hence the one fixed time.
        const auto expected = whole ? std::optional(platform::fromLocal(2019, 7, 14, 16, 3, 11)) : std::nullopt;
        EXPECT_EQ(ReviewScanner::captureDate(path), expected) << c.what << " (" << c.bytes.size() << " bytes)";
    }
}

// A date the clock cannot hold is no date: an Exif year 1011 or 9999 falls back to
// the modification time, and a file dated 2440 is never filed under 1851.
TEST_F(ReviewScannerTest, DatesBeyondTheClockNeverWrapAround) {
    // A 64-bit count of nanoseconds from 1970 reaches from about 1677 to 2262, so one year lies
    // before that range and the other after it.
    writeJpeg(in("IMG_1.jpg"), "1011:08:01 00:00:00");
    writeJpeg(in("IMG_2.jpg"), "9999:01:01 00:00:00");
    test::writeFile(in("notes.txt"), "far future");
    const auto modified = platform::fromLocal(2024, 5, 1, 12, 0, 0, "UTC");
    for (const char* name : {"IMG_1.jpg", "IMG_2.jpg"}) setModified(in(name), modified);
    // Access and modification time in seconds, for the year 2440. They go straight to utimensat,
    // since a time point of that clock could not carry them.
    const struct timespec future[2] = {{14832921600, 0}, {14832921600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, in("notes.txt").c_str(), future, 0), 0);

    const auto report = scanner_.scan(false);
    ASSERT_EQ(report.items.size(), 3u);
    EXPECT_EQ(report.items[0].destinationRelative, "People/Anna/Photos/2024/05-May");
    EXPECT_EQ(report.items[1].destinationRelative, "People/Anna/Photos/2024/05-May");
    // A count that wrapped around would come out before 1970 and fail this check.
    EXPECT_GT(report.items[2].modifiedAt, modified);
    EXPECT_EQ(report.items[2].destinationRelative.find("1851"), std::string::npos);
}

TEST_F(ReviewScannerTest, FolderSizes) {
    // 100 + 20 + 3 = 123: the hidden file and the nested one count, the link does not, although it
    // points at 100 bytes.
    test::writeFile(in("Album/a.jpg"), std::string(100, 'x'));
    test::writeFile(in("Album/.hidden"), std::string(20, 'x'));
    test::writeFile(in("Album/deep/er/b.jpg"), std::string(3, 'x'));
    fs::create_symlink(in("Album/a.jpg"), in("Album/link.jpg"));
    fs::create_directories(in("Empty"));
    test::writeFile(in("loose.txt"), "12");

    EXPECT_EQ(ReviewScanner::apparentSize(in("Album")), 123);
    EXPECT_EQ(ReviewScanner::apparentSize(in("Empty")), 0);
    EXPECT_EQ(ReviewScanner::apparentSize(in("nothing-here")), 0);

    auto report = scanner_.scan(true);
    ASSERT_EQ(names(report), (std::vector<std::string>{"Album", "Empty", "loose.txt"}));
    EXPECT_EQ(report.items[0].sizeBytes, 123);
    EXPECT_EQ(report.items[1].sizeBytes, 0);
    EXPECT_EQ(report.items[2].sizeBytes, 2);

    report = scanner_.scan(false);
    // The callback can run on several threads at once, so the map needs the lock.
    std::mutex lock;
    std::map<std::string, int64_t> sizes;
    ReviewScanner::measureFolders(report.items, [&](const std::string& path, int64_t bytes) {
        std::lock_guard guard(lock);
        sizes[path] = bytes;
    });
    // loose.txt is missing because only folders are measured; Empty is reported with 0 rather than
    // left out.
    EXPECT_EQ(sizes, (std::map<std::string, int64_t>{{in("Album"), 123}, {in("Empty"), 0}}));
}

TEST_F(ReviewScannerTest, MeasuringRunsFourAtATimeAndStopsStartingWhenCancelled) {
    std::vector<ReviewItem> folders(20);
    for (size_t i = 0; i < folders.size(); ++i) {
        folders[i].path = in("f" + std::to_string(i));
        folders[i].isDirectory = true;
        fs::create_directories(folders[i].path);
    }
    std::atomic<int> active{0}, peak{0}, reported{0};
    auto onSize = [&](const std::string&, int64_t) {
        const int now = ++active;
        int seen = peak.load();
        // Raises peak to now unless another thread has already set it as high; a failed exchange
        // reloads seen, and the loop tests again.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {}
        // Keeps each callback active long enough for others to overlap it; without the pause, a
        // fifth one at a time could go unnoticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ++reported;
        --active;
    };
    ReviewScanner::measureFolders(folders, onSize);
    EXPECT_EQ(reported.load(), 20);
    EXPECT_LE(peak.load(), 4);

    const auto stop = platform::CancelFlag::make();
    reported = 0;
    ReviewScanner::measureFolders(
        folders,
        [&](const std::string& path, int64_t bytes) {
            // Cancels from the first result. Folders already being measured may still report, so
            // the count is checked as a range and not as exactly 1.
            stop.cancel();
            onSize(path, bytes);
        },
        stop);
    EXPECT_GE(reported.load(), 1);
    EXPECT_LT(reported.load(), 20);
}

TEST_F(ReviewScannerTest, ACancelledScanReturnsWhatItFound) {
    for (int i = 0; i < 50; ++i) test::writeFile(in("f" + std::to_string(i) + ".txt"), "x");
    const auto stop = platform::CancelFlag::make();
    // Cancelled before the scan starts, so none of the 50 files is offered, and stopping this way
    // is not reported as hitting the limit.
    stop.cancel();
    const auto report = scanner_.scan(true, stop);
    EXPECT_TRUE(report.items.empty());
    EXPECT_FALSE(report.truncated);
    EXPECT_EQ(report.message, "0 items ready to review.");
}

TEST_F(ReviewScannerTest, AGeneratedInboxOfFourThousandEntries) {
    // 3990 offered entries plus what must be left out: hidden names, a folder
    // holding the vault, and one holding a protected path.
    for (int i = 0; i < 2000; ++i) test::writeFile(in(fmt::format("doc{:04}.txt", i)), "text");
    // One real JPEG is made and then copied 999 times. The copies carry the same Exif date, so
    // 1000 photos land in July 2019 whatever their modification times are.
    writeJpeg(in("IMG_0000.jpg"), "2019:07:14 16:03:11");
    for (int i = 1; i < 1000; ++i) fs::copy_file(in("IMG_0000.jpg"), in(fmt::format("IMG_{:04}.jpg", i)));
    for (int i = 0; i < 500; ++i) test::writeFile(in(fmt::format("shot{:03}.png", i)), "png");
    for (int i = 0; i < 490; ++i) test::writeFile(in(fmt::format("Folder{:03}/inside.pdf", i)), "12345");
    for (int i = 0; i < 10; ++i) test::writeFile(in(fmt::format(".hidden{}", i)), "x");
    fs::create_directories(in("Archive/Vault"));
    fs::create_directories(in("Taxes/2023"));
    scanner_.settings.vaultPath = in("Archive/Vault");
    scanner_.settings.protectedPaths.push_back(in("Taxes/2023"));

    auto report = scanner_.scan(false);
    ASSERT_EQ(report.items.size(), 3990u);
    EXPECT_FALSE(report.truncated);
    // 2000 + 1000 + 500 + 490 = 3990. The hidden files go uncounted; Archive and Taxes are the 2
    // excluded.
    EXPECT_EQ(report.message, "3990 items ready to review. 2 protected or unreadable items were excluded.");
    int photos2019 = 0;
    for (const auto& item : report.items) photos2019 += item.destinationRelative == "People/Anna/Photos/2019/07-July";
    EXPECT_EQ(photos2019, 1000);

    std::atomic<int> measured{0};
    std::atomic<int64_t> bytes{0};
    ReviewScanner::measureFolders(report.items, [&](const std::string&, int64_t size) {
        ++measured;
        bytes += size;
    });
    EXPECT_EQ(measured.load(), 490);
    EXPECT_EQ(bytes.load(), 490 * 5);

    scanner_.maxItems = ReviewScanner::defaultMaxItems;
    // This file and the ten below make 3990 + 11 = 4001, one past the limit of 4000. The zz names
    // sort last, so Archive and Taxes have already been counted when the scan stops.
    test::writeFile(in("zz-extra-1.txt"), "x");
    for (int i = 0; i < 10; ++i) test::writeFile(in(fmt::format("zz-more-{}.txt", i)), "x");
    report = scanner_.scan(false);
    EXPECT_EQ(report.items.size(), 4000u);
    EXPECT_TRUE(report.truncated);
    EXPECT_EQ(report.message, "Stopped after 4000 items. Narrow a source folder and scan again. "
                              "2 protected or unreadable items were excluded.");
}

} // namespace
} // namespace orvel::core
