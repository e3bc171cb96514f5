// The faces engine by hand (bench/faces.sh):
//   faces_bench write N FILE     a synthetic database of N faces written, then read back
//   faces_bench detect FILE...   load, detect, align, describe and thumbnail every
//                                picture through the image helpers, on every core
// Each prints its wall time beside the process's CPU time.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "faces/face_engine.h"
#include "faces/face_store.h"
#include "platform/imaging/image_helper.h"
#include "platform/store_io.h"

using namespace orvel::faces;
using Clock = std::chrono::steady_clock;

namespace {

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

template <class F>
void timed(const char* what, F&& work) {
    const auto start = Clock::now();
    const double cpu = cpuSeconds();
    work();
    std::printf("%s: %.3f s wall, %.3f s CPU\n", what, std::chrono::duration<double>(Clock::now() - start).count(),
                cpuSeconds() - cpu);
}

FaceDatabase synthetic(int count) {
    std::mt19937 random(1);
    std::normal_distribution<double> normal(0, 0.1);
    FaceDatabase db = FaceDatabase::empty();
    // A thumbnail of the size the indexer makes (96 pixels, quality 0.7).
    const std::string thumb = "data:image/jpeg;base64," + std::string(3200, 'A');
    for (int i = 0; i < count; ++i) {
        FaceRecord face;
        face.id = newFaceId("face");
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
        if (i % 2 == 0)
            db.files[FaceStore::fileKey(db.faces.back().filePath)] = FileIndexEntry{
                db.faces.back().filePath, 1.7e12, 4e6, 1, "orvel-dlib-resnet128-r1", 2, "orvel-dlib-resnet128-r1"};
    }
    return db;
}

} // namespace

int main(int argc, char** argv) {
    if (auto code = orvel::platform::imaging::runImageHelperIfAsked(argc, argv)) return *code;
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "write" && argc == 4) {
        const FaceDatabase db = synthetic(std::stoi(argv[2]));
        timed("write", [&] { orvel::platform::writeFileAtomically(argv[3], FaceFile::encode(db)); });
        // The part of the write that is ours; the rest is the file system's (write, fsync, rename).
        timed("  of which encoding", [&] {
            if (FaceFile::encode(db).empty()) std::abort();
        });
        timed("read", [&] {
            if (FaceStore::read(argv[3]).faces.size() != db.faces.size()) std::abort();
        });
        return 0;
    }
    if (mode == "detect" && argc > 2) {
        const std::vector<std::string> files(argv + 2, argv + argc);
        const auto detector = makeFaceDetector();
        const auto engine = makeEmbeddingEngine();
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
                    for (size_t i; (i = next++) < files.size();) {
                        auto loaded = FaceImageIO::load(files[i], 1600);
                        if (!loaded) continue;
                        for (const DetectedFace& face : detector->detect(loaded->image)) {
                            ++faces;
                            if (auto crop = FaceImageIO::crop(loaded->image, face.box, 0.15)) engine->embedding(*crop);
                            if (auto crop = FaceImageIO::crop(loaded->image, face.box, 0.25))
                                FaceImageIO::jpegDataURL(*crop, 96, 0.7);
                        }
                    }
                });
            for (auto& thread : threads) thread.join();
        });
        std::printf("%zu pictures, %d faces\n", files.size(), faces.load());
        return 0;
    }
    std::fprintf(stderr, "usage: faces_bench write N FILE | detect FILE...\n");
    return 2;
}
