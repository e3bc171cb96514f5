/*
 * Checks the scanner from its pure rules up to whole walks of a folder on disk. The first tests
 * call the date parser and the path rules directly and total a summary built by hand. The
 * fixture's tests then write a small tree under a temporary card folder, run scanSync on it and
 * compare the kept items, the counters and the progress reports. Dates depend on the time zone set
 * for the process before any test runs, so expected instants are built from local time in that
 * zone.
 */
#include "library/media_scanner.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/calendar.h"
#include "support/exif_images.h"
#include "support/file_times.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::library {
namespace {

namespace fs = std::filesystem;
using test::writeFile;

// Local time is read in a zone with summer time, the same on every machine.
const bool pinnedZone = [] { return ::setenv("TZ", "Europe/Berlin", 1) == 0; }();

// Builds an expected date. The year and month are given apart from the instant because the two can
// differ: a date that rolls over into the next month keeps the month that was written.
std::optional<CaptureDate> at(int year, int month, int day, int hour, int minute, int second, int asYear, int asMonth) {
    return CaptureDate{platform::fromLocal(year, month, day, hour, minute, second), asYear, asMonth};
}

TEST(MediaScannerDates, ParseExifDate) {
    // The zone is set while this file's globals are initialised; without it the expected instants
    // would follow the machine's own zone.
    ASSERT_TRUE(pinnedZone);
    // Numbers are taken as runs of digits, and missing time parts count as zero, so "8h" is
    // 08:00:00. Time parts carry upwards: in 25:61:61 the 61 seconds give 1 minute and 1 second,
    // the 62 minutes give 1 hour and 2 minutes, and the 26 hours give 02:02:01 on the next day.
    // Months and days outside 1 to 12 and 1 to 31 are refused instead. The year 2999 passes the
    // year limit but not the clock: 64 bits of nanoseconds from 1970 end in 2262.
    const std::vector<std::pair<std::string, std::optional<CaptureDate>>> cases = {
        {"2019:07:14 18:03:22", at(2019, 7, 14, 18, 3, 22, 2019, 7)},
        {"2019-07-14", at(2019, 7, 14, 0, 0, 0, 2019, 7)},
        {"2019:07:14 18:03:22.123+02:00", at(2019, 7, 14, 18, 3, 22, 2019, 7)}, // fraction and zone ignored
        {"  2019/7/4 8h", at(2019, 7, 4, 8, 0, 0, 2019, 7)},
        {"2019:02:31 00:00:00", at(2019, 3, 3, 0, 0, 0, 2019, 2)}, // rolls over, keeps the written month
        {"2019:07:14 25:61:61", at(2019, 7, 15, 2, 2, 1, 2019, 7)},
        {"2019:03:31 02:30:00", at(2019, 3, 31, 3, 0, 0, 2019, 3)}, // skipped by summer time: its first valid time
        {"99999999999999999999:2019:07:14", at(2019, 7, 14, 0, 0, 0, 2019, 7)}, // a run too long is no number
        {"1900:01:01 00:00:00", at(1900, 1, 1, 0, 0, 0, 1900, 1)},
        {"0000:00:00 00:00:00", std::nullopt},
        {"1899:12:31 23:59:59", std::nullopt},
        {"3000:01:01 00:00:00", std::nullopt},
        {"2999:12:31 00:00:00", std::nullopt}, // beyond what the clock holds
        {"2019:13:01 00:00:00", std::nullopt},
        {"2019:00:10 00:00:00", std::nullopt},
        {"2019:07:32 00:00:00", std::nullopt},
        {"2019:07", std::nullopt},
        {"2019:07:14 99999999999", std::nullopt},
        {"\xef\xbc\x92\xef\xbc\x90\xef\xbc\x91\xef\xbc\x99:07:14", std::nullopt}, // full-width digits are no digits
        {"", std::nullopt},
        {"not a date", std::nullopt},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(MediaScanner::parseExifDate(text), expected) << text;
}

TEST(MediaScannerRules, PrivateScreenshotAndRelativePaths) {
    // Case is ignored and the file's own name counts as well as its folders. The word hidden
    // matches even inside Unhidden, while private does not match when more letters follow it, as
    // in Privately.
    const std::pair<const char*, bool> privatePaths[] = {
        {"Hidden Album/a.jpg", true},   {"2020/Private/a.jpg", true},
        {"locked_screen.jpg", true},    {"Unhidden/a.jpg", true},
        {"PRIVATE PHOTOS/x.jpg", true}, {"Privately/a.jpg", false},
        {"2020/Holiday/a.jpg", false},  {"//a.jpg", false},
    };
    for (const auto& [path, expected] : privatePaths) EXPECT_EQ(MediaScanner::pathLooksPrivate(path), expected) << path;

    // The first argument is the file name, the second the relative path. Either is enough: the
    // second case has a plain name and is caught by its folder alone. The word screen without shot
    // is not enough.
    EXPECT_TRUE(MediaScanner::looksLikeScreenshot("Screen Shot 2020-01-01 at 10.00.00.png", "x.png"));
    EXPECT_TRUE(MediaScanner::looksLikeScreenshot("IMG_1.png", "Screenshots/IMG_1.png"));
    EXPECT_TRUE(MediaScanner::looksLikeScreenshot("screen-shot.jpg", "screen-shot.jpg"));
    EXPECT_FALSE(MediaScanner::looksLikeScreenshot("screens.jpg", "Screen/screens.jpg"));

    // One root is written with a trailing slash and one without, and both must give the same
    // relative path. A root matches at a path separator only, so /media/card does not claim
    // /media/cardigan, and a path under no root comes back whole.
    const std::vector<std::string> roots = {"/media/card", "/real/card/"};
    EXPECT_EQ(MediaScanner::relative("/media/card/DCIM/a.jpg", roots), "DCIM/a.jpg");
    EXPECT_EQ(MediaScanner::relative("/real/card/DCIM/a.jpg", roots), "DCIM/a.jpg");
    EXPECT_EQ(MediaScanner::relative("/media/cardigan/a.jpg", roots), "/media/cardigan/a.jpg");
    EXPECT_EQ(MediaScanner::relative("/elsewhere/a.jpg", roots), "/elsewhere/a.jpg");
}

TEST(MediaScannerRules, SummaryTotals) {
    ScanSummary summary;
    EXPECT_EQ(summary.totalBytes(), 0);
    EXPECT_TRUE(summary.years().empty());
    // The year 2021 comes twice to show that years() drops duplicates and sorts. Only the 2019
    // item is private, and the last one is turned into a video after the loop, which leaves 2
    // images and 3 x 10 = 30 bytes.
    for (int year : {2021, 2019, 2021})
        summary.items.push_back(
            MediaItem::make("/c/" + std::to_string(year), "x", MediaKind::image, 10, {}, year, 5, year == 2019, false));
    summary.items.back().kind = MediaKind::video;
    EXPECT_EQ(summary.years(), (std::vector<int>{2019, 2021}));
    EXPECT_EQ(summary.totalBytes(), 30);
    EXPECT_EQ(summary.images(), 2);
    EXPECT_EQ(summary.videos(), 1);
    EXPECT_EQ(summary.privateCount(), 1);
    EXPECT_EQ(summary.byYear().size(), 2u);
}

// Gives each test a temporary home of its own with a card folder inside. The card folder exists
// only once a test has written to it or created it.
class MediaScannerTest : public ::testing::Test {
protected:
    std::string card(const std::string& relative = "") const {
        return relative.empty() ? home_.path("card") : home_.path("card/" + relative);
    }

    // Fills in the card folder when the options name no source, so a case can set just the flag it
    // is about. The callback may hold the reports pointer because scanSync calls it before it
    // returns.
    ScanSummary scan(ScanOptions options = {}, std::vector<ScanProgress>* reports = nullptr,
                     platform::CancelFlag cancel = {}) {
        if (options.sourcePath.empty()) options.sourcePath = card();
        return MediaScanner::scanSync(options, cancel, [&](const ScanProgress& p) {
            if (reports) reports->push_back(p);
        });
    }

    // Keeps the summary's own order, so comparing the result checks the sorting as well as the
    // selection.
    static std::vector<std::string> kept(const ScanSummary& summary) {
        std::vector<std::string> out;
        for (const auto& item : summary.items) out.push_back(item.relativePath);
        return out;
    }

    test::TempHome home_;
};

// One card holding every kind of entry the folder, private and screenshot
// rules decide about.
TEST_F(MediaScannerTest, FolderPrivateAndScreenshotRules) {
    // Most of these names end in a media extension, so it is the folder, package, dot-name or
    // encoding rule that decides about them, not the file type.
    for (const char* name : {"IMG_0001.JPG",
                             "clip.MOV",
                             ".MEDIA/inside.jpg",
                             ".Media/x.jpg",
                             ".thumbnails/t.jpg",
                             ".git/g.jpg",
                             "Library/l.jpg",
                             "Sub/Application Support/a.jpg",
                             "node_modules/n.jpg",
                             "Private Photos.old/p.jpg",
                             "Vault.orvelvault/v.jpg",
                             "Hidden Album/h.jpg",
                             "locked_screen.jpg",
                             "Screen Shot 2020-01-01 at 10.00.00.png",
                             "Screenshots/s.jpg",
                             "Tool.app/inside.jpg",
                             "Photos Library.photoslibrary/x.jpg",
                             "Trips/2020/beach.heic",
                             "notes.txt",
                             ".DS_Store",
                             "._IMG_0001.jpg",
                             "bad\xff.jpg"})
        writeFile(card(name), "x");
    fs::create_symlink(card("IMG_0001.JPG"), card("link.jpg"));
    // The link and the FIFO are named like photos, so only their file type keeps them out. Opening
    // a FIFO to read its date would block until a writer came.
    ASSERT_EQ(::mkfifo(card("pipe.jpg").c_str(), 0600), 0);

    // These are kept whatever the flags say. The folder .MEDIA is entered despite its dot, but
    // .Media is not, so the exception depends on case.
    const std::vector<std::string> always = {".MEDIA/inside.jpg", "IMG_0001.JPG", "Trips/2020/beach.heic", "clip.MOV"};
    struct Case {
        const char* what;
        ScanOptions options;
        std::vector<std::string> extra;
        int64_t scanned;
    };
    // The nine files by default are the four always kept, locked_screen.jpg, the two screenshots,
    // notes.txt and the name that is not UTF-8. A private folder is not entered unless asked for,
    // so includePrivate adds Hidden Album/h.jpg and makes ten, while locked_screen.jpg was counted
    // before too. Screenshots are judged file by file after counting, so their flag leaves the
    // nine as it is. Private Photos.old stays out even when private items are wanted.
    const std::vector<Case> cases = {
        {"defaults", {}, {}, 9},
        {"private", {.includePrivate = true}, {"Hidden Album/h.jpg", "locked_screen.jpg"}, 10},
        {"screenshots",
         {.includeScreenshots = true},
         {"Screen Shot 2020-01-01 at 10.00.00.png", "Screenshots/s.jpg"},
         9},
    };
    for (const Case& c : cases) {
        const ScanSummary summary = scan(c.options);
        std::vector<std::string> expected = always;
        expected.insert(expected.end(), c.extra.begin(), c.extra.end());
        // The scan sorts by source path in byte order, where a dot comes before capitals and
        // capitals before small letters, so the extras have to be sorted in among the others.
        std::sort(expected.begin(), expected.end(),
                  [&](const std::string& a, const std::string& b) { return card(a) < card(b); });
        EXPECT_EQ(kept(summary), expected) << c.what;
        // Files counted: every regular file reached whose name has no leading dot,
        // the name that is not UTF-8 and notes.txt among them.
        EXPECT_EQ(summary.scannedFiles, c.scanned) << c.what;
        EXPECT_FALSE(summary.cancelled);
    }

    // The four kept by default, two private ones and two screenshots.
    const ScanSummary both = scan({.includePrivate = true, .includeScreenshots = true});
    EXPECT_EQ(both.items.size(), 8u);
    EXPECT_EQ(both.privateCount(), 2);
    EXPECT_EQ(both.screenshotCount(), 2);
    // Leaving out a kind filters what is kept, not what is counted: the images still add to the
    // nine.
    const ScanSummary videos = scan({.includeImages = false});
    EXPECT_EQ(kept(videos), std::vector<std::string>{"clip.MOV"});
    EXPECT_EQ(videos.scannedFiles, 9);

    // The scanned folder itself is never judged by the folder rules.
    EXPECT_EQ(kept(scan({.sourcePath = card("Library")})), std::vector<std::string>{"l.jpg"});
    // The dot sorts before letters, so the file in .MEDIA comes first.
    const MediaItem& first = both.items.front();
    EXPECT_EQ(first.sourcePath, card(".MEDIA/inside.jpg"));
    EXPECT_EQ(first.fileName, "inside.jpg");
    EXPECT_EQ(first.id, MediaItem::makeID(first.sourcePath));
    EXPECT_EQ(first.sizeBytes, 1);
}

TEST_F(MediaScannerTest, CaptureDatesFallBackTagByTagThenToTheModificationTime) {
    // Month 0 makes the parser refuse this text, so a tag holding it falls through to the next
    // one. The three strings given to writeExifImage are in the order the scan tries them.
    const std::string zeros = "0000:00:00 00:00:00";
    test::writeExifImage(card("original.jpg"), {"2019:07:14 18:03:22", "2018:01:01 00:00:00", ""});
    test::writeExifImage(card("digitized.jpg"), {zeros, "2018:02:03 04:05:06", "2017:01:01 00:00:00"});
    test::writeExifImage(card("changed.tif"), {zeros, zeros, "2017:05:06 07:08:09"}, test::ImageFormat::tiff);
    test::writeExifImage(card("none.png"), {zeros, zeros, zeros}, test::ImageFormat::png);
    writeFile(card("clip.mp4"), "video");
    const auto modified = platform::fromLocal(2024, 12, 31, 23, 30, 0);
    // Set after the files are written, because writing gives a file a new modification time.
    for (const char* name : {"original.jpg", "digitized.jpg", "changed.tif", "none.png", "clip.mp4"})
        test::setModified(card(name), modified);

    const ScanSummary summary = scan();
    // Must hold before the lookups below, since the map's operator[] would quietly add an empty
    // date for a file the scan had missed.
    ASSERT_EQ(summary.items.size(), 5u);
    std::map<std::string, CaptureDate> dates;
    for (const auto& item : summary.items) dates[item.fileName] = {item.takenAt, item.year, item.month};
    EXPECT_EQ(dates["original.jpg"], *at(2019, 7, 14, 18, 3, 22, 2019, 7));
    EXPECT_EQ(dates["digitized.jpg"], *at(2018, 2, 3, 4, 5, 6, 2018, 2));
    EXPECT_EQ(dates["changed.tif"], *at(2017, 5, 6, 7, 8, 9, 2017, 5));
    // In the pinned zone the last half hour of 2024 is still December.
    EXPECT_EQ(dates["none.png"], (CaptureDate{modified, 2024, 12}));
    EXPECT_EQ(dates["clip.mp4"], (CaptureDate{modified, 2024, 12}));
    // exifDate answers from the tags alone. It gives nullopt for the video, whose date in the scan
    // came from the modification time.
    EXPECT_EQ(MediaScanner::exifDate(card("digitized.jpg")), at(2018, 2, 3, 4, 5, 6, 2018, 2));
    EXPECT_EQ(MediaScanner::exifDate(card("clip.mp4")), std::nullopt);
}

TEST_F(MediaScannerTest, ProgressAtFixedCountsAndAtTheEnd) {
    // Files of a folder are looked at before its subfolders: 199 others, then a photo.
    for (int i = 0; i < 199; ++i) writeFile(card("a/note" + std::to_string(i) + ".txt"), "n");
    writeFile(card("a/b/photo.jpg"), "p");
    std::vector<ScanProgress> reports;
    scan({}, &reports);
    // A report holds files looked at, media found and the current path. The 200th file triggers
    // one, and the walk ends with another that repeats the totals and names the scanned folder.
    // Had the subfolder come first, the photo would have been the first file and the report at 200
    // would name a note.
    EXPECT_EQ(reports, (std::vector<ScanProgress>{{200, 1, card("a/b/photo.jpg")}, {200, 1, card()}}));

    fs::remove_all(card("a"));
    for (int i = 0; i < 30; ++i) writeFile(card("p" + std::to_string(i) + ".jpg"), "p");
    reports.clear();
    const ScanSummary summary = scan({}, &reports);
    ASSERT_EQ(reports.size(), 2u);
    // With 30 photos the only mark reached is 25 found media. Its path is not compared, because
    // the order in which a folder lists its files is not fixed.
    EXPECT_EQ(reports[0].foundMedia, 25);
    EXPECT_EQ(reports[1], (ScanProgress{30, 30, card()}));
    EXPECT_TRUE(std::is_sorted(summary.items.begin(), summary.items.end(),
                               [](const MediaItem& a, const MediaItem& b) { return a.sourcePath < b.sourcePath; }));
}

TEST_F(MediaScannerTest, ACancelledScanKeepsWhatItFound) {
    for (int i = 0; i < 40; ++i) writeFile(card("p" + std::to_string(i) + ".jpg"), "p");
    auto cancel = platform::CancelFlag::make();
    std::vector<ScanProgress> reports;
    const ScanSummary summary = MediaScanner::scanSync({.sourcePath = card()}, cancel, [&](const ScanProgress& p) {
        reports.push_back(p);
        // The report is made during the walk, so the flag is set before the 26th file is looked
        // at. The exact count of 25 below shows that the scan checks the flag again before going
        // on.
        if (p.foundMedia == 25) cancel.cancel();
    });
    EXPECT_TRUE(summary.cancelled);
    EXPECT_EQ(summary.items.size(), 25u);
    // A cancelled scan still sends its closing report and still sorts what it has.
    EXPECT_EQ(reports.back(), (ScanProgress{25, 25, card()}));
    EXPECT_TRUE(std::is_sorted(summary.items.begin(), summary.items.end(),
                               [](const MediaItem& a, const MediaItem& b) { return a.sourcePath < b.sourcePath; }));

    // The asynchronous form gives the same summary through get(), here without a cancel.
    auto task = MediaScanner::scan({.sourcePath = card()});
    EXPECT_EQ(task.get().items.size(), 40u);
}

TEST_F(MediaScannerTest, EmptyMissingOrUnreadableFoldersGiveNothing) {
    fs::create_directories(card());
    std::vector<ScanProgress> reports;
    const ScanSummary empty = scan({}, &reports);
    EXPECT_TRUE(empty.items.empty());
    // An empty folder can be walked, so the closing report comes, with zeros.
    EXPECT_EQ(reports, (std::vector<ScanProgress>{{0, 0, card()}}));

    reports.clear();
    const ScanSummary missing = scan({.sourcePath = card("gone")}, &reports);
    EXPECT_EQ(missing.scannedFiles, 0);
    EXPECT_FALSE(missing.cancelled);
    EXPECT_TRUE(reports.empty()); // a walk that cannot start reports nothing

    writeFile(card("Locked/a.jpg"), "a");
    writeFile(card("Open/b.jpg"), "b");
    // The other user the checks below run as has to pass through each parent folder to reach the
    // card, so these are opened to everyone and Locked alone is closed.
    for (const std::string& folder : {home_.root(), home_.home(), card(), card("Open")})
        ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(card("Locked").c_str(), 0700), 0);
    // Root can read a folder whatever its mode, so the checks run without privileges.
    // includePrivate matters here: Locked looks private by its name and would otherwise be passed
    // over before its permissions came into play.
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        EXPECT_EQ(kept(scan({.includePrivate = true})), std::vector<std::string>{"Open/b.jpg"});
        EXPECT_EQ(scan({.sourcePath = card("Locked")}).scannedFiles, 0);
    }));
}

// A source reached through a link keeps the path it was given; nothing below
// is reached through a link.
TEST_F(MediaScannerTest, ASourceThroughALinkKeepsItsPath) {
    writeFile(card("DCIM/a.jpg"), "a");
    fs::create_directories(home_.path("elsewhere"));
    writeFile(home_.path("elsewhere/b.jpg"), "b");
    fs::create_symlink(home_.path("elsewhere"), card("DCIM/linked"));
    fs::create_symlink(card(), home_.path("mounted"));
    // The dots are removed from the text of the path, which gives mounted, and the link is not
    // resolved. If it were, sourcePath and the id made from it would change with the place the
    // link points to.
    const ScanSummary summary = scan({.sourcePath = home_.path("mounted/./DCIM/../")});
    ASSERT_EQ(summary.items.size(), 1u);
    EXPECT_EQ(summary.items[0].sourcePath, home_.path("mounted/DCIM/a.jpg"));
    EXPECT_EQ(summary.items[0].relativePath, "DCIM/a.jpg");
}

} // namespace
} // namespace orvel::library
