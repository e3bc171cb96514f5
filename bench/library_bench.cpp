// The photo library engine on a generated camera card (bench/library.sh).
//   library_bench generate CARD              writes the card
//   library_bench scan CARD [ITEMS.json]     media scan; saves the items when asked
//   library_bench hash ITEMS.json            identical-file report with every item hashed
//   library_bench run ITEMS.json LIBRARY     backup run into the library
// Each prints one line of counts, so a wrong result shows beside the time.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include "library/backup_runner.h"
#include "library/duplicate_finder.h"
#include "library/media_scanner.h"

namespace fs = std::filesystem;
using namespace orvel::library;

namespace {

// The temporary stream is closed at the end of the statement, so the file is complete on return
// and generate can open it again at once. The folder must exist already; an older file of that
// name is overwritten.
void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A xorshift generator: the same size and seed give the same bytes on each run, so cards are
// repeatable and equal seeds make equal content. The + 1 matters for seed 0, since a state of zero
// would stay zero and fill the file with zeros.
std::string noise(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (auto& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        byte = static_cast<char>(state);
    }
    return bytes;
}

// 10,000 files: 4,000 JPEGs of about 100 KB with Exif dates, 200 videos of
// 5 MB, 5,800 other small files, in camera-like folders; a few identical copies.
int generate(const std::string& card) {
    // A scratch file for Exiv2 to write an empty JPEG to. It is read into `blank` and removed, so
    // that it does not end up among the card's photos.
    const std::string base = card + "/.base.jpg";
    fs::create_directories(card);
    {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::create(Exiv2::ImageType::jpeg, base);
#pragma GCC diagnostic pop
        image->writeMetadata();
    }
    std::ifstream in(base, std::ios::binary);
    const std::string blank((std::istreambuf_iterator<char>(in)), {});
    fs::remove(base);
    for (int i = 0; i < 4000; ++i) {
        // 500 photos to a folder: 0 to 499 go to 100CANON, 500 starts 101CANON and 3999 falls in
        // 107CANON.
        const std::string folder = card + "/DCIM/" + std::to_string(100 + i / 500) + "CANON";
        fs::create_directories(folder);
        const std::string path = folder + "/IMG_" + std::to_string(10000 + i) + ".JPG";
        // Image data past the headers, then the end marker: a 100 KB photo.
        std::string bytes = blank.substr(0, blank.size() - 2) + noise(100 * 1024, i % 3990) + "\xFF\xD9";
        writeBytes(path, bytes);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        // Opened again from disk so that Exiv2 adds the Exif block to the finished file, which
        // makes it slightly larger than what was written above.
        Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(path);
#pragma GCC diagnostic pop
        Exiv2::ExifData exif;
        char date[32];
        // Years run from 2015 to 2024, and days stop at 28 so that the date exists in every month.
        // For i = 3999 this gives 2024:04:24 12:39:00.
        std::snprintf(date, sizeof date, "20%02d:%02d:%02d 12:%02d:00", 15 + i % 10, 1 + i % 12, 1 + i % 28, i % 60);
        exif["Exif.Photo.DateTimeOriginal"] = std::string(date);
        exif["Exif.Image.Model"] = std::string("Bench Camera");
        image->setExifData(exif);
        image->writeMetadata();
    }
    for (int i = 0; i < 200; ++i) {
        const std::string folder = card + "/MP_ROOT/100ANV01";
        fs::create_directories(folder);
        // The seed repeats after 195 files, so the last five videos are byte for byte copies of
        // the first five. These are groups the hash mode can find.
        writeBytes(folder + "/MOV_" + std::to_string(1000 + i) + ".MP4", noise(5 << 20, 5000 + i % 195));
    }
    for (int i = 0; i < 5800; ++i) {
        const std::string folder = card + "/MISC/" + std::to_string(i / 200);
        fs::create_directories(folder);
        // Sizes run from 200 to 999 bytes, and each file has its own seed, above those of the
        // photos and videos, so none of these copies another file.
        writeBytes(folder + "/info" + std::to_string(i) + ".xml", noise(200 + i % 800, 9000 + i));
    }
    std::printf("generated %s\n", card.c_str());
    return 0;
}

// Reads back what scan saved. Elements that MediaItem::fromJson turns down are left out silently,
// so the list can be shorter than the file; a missing or malformed file makes the parser throw.
std::vector<MediaItem> loadItems(const std::string& path) {
    std::ifstream in(path);
    const nlohmann::json json = nlohmann::json::parse(in);
    std::vector<MediaItem> items;
    for (const auto& element : json)
        if (auto item = MediaItem::fromJson(element)) items.push_back(std::move(*item));
    return items;
}

} // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "generate" && argc == 3) return generate(argv[2]);
    if (mode == "scan" && (argc == 3 || argc == 4)) {
        const ScanSummary summary = MediaScanner::scanSync({.sourcePath = argv[2]}, {});
        std::printf("%zu items, %lld files examined, %zu years\n", summary.items.size(),
                    static_cast<long long>(summary.scannedFiles), summary.years().size());
        if (argc == 4) {
            // The items are saved through toJson, the counterpart of the fromJson in loadItems.
            // The hash and run modes start from this file, so their times leave out the scan.
            nlohmann::json json = nlohmann::json::array();
            for (const auto& item : summary.items) json.push_back(item.toJson());
            std::ofstream(argv[3]) << json.dump();
        }
        return 0;
    }
    if (mode == "hash" && argc == 3) {
        const DuplicateReport report = DuplicateFinder::findSync(loadItems(argv[2]), true, {});
        std::printf("%d hashed, %zu groups, %lld bytes wasted\n", report.hashedFiles, report.groups.size(),
                    static_cast<long long>(report.wastedBytes()));
        return 0;
    }
    if (mode == "run" && argc == 4) {
        BackupOptions options;
        options.items = loadItems(argv[2]);
        options.outputPath = argv[3];
        const BackupResult result = BackupRunner::runSync(options, {});
        std::printf("%lld copied, %lld skipped, %lld failed, %lld bytes\n", static_cast<long long>(result.copied),
                    static_cast<long long>(result.skipped), static_cast<long long>(result.failed),
                    static_cast<long long>(result.bytesCopied));
        // Skipped items do not count against the run; a single failed one gives status 1, which a
        // calling script can test.
        return result.failed == 0 ? 0 : 1;
    }
    std::fprintf(stderr, "usage: %s generate CARD | scan CARD [ITEMS] | hash ITEMS | run ITEMS LIBRARY\n", argv[0]);
    return 2;
}
