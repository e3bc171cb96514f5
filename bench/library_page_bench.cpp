// The Library page's costs, each a sub-command timed from outside by
// bench/library_page.sh:
//   library_page_bench jpegs DIR N        writes N 12-megapixel JPEGs (20 distinct pictures, copied)
//   library_page_bench thumbs DIR BUCKET  thumbnails of every *.jpg in DIR through the image helpers at
//                                         that bucket, as the grid asks for them; prints how many loaded
//   library_page_bench cache N            N pictures of the largest bucket put in the thumbnail cache;
//                                         prints what it kept and the process's peak memory
//   library_page_bench sync DIR N         a sync history of N records and a library in DIR, the first
//                                         5,000 records naming copies that are there
//   library_page_bench preview DIR ITEMS  the copy preview's work over ITEMS scanned items and that
//                                         history (the sync marks, then the folder preview); prints
//                                         wall and CPU time
// The image helpers are this executable started with the decode sub-command.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QColor>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>

#include "app/pages/library/library_engine.h"
#include "app/pages/library/thumbnail_service.h"
#include "library/sync_store.h"
#include "platform/fs_ops.h"
#include "platform/imaging/image_helper.h"

using namespace orvel;
namespace fs = std::filesystem;

namespace {

double cpuMillis() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A camera-sized picture with smooth shapes and sensor-like noise, so it
// compresses about as a photo does.
QImage picture(int seed) {
    QImage image(4000, 3000, QImage::Format_RGB888);
    std::mt19937 random{uint32_t(seed)};
    std::uniform_int_distribution<int> noise(-12, 12);
    for (int y = 0; y < image.height(); ++y) {
        uchar* line = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x) {
            const int wave = ((x / (40 + seed)) ^ (y / (30 + seed))) & 0x3f;
            line[3 * x] = uchar(std::clamp(x * 255 / 4000 + wave + noise(random), 0, 255));
            line[3 * x + 1] = uchar(std::clamp(y * 255 / 3000 + noise(random), 0, 255));
            line[3 * x + 2] = uchar(std::clamp(128 + seed * 5 - wave + noise(random), 0, 255));
        }
    }
    return image;
}

int makeJpegs(const fs::path& dir, int count) {
    fs::create_directories(dir);
    constexpr int kDistinct = 20;
    for (int i = 0; i < std::min(count, kDistinct); ++i) {
        const fs::path file = dir / ("IMG_" + std::to_string(1000 + i) + ".jpg");
        if (!picture(i).save(QString::fromStdString(file.string()), "JPEG", 90)) return 1;
    }
    for (int i = kDistinct; i < count; ++i)
        fs::copy_file(dir / ("IMG_" + std::to_string(1000 + i % kDistinct) + ".jpg"),
                      dir / ("IMG_" + std::to_string(1000 + i) + ".jpg"), fs::copy_options::overwrite_existing);
    return 0;
}

int thumbnails(const fs::path& dir, int bucket) {
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".jpg") files.push_back(entry.path().string());
    std::sort(files.begin(), files.end());
    std::atomic<int> finished{0};
    app::ThumbnailService service([&finished](const std::string& path, int maxPixel) {
        QImage image = app::ThumbnailService::loadThroughHelpers(path, maxPixel);
        ++finished;
        return image;
    });
    // The grid asks for the tiles in view first; here every tile is asked for at once.
    for (const auto& file : files) service.request(bucket, file);
    while (finished < int(files.size()) || service.cachedCount() < finished)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QCoreApplication::processEvents();
    std::printf("%lld of %zu thumbnails at the %d bucket\n", static_cast<long long>(service.cachedCount()),
                files.size(), bucket);
    return service.cachedCount() == int64_t(files.size()) ? 0 : 1;
}

