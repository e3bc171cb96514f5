// The faces engine by hand (bench/faces.sh):
//   faces_bench write N FILE     a synthetic database of N faces written, then read back
//   faces_bench detect FILE...   load, detect, align, describe and thumbnail every
//                                picture through the image helpers, on every core
//   faces_bench pictures FILE... per picture, the faces dlib finds at the picture's
//                                own size and doubled, with their scores and sizes,
//                                the detection's wall and CPU time, and the faces
//                                kept before (doubled only up to 400 pixels, minimum
//                                score 0.5) and now (the detector's rule and the
//                                default minimum)
// Each prints its wall time beside the process's CPU time.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "faces/dlib_engine.h"
#include "faces/face_engine.h"
#include "faces/face_math.h"
#include "faces/face_store.h"
#include "platform/imaging/image_helper.h"
#include "platform/store_io.h"

using namespace orvel::faces;
using Clock = std::chrono::steady_clock;

namespace {

// User plus system time in seconds. RUSAGE_SELF covers every thread of the process, while
// RUSAGE_THREAD covers just the calling one, so the two kinds of figure can't be compared when
// work is spread over threads.
double cpuSeconds(int who = RUSAGE_SELF) {
    rusage usage{};
    ::getrusage(who, &usage);
    // The whole seconds are added first and the microseconds scaled after: 1 s + 2 s and 300,000 +
    // 400,000 µs give 3.7.
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs the work once on the calling thread. The CPU figure is the whole process's, so four threads
// busy for 2 s show about 2 s wall and 8 s CPU. Work that starts threads must join them before it
// returns, or their time is cut off.
template <class F>
void timed(const char* what, F&& work) {
    const auto start = Clock::now();
    const double cpu = cpuSeconds();
    work();
    std::printf("%s: %.3f s wall, %.3f s CPU\n", what, std::chrono::duration<double>(Clock::now() - start).count(),
                cpuSeconds() - cpu);
}

FaceDatabase synthetic(int count) {
    // The fixed seed gives the same vectors on each run, so timings of one build stay comparable.
    std::mt19937 random(1);
    std::normal_distribution<double> normal(0, 0.1);
    FaceDatabase db = FaceDatabase::empty();
    // A thumbnail of the size the indexer makes (96 pixels, quality 0.7).
    const std::string thumb = "data:image/jpeg;base64," + std::string(3200, 'A');
    for (int i = 0; i < count; ++i) {
        FaceRecord face;
        face.id = newFaceId("face");
        // Two faces share a picture: faces 0 and 1 are in IMG_0, faces 2 and 3 in IMG_1.
        face.filePath = "/home/ada/Pictures/2024/IMG_" + std::to_string(i / 2) + ".jpg";
        face.fileKey = FaceStore::fileKey(face.filePath);
        face.source = FaceSourceName::appleVision;
        face.box = {0.3, 0.2, 0.1, 0.15};
        face.score = 0.9;
        std::vector<double> vector(129);
        for (double& v : vector) v = normal(random);
        face.setEmbedding(vector);
        face.thumb = thumb;
        face.detectedAt = isoNow();
        face.engine = "orvel-dlib-resnet128-r1";
        face.grouped = true;
        db.faces.push_back(std::move(face));
        // One index entry per picture, made at its first face. The path comes from the stored
        // record because `face` has just been moved from.
        if (i % 2 == 0)
            db.files[FaceStore::fileKey(db.faces.back().filePath)] = FileIndexEntry{
                db.faces.back().filePath, 1.7e12, 4e6, 1, "orvel-dlib-resnet128-r1", 2, "orvel-dlib-resnet128-r1"};
    }
    return db;
}

} // namespace

int main(int argc, char** argv) {
    // Must stay ahead of the argument parsing: a process started as an image helper gets its exit
    // code here and must not run a bench mode.
    if (auto code = orvel::platform::imaging::runImageHelperIfAsked(argc, argv)) return *code;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 4) {
        // Built outside the timed steps, so making the vectors and ids counts in none of them.
        const FaceDatabase db = synthetic(std::stoi(argv[2]));
        timed("write", [&] { orvel::platform::writeFileAtomically(argv[3], FaceFile::encode(db)); });
        // The part of the write that is ours; the rest is the file system's (write, fsync, rename).
        timed("  of which encoding", [&] {
            if (FaceFile::encode(db).empty()) std::abort();
        });
        timed("read", [&] {
            // Compares the number of faces, not their contents. A mismatch aborts before the
            // read's time is printed.
            if (FaceStore::read(argv[3]).faces.size() != db.faces.size()) std::abort();
        });
        return 0;
    }
    if (mode == "detect" && argc > 2) {
        const std::vector<std::string> files(argv + 2, argv + argc);
        // One detector and one engine serve all the threads, and making them is left out of the
        // time.
        const auto detector = makeFaceDetector();
        const auto engine = makeEmbeddingEngine();
        // Checked before any thread starts, so an engine that can't work ends the run with 1
        // instead of a meaningless time.
        if (auto problem = engine->problem()) {
            std::fprintf(stderr, "%s\n", problem->c_str());
            return 1;
        }
        std::atomic<size_t> next{0};
        std::atomic<int> faces{0};
        timed("detect, align, describe, thumbnail", [&] {
            std::vector<std::thread> threads;
            for (unsigned t = 0; t < std::thread::hardware_concurrency(); ++t)
                threads.emplace_back([&] {
                    // The shared counter hands each index to one thread, so slow pictures don't
                    // hold up the others. With 3 files, a thread that draws 3 or more stops.
                    for (size_t i; (i = next++) < files.size();) {
                        auto loaded = FaceImageIO::load(files[i], 1600);
                        // An unreadable picture is skipped without a message but still counts in
                        // the total printed at the end.
                        if (!loaded) continue;
                        for (const DetectedFace& face : detector->detect(loaded->image)) {
                            ++faces;
                            // The description and the thumbnail each take their own crop of the
                            // same box. A crop that fails skips just its own step, and the face
                            // stays counted. The results are dropped; the time is what matters.
                            if (auto crop = FaceImageIO::crop(loaded->image, face.box, 0.15)) engine->embedding(*crop);
                            if (auto crop = FaceImageIO::crop(loaded->image, face.box, 0.25))
                                FaceImageIO::jpegDataURL(*crop, 96, 0.7);
                        }
                    }
                });
            // Joined inside the timed work, so the wall time runs until the last picture is done.
            for (auto& thread : threads) thread.join();
        });
        std::printf("%zu pictures, %d faces\n", files.size(), faces.load());
        return 0;
    }
    if (mode == "pictures" && argc > 2) {
        const FaceThresholds now;
        struct Pass {
            std::vector<DetectedFace> faces;
            double wall = 0, cpu = 0;
        };
        // Takes the CPU time of this thread alone, unlike `timed`.
        auto pass = [](const FaceImage& image, bool enlarged) {
            Pass out;
            const auto start = Clock::now();
            const double cpu = cpuSeconds(RUSAGE_THREAD);
            out.faces = dlibengine::detectFaces(image, enlarged);
            out.wall = std::chrono::duration<double>(Clock::now() - start).count();
            out.cpu = cpuSeconds(RUSAGE_THREAD) - cpu;
            return out;
        };
        // Counts the faces that pass the quality check under the given minimum score and size; the
        // other thresholds are the same for both rules. Boxes are fractions of the picture, so a
        // width of 0.1 in a picture 1600 wide is checked as 160 pixels.
        auto kept = [](const FaceImage& image, const Pass& p, double minimum, double minPx) {
            int n = 0;
            for (const DetectedFace& f : p.faces)
                n += !FaceMath::isLowQuality(f.score, f.box.width * image.width, f.box.height * image.height,
                                             FaceThresholds{0.75, 0.6, minimum, minPx, 2, 0.5});
            return n;
        };
        // The detector's set-up on this thread is not part of any picture's time.
        dlibengine::detectFaces(FaceImage{64, 64, std::vector<uint8_t>(64 * 64 * 3, 128), "", {}, {}}, false);
        for (int i = 2; i < argc; ++i) {
            auto loaded = FaceImageIO::load(argv[i], 1600);
            if (!loaded) {
                std::printf("%s: unreadable\n", argv[i]);
                continue;
            }
            const FaceImage& image = loaded->image;
            std::printf("%s (%d x %d)\n", argv[i], image.width, image.height);
            // Both passes always run, whichever the rules would choose, so the old and new rules
            // below are compared without detecting again.
            const Pass own = pass(image, false), doubled = pass(image, true);
            for (const auto& [what, p] : {std::pair{"own size", &own}, std::pair{"doubled", &doubled}}) {
                std::printf("  %-8s %.3f s wall, %.3f s CPU, %zu found:", what, p->wall, p->cpu, p->faces.size());
                for (const DetectedFace& f : p->faces)
                    std::printf(" [%.0f,%.0f %.0fpx %.3f]", f.box.x * image.width, f.box.y * image.height,
                                f.box.width * image.width, f.score);
                std::printf("\n");
            }
            // The longer side decides: 400 x 300 takes the doubled pass, 401 x 300 the own-size
            // one.
            const Pass& before = std::max(image.width, image.height) <= 400 ? doubled : own;
            // Can be the same pass as `before`; the times are then equal and just the thresholds
            // can change the number kept.
            const Pass& after = dlibengine::enlarges(image.width, image.height) ? doubled : own;
            std::printf(
                "  kept before: %d of %zu (%.3f s wall, %.3f s CPU); now: %d of %zu (%.3f s wall, %.3f s CPU)\n",
                kept(image, before, 0.5, 48), before.faces.size(), before.wall, before.cpu,
                kept(image, after, now.minDetectionScore, now.minFacePx), after.faces.size(), after.wall, after.cpu);
        }
        return 0;
    }
    // Also reached when a known mode has the wrong number of arguments.
    std::fprintf(stderr, "usage: faces_bench write N FILE | detect FILE... | pictures FILE...\n");
    return 2;
}
