// The duplicate finder on generated folders, for bench/duplicates.sh:
//   duplicates_bench make-exact ROOT      50,000 files of random bytes, 10 % of them copies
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
        for (size_t at = 0; at + 8 <= bytes.size(); at += 8) {
            const uint64_t word = random();
            std::memcpy(&bytes[at], &word, 8);
        }
        write(path, bytes);
        originals.push_back(path);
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
        std::fprintf(stderr, "usage: %s make-exact|make-similar|similar ROOT\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1];
    const fs::path root = argv[2];
    if (mode == "make-exact") return makeExact(root);
    if (mode == "make-similar") return makeSimilar(root);
    if (mode == "similar") return similar(root);
    return 2;
}
