// The duplicate finder on generated folders, for bench/duplicates.sh:
//   duplicates_bench make-exact ROOT      50,000 files of random bytes, 10 % of them copies
//   duplicates_bench make-heads ROOT      200 files of 20 MiB, one size, the same first 64 KiB
//   duplicates_bench make-mix ROOT        about 51,900 entries: small files of few sizes, large ones, hard links
//   duplicates_bench make-similar ROOT    2,000 distinct pictures and 300 planted near-copies
//   duplicates_bench similar ROOT         prints the similar groups found
// Groups are printed one path a line, a blank line after each group. The
// executable also serves as the image helper (`duplicates_bench decode`).
// The identical-file scan is duplicates_exact_bench, which links no decoder.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "duplicates/duplicate_scanner.h"
#include "platform/imaging/image_helper.h"
#include "support_images/test_images.h"

namespace fs = std::filesystem;
using namespace orvel;

namespace {

void write(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

void fillRandom(std::mt19937_64& random, char* bytes, size_t size) {
    for (size_t at = 0; at + 8 <= size; at += 8) {
        const uint64_t word = random();
        std::memcpy(bytes + at, &word, 8);
    }
}

// Files of 1 to 64 KiB in 100 folders; every tenth file is a copy of an earlier one.
int makeExact(const fs::path& root) {
    std::mt19937_64 random(7);
    std::vector<fs::path> originals;
    for (int i = 0; i < 50'000; ++i) {
        const fs::path path = root / ("d" + std::to_string(i % 100)) / ("file" + std::to_string(i) + ".bin");
        if (i % 10 == 9) {
            fs::create_directories(path.parent_path());
            fs::copy_file(originals[random() % originals.size()], path);
            continue;
        }
        std::string bytes(1024 + random() % (63 * 1024), '\0');
        fillRandom(random, bytes.data(), bytes.size());
        write(path, bytes);
        originals.push_back(path);
    }
    return 0;
}

// Camera videos, disk images, padded archives: 200 files of 20 MiB whose
// first 64 KiB are the same. Every tenth is a copy of an earlier one, and
// every tenth but one an earlier one with its last 8 bytes changed.
int makeHeads(const fs::path& root) {
    std::mt19937_64 random(11);
    constexpr size_t kSize = 20 << 20, kHead = 64 << 10;
    std::string bytes(kSize, '\0');
    fillRandom(random, bytes.data(), kHead);
    std::vector<fs::path> originals;
    for (int i = 0; i < 200; ++i) {
        const fs::path path = root / ("cam" + std::to_string(i % 4)) / ("clip" + std::to_string(i) + ".mov");
        if (i % 10 == 9) {
            fs::create_directories(path.parent_path());
            fs::copy_file(originals[random() % originals.size()], path);
            continue;
        }
        if (i % 10 == 8) {
            std::ifstream(originals[random() % originals.size()], std::ios::binary).read(bytes.data(), kSize);
            const uint64_t word = random();
            std::memcpy(bytes.data() + kSize - 8, &word, 8);
        } else {
            fillRandom(random, bytes.data() + kHead, kSize - kHead);
        }
        write(path, bytes);
        originals.push_back(path);
    }
    return 0;
}

// A home-like mix: 49,800 small files of 24 sizes (1 to 24 KiB) in 840
// folders, a third of those of 8 KiB and more sharing their first 4 KiB as
// one document format's files do; 200 large files of 1 to 8 MiB; every tenth
// file a copy of an earlier one; and 1,000 files each with a second name
// (a hard link) in another folder.
int makeMix(const fs::path& root) {
    std::mt19937_64 random(13);
    std::string header(4096, '\0');
    fillRandom(random, header.data(), header.size());
    std::vector<fs::path> small, large;
    std::string bytes;
    const auto fresh = [&](size_t size, bool formatted) {
        bytes.resize(size);
        fillRandom(random, bytes.data(), size);
        if (formatted) std::memcpy(bytes.data(), header.data(), header.size());
    };
    for (int i = 0; i < 50'000; ++i) {
        const bool isLarge = i % 250 == 0;
        const fs::path path = root / ("g" + std::to_string(i % 40)) / ("d" + std::to_string(i % 800)) /
                              ("item" + std::to_string(i) + (isLarge ? ".dmg" : ".doc"));
        auto& originals = isLarge ? large : small;
        if (i % 10 == 9 && !originals.empty()) {
            fs::create_directories(path.parent_path());
            fs::copy_file(originals[random() % originals.size()], path);
            continue;
        }
        if (isLarge) {
            fresh((1 << 20) + random() % (7 << 20), false);
        } else {
            const size_t size = 1024 * (1 + random() % 24);
            fresh(size, size >= 8192 && random() % 3 == 0);
        }
        write(path, bytes);
        originals.push_back(path);
    }
    for (int i = 0; i < 1000; ++i) {
        fresh(1024 * (1 + random() % 24), false);
        const fs::path path = root / "linked" / ("kept" + std::to_string(i) + ".doc");
        write(path, bytes);
        fs::create_directories(root / "links");
        fs::create_hard_link(path, root / "links" / ("kept" + std::to_string(i) + ".doc"));
    }
    return 0;
}

// A picture of soft blobs and stripes that only its seed decides.
cv::Mat picture(uint32_t seed, int width, int height) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    cv::Mat out(height, width, CV_8UC3);
    double fx[4], fy[4], phase[4], weight[4];
    for (int k = 0; k < 4; ++k) {
        fx[k] = 1 + 6 * unit(random);
        fy[k] = 1 + 6 * unit(random);
        phase[k] = 6.283 * unit(random);
        weight[k] = unit(random);
    }
    const cv::Vec3d tint(unit(random), unit(random), unit(random));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 0;
            for (int k = 0; k < 4; ++k)
                v += weight[k] * std::sin(fx[k] * x * 6.283 / width + phase[k]) * std::cos(fy[k] * y * 6.283 / height);
            const double g = 128 + 60 * v;
            out.at<cv::Vec3b>(y, x) = cv::Vec3b(cv::saturate_cast<uint8_t>(g * (0.6 + 0.4 * tint[0])),
                                                cv::saturate_cast<uint8_t>(g * (0.6 + 0.4 * tint[1])),
                                                cv::saturate_cast<uint8_t>(g * (0.6 + 0.4 * tint[2])));
        }
    return out;
}