int fillCache(int count) {
    app::ThumbnailService service([](const std::string&, int) { return QImage(); });
    for (int i = 0; i < count; ++i) {
        // A 4:3 picture of the 288 bucket, as the helpers hand it over.
        QImage image(576, 432, QImage::Format_RGBA8888);
        image.fill(QColor::fromRgb(uint(i) * 2654435761u));
        service.store(app::ThumbnailService::key(288, "/home/u/Pictures/" + std::to_string(i) + ".jpg"),
                      std::move(image));
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%d stored, %lld kept, %.0f MB of pixels (limit %.0f MB), peak memory %.0f MB\n", count,
                static_cast<long long>(service.cachedCount()), double(service.cachedBytes()) / 1e6,
                double(app::ThumbnailService::kByteLimit) / 1e6, double(usage.ru_maxrss) / 1024);
    return 0;
}

std::string hashOf(int i) {
    char text[65];
    std::snprintf(text, sizeof text, "%064x", i);
    return text;
}

constexpr int kCopiesThere = 5000;
const std::string kSource = "/home/u/Camera";

int makeSync(const fs::path& dir, int records) {
    const fs::path library = dir / "library";
    fs::create_directories(library / "2024");
    library::SyncState state;
    state.sourceKey = library::SyncStore::makeSourceKey(kSource, "Camera");
    state.outputPath = library.string();
    for (int i = 0; i < records; ++i) {
        library::SyncedFileRecord record;
        record.hash = hashOf(i);
        record.relativePath = "DCIM/IMG_" + std::to_string(i) + ".JPG";
        record.sizeBytes = 1;
        record.backedUpAt = "2024-05-01T10:00:00.000Z";
        record.outputPath = library.string();
        record.destRelative = "2024/IMG_" + std::to_string(i) + ".JPG";
        if (i < kCopiesThere) {
            std::ofstream(library / *record.destRelative) << 'x';
            // As a run records it: the copy's time, so a mark needs no read.
            record.destModified =
                platform::nanosecondsOf(platform::lstatPath((library / *record.destRelative).string())->st_mtim);
        }
        state.files.emplace(record.hash, record);
    }
    library::SyncStore(dir / "sync-state.json").save(state);
    return 0;
}

int preview(const fs::path& dir, int count) {
    ::setenv("ORVEL_SYNC_FILE", (dir / "sync-state.json").c_str(), 1);
    std::vector<library::MediaItem> items;
    for (int i = 0; i < count; ++i) {
        const int month = i % 24;
        // Every other item was copied before; half of those copies are there.
        items.push_back(library::MediaItem::make(kSource + "/DCIM/IMG_" + std::to_string(i) + ".JPG",
                                                 "DCIM/IMG_" + std::to_string(i) + ".JPG", library::MediaKind::image, 1,
                                                 {}, 2023 + month / 12, 1 + month % 12, false, false,
                                                 hashOf(i % 2 ? i : 1'000'000 + i)));
    }
    auto engine = app::LibraryEngine::standard();
    const std::string library = (dir / "library").string();
    const auto wall = std::chrono::steady_clock::now();
    const double cpu = cpuMillis();
    auto marked =
        engine->markAlreadyBackedUp(std::move(items), library::SyncStore::makeSourceKey(kSource, "Camera"), library);
    std::erase_if(marked, [](const library::MediaItem& item) { return item.alreadyBackedUp; });
    const auto shown = engine->preview(library, marked, {});
    std::printf("preview of %d items: %.1f ms wall, %.1f ms CPU; %zu to copy into %zu folders\n", count,
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall).count(),
                cpuMillis() - cpu, marked.size(), shown.folders.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (auto status = platform::imaging::runImageHelperIfAsked(argc, argv)) return *status;
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s jpegs|thumbs|cache|sync|preview ARGS\n", argv[0]);
        return 2;
    }
    QGuiApplication app(argc, argv);
    const std::string mode = argv[1];
    if (mode == "jpegs" && argc == 4) return makeJpegs(argv[2], std::atoi(argv[3]));
    if (mode == "thumbs" && argc == 4) return thumbnails(argv[2], std::atoi(argv[3]));
    if (mode == "cache") return fillCache(std::atoi(argv[2]));
    if (mode == "sync" && argc == 4) return makeSync(argv[2], std::atoi(argv[3]));
    if (mode == "preview" && argc == 4) return preview(argv[2], std::atoi(argv[3]));
    return 2;
}
