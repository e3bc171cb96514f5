// A camera card goes through the whole road: scan, hash everything, mark
// what the history knows, preview, back up; then again.
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "library/backup_planner.h"
#include "library/backup_runner.h"
#include "library/duplicate_finder.h"
#include "library/media_scanner.h"
#include "library/sync_store.h"
#include "platform/calendar.h"
#include "platform/process_runner.h"
#include "support/exif_images.h"
#include "support/file_times.h"
#include "support/temp_home.h"

namespace orvel::library {
namespace {

namespace fs = std::filesystem;

// Holds one card, one library and one history for a whole test. A test scans with scanned(),
// narrows with pending(), copies with backUp() and scans again, and the second scan sees what the
// first round left behind.
class LibraryEndToEndTest : public ::testing::Test {
protected:
    std::string card(const std::string& relative = "") const {
        return relative.empty() ? home_.path("CARD") : home_.path("CARD/" + relative);
    }
    std::string library() const { return home_.path("Pictures/Library"); }

    // Scan, hash all, copy the hashes in, mark: what the page does before it shows anything.
    std::vector<MediaItem> scanned(const std::string& folder) const {
        std::vector<MediaItem> items = MediaScanner::scanSync({.sourcePath = folder}, {}).items;
        // Asks for the hash of every file, not just of those sharing a size, so that unique files
        // carry one too when they are compared with the history. An item whose file could not be
        // read keeps no hash from here.
        const DuplicateReport report = DuplicateFinder::findSync(items, true, {});
        for (auto& item : items)
            if (auto found = report.hashes.find(item.id); found != report.hashes.end())
                item.contentHash = found->second;
        // Uses the same store, key and library as backUp(); with a different key the second look
        // would not be matched against the first run.
        return store_.markAlreadyBackedUp(std::move(items), key_, library());
    }

    static std::vector<MediaItem> pending(const std::vector<MediaItem>& items) {
        std::vector<MediaItem> out;
        for (const auto& item : items)
            if (!item.alreadyBackedUp) out.push_back(item);
        return out;
    }

    BackupResult backUp(std::vector<MediaItem> items) const {
        BackupOptions options;
        options.items = std::move(items);
        options.outputPath = library();
        options.sourceKey = key_;
        options.syncStore = store_;
        return BackupRunner::runSync(options, {});
    }

    test::TempHome home_;
    // Members are initialised in order of declaration, so home_ has to stay above the store and
    // the key, which both build paths from it.
    SyncStore store_{home_.path("state/sync-state.json")};
    std::string key_ = SyncStore::makeSourceKey(card(), "CARD");
};

TEST_F(LibraryEndToEndTest, ACardIsBackedUpOnceAndTheLibraryReadsTheSameByMonth) {
    test::writeExifImage(card("DCIM/100CANON/IMG_0001.JPG"), {"2019:07:14 18:03:22", "", ""});
    test::writeExifImage(card("DCIM/100CANON/IMG_0002.JPG"), {"2020:01:05 09:00:00", "", ""});
    // Same bytes, hence the same capture date and month, but another name and another folder of
    // the card.
    test::writeFile(card("DCIM/101CANON/IMG_0001 copy.JPG"), test::readFile(card("DCIM/100CANON/IMG_0001.JPG")));
    test::writeFile(card("DCIM/100CANON/MVI_0003.MOV"), std::string(50000, 'v'));
    // The content is filler without any date in it, so the modification time is what places the
    // movie in 2022/03-March.
    test::setModified(card("DCIM/100CANON/MVI_0003.MOV"), platform::fromLocal(2022, 3, 10, 12, 0, 0));
    // A sidecar is not a media item: four media files are written up to here, and the scan is
    // expected to find four.
    test::writeFile(card("DCIM/100CANON/IMG_0004.CR2.xmp"), "sidecar");
    // The HEIC file is optional, because it needs tools that may not be installed. If one is
    // missing or fails, the test goes on with four items and without the 2021 folder.
    bool haveHeic = false;
    if (::access("/usr/bin/heif-enc", X_OK) == 0 && ::access("/usr/bin/convert", X_OK) == 0) {
        const std::string jpeg = home_.path("heic-source.jpg");
        auto run = [](std::vector<std::string> argv) {
            platform::ProcessOptions options;
            options.argv = std::move(argv);
            return platform::runProcess(options).succeeded();
        };
        // The steps run in order and stop at the first failure. The date is written into the JPEG
        // before the conversion, and the file reaches the card only in the last step.
        haveHeic = run({"/usr/bin/convert", "-size", "64x64", "xc:green", jpeg}) &&
                   run({"/usr/bin/exiv2", "-M", "set Exif.Photo.DateTimeOriginal 2021:05:06 07:08:09", "-M",
                        "set Exif.Image.DateTime 2021:05:06 07:08:09", jpeg}) &&
                   run({"/usr/bin/heif-enc", "-q", "50", jpeg, "-o", card("DCIM/100CANON/IMG_0005.HEIC")});
    }

    const std::vector<MediaItem> first = scanned(card());
    ASSERT_EQ(first.size(), haveHeic ? 5u : 4u);
    EXPECT_EQ(DuplicateFinder::findSync(first, false, {}).groups.size(), 1u); // the copy of IMG_0001
    // The history is still empty, so nothing is marked, not even the second copy of IMG_0001.
    EXPECT_EQ(pending(first).size(), first.size());
    const MergePreview preview = BackupPlanner::preview(library(), first);
    std::vector<std::string> folders;
    for (const auto& folder : preview.folders) folders.push_back(folder.relativeDir);
    std::vector<std::string> expected = {"2019/07-July", "2020/01-January", "2022/03-March"};
    // Inserted after 2019 and 2020, which keeps the list in the order of the months.
    if (haveHeic) expected.insert(expected.begin() + 2, "2021/05-May");
    EXPECT_EQ(folders, expected);
    // The library does not exist yet, so every folder in the preview counts as new.
    EXPECT_EQ(preview.newFolderCount(), static_cast<int64_t>(expected.size()));

    const BackupResult result = backUp(pending(first));
    // Duplicates on the card are copied as well: both files with the content of IMG_0001 arrive,
    // each under its own name.
    EXPECT_EQ(result.copied, static_cast<int64_t>(first.size()));
    EXPECT_EQ(result.folders, expected);
    EXPECT_FALSE(result.error);
    EXPECT_TRUE(fs::exists(library() + "/2019/07-July/IMG_0001 copy.JPG"));

    // The next look at the card finds everything in place: nothing is left to copy.
    const std::vector<MediaItem> second = scanned(card());
    EXPECT_TRUE(pending(second).empty());
    // Passes all items instead of the pending ones, so the runner itself has to skip what is
    // marked; an empty list would prove nothing.
    const BackupResult again = backUp(second);
    EXPECT_EQ(again.copied, 0);
    EXPECT_EQ(again.skipped, static_cast<int64_t>(second.size()));

    const ScanSummary inLibrary = MediaScanner::scanSync({.sourcePath = library()}, {});
    // Grouping the library by month gives the same result as grouping the card, so the copies
    // still yield the same dates, including the movie, which has only its modification time to go
    // by.
    EXPECT_EQ(inLibrary.byYear(), MediaGrouping::byYearMonth(first));
}

} // namespace
} // namespace orvel::library