std::string jpeg(const cv::Mat& image, int quality) {
    std::vector<uint8_t> bytes;
    cv::imencode(".jpg", image, bytes, {cv::IMWRITE_JPEG_QUALITY, quality});
    return {bytes.begin(), bytes.end()};
}

// 2,000 pictures; the first 300 each get one near-copy in "planted/": resized,
// re-encoded, a few percent brighter, or stored turned with Orientation 6.
int makeSimilar(const fs::path& root) {
    for (uint32_t i = 0; i < 2000; ++i) {
        const cv::Mat image = picture(i + 1, 640, 480);
        const std::string name = "pic" + std::to_string(i) + ".jpg";
        write(root / "originals" / ("f" + std::to_string(i % 20)) / name, jpeg(image, 90));
        if (i >= 300) continue;
        cv::Mat variant;
        std::string bytes;
        switch (i % 4) {
        case 0:
            cv::resize(image, variant, cv::Size(448, 336), 0, 0, cv::INTER_AREA);
            bytes = jpeg(variant, 90);
            break;
        case 1: bytes = jpeg(image, 55); break;
        case 2:
            image.convertTo(variant, -1, 1.04, 4);
            bytes = jpeg(variant, 90);
            break;
        case 3:
            // Stored turned back a quarter, tagged to be shown upright.
            cv::rotate(image, variant, cv::ROTATE_90_COUNTERCLOCKWISE);
            bytes = test::images::withExif(jpeg(variant, 90), {}, 6);
            break;
        }
        write(root / "planted" / name, bytes);
    }
    return 0;
}

int similar(const fs::path& root) {
    const duplicates::ScanOptions options({fs::absolute(root).string()}, 6, true, 1, {});
    const auto report = duplicates::DuplicateScanner::scanSync(options, platform::CancelFlag());
    for (const auto& group : report.similarGroups) {
        for (const auto& file : group.files) std::printf("%s\n", file.path.c_str());
        std::printf("\n");
    }
    std::fprintf(stderr, "%lld files, %zu similar groups, %zu skipped\n", static_cast<long long>(report.filesScanned),
                 report.similarGroups.size(), report.skipped.size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (auto status = platform::imaging::runImageHelperIfAsked(argc, argv)) return *status;
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s make-exact|make-heads|make-mix|make-similar|similar ROOT\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const fs::path root = argv[2];
    if (mode == "make-exact") return makeExact(root);
    if (mode == "make-heads") return makeHeads(root);
    if (mode == "make-mix") return makeMix(root);
    if (mode == "make-similar") return makeSimilar(root);
    if (mode == "similar") return similar(root);
    return 2;
}
