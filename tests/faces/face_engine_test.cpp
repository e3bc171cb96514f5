#include "faces/dlib_engine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <random>

#include <nlohmann/json.hpp>

#include "faces/face_indexer.h"
#include "faces/face_math.h"
#include "platform/paths.h"
#include "platform/store_io.h"
#include "support/temp_home.h"

namespace orvel::faces {
namespace {

using dlibengine::RawDetection;

// The face pictures fetched by scripts/fetch-face-data. A test that needs one
// fails when it is missing: a skipped check would look like a passed one.
std::string sample(const std::string& name) {
    const char* astronaut = std::getenv("ORVEL_FACE_SAMPLE");
    const std::string folder =
        astronaut && *astronaut ? platform::parentPath(astronaut) : "/usr/local/share/orvel/test-data";
    const std::string path = folder + "/" + name;
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path << " is missing: run scripts/bootstrap";
    return path;
}

FaceImage picture(const std::string& path) {
    auto loaded = FaceImageIO::load(path, 1600);
    EXPECT_TRUE(loaded) << path;
    return loaded ? loaded->image : FaceImage{};
}

FaceImage filled(int width, int height, const std::function<uint8_t(int x, int y, int c)>& paint) {
    FaceImage image{width, height, std::vector<uint8_t>(size_t(width) * height * 3), "made", {}, {}};
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) image.rgb[(size_t(y) * width + x) * 3 + c] = paint(x, y, c);
    return image;
}

double distance(const std::vector<double>& a, const std::vector<double>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(sum);
}

TEST(DlibEngineTest, BoxesAreNormalisedFromTheTopLeftAndScoresKeepDlibsThreshold) {
    struct Case {
        RawDetection raw;
        FaceBox expected;
    };
    const Case cases[] = {
        {{0, 0, 99, 49, 1}, {0, 0, 0.5, 0.25}},            // touching the top-left corner
        {{100, 150, 199, 199, 1}, {0.5, 0.75, 0.5, 0.25}}, // touching the bottom: y + height = 1
    };
    for (const Case& c : cases) EXPECT_EQ(dlibengine::boxOf(c.raw, 200, 200), c.expected);

    EXPECT_EQ(dlibengine::scoreOf(0), 0.5);
    EXPECT_LT(dlibengine::scoreOf(-0.01), 0.5);
    EXPECT_GT(dlibengine::scoreOf(0.5), 0.5);
    EXPECT_LT(dlibengine::scoreOf(3), 1.0);
    EXPECT_LT(dlibengine::scoreOf(0.2), dlibengine::scoreOf(0.3));
    // A detection at dlib's own threshold passes the default minimum score.
    EXPECT_FALSE(FaceMath::isLowQuality(dlibengine::scoreOf(0), 100, 100, FaceThresholds{}));
}

TEST(DlibEngineTest, BlankAndNoiseHaveNoFaces) {
    const auto detector = makeFaceDetector();
    std::mt19937 random(7);
    EXPECT_TRUE(detector->detect(filled(640, 480, [](int, int, int) { return uint8_t(128); })).empty());
    EXPECT_TRUE(detector->detect(filled(640, 480, [&](int, int, int) { return uint8_t(random()); })).empty());
    EXPECT_TRUE(detector->detect(FaceImage{}).empty());
}

TEST(DlibEngineTest, TheEngineNamesItselfAndHasItsModels) {
    const auto engine = makeEmbeddingEngine();
    EXPECT_EQ(engine->id(), "orvel-dlib-resnet128-r1");
    EXPECT_FALSE(engine->isBaseline());
    EXPECT_EQ(engine->problem(), std::nullopt) << "run scripts/bootstrap";
}

// Our network against the same network run by the package the
// weights come from (TensorFlow.js, pure JavaScript CPU backend), on the same
// aligned chips: tests/faces/data/make_reference.cjs.
TEST(DlibEngineTest, DescriptorMatchesTheReferenceWithinOneThousandth) {
    const std::string data = std::string(std::getenv("ORVEL_SOURCE_DIR")) + "/tests/faces/data";
    const auto file = platform::readWholeFile(data + "/reference_descriptors.json");
    ASSERT_TRUE(file.ok());
    const auto reference = nlohmann::json::parse(file.bytes);
    const auto net = dlibengine::DescriptorNet::load(dlibengine::modelFolder());
    ASSERT_GE(reference.size(), 3u);
    for (auto it = reference.begin(); it != reference.end(); ++it) {
        const FaceImage chip = picture(data + "/" + it.key());
        ASSERT_EQ(chip.rgb.size(), 150u * 150 * 3) << it.key();
        const auto values = net.describe(chip.rgb);
        const auto expected = it.value().get<std::vector<double>>();
        ASSERT_EQ(values.size(), expected.size());
        double worst = 0;
        for (size_t i = 0; i < values.size(); ++i) worst = std::max(worst, std::fabs(values[i] - expected[i]));
        EXPECT_LT(worst, 1e-3) << it.key();
    }
}

// A face's stored vector and dlib's own descriptor, at a box.
struct Described {
    std::vector<double> vector;
    std::vector<double> descriptor;
};

Described describe(const FaceImage& image, const FaceBox& box) {
    static const auto net = dlibengine::DescriptorNet::load(dlibengine::modelFolder());
    const auto crop = FaceImageIO::crop(image, box, 0.15);
    EXPECT_TRUE(crop);
    const auto chip = crop ? dlibengine::alignedChip(*crop) : std::nullopt;
    EXPECT_TRUE(chip);
    if (!chip) return {};
    const auto raw = net.describe(*chip);
    return {dlibengine::lifted(raw), std::vector<double>(raw.begin(), raw.end())};
}

FaceImage shifted(const FaceImage& image, int dx) {
    return filled(image.width, image.height, [&](int x, int y, int c) {
        const int sx = std::clamp(x - dx, 0, image.width - 1);
        return image.rgb[(size_t(y) * image.width + sx) * 3 + c];
    });
}

// The same person stays within dlib's distance 0.6 and well above the strong
// threshold; other people fall below the review threshold.
TEST(DlibEngineTest, TheSampleFaceIsFoundAndItsVectorIsStable) {
    const FaceImage astronaut = picture(sample("astronaut.png"));
    const auto found = makeFaceDetector()->detect(astronaut);
    ASSERT_EQ(found.size(), 1u);
    const FaceBox box = found[0].box;
    std::cout << "astronaut: face at " << box.x * astronaut.width << "," << box.y * astronaut.height << " size "
              << box.width * astronaut.width << " score " << found[0].score << "\n";
    const Described base = describe(astronaut, box);
    ASSERT_EQ(base.vector.size(), 129u);
    EXPECT_EQ(makeEmbeddingEngine()->embedding(*FaceImageIO::crop(astronaut, box, 0.15)), base.vector);

    auto report = [&](const std::string& what, const Described& other) {
        const double s = FaceMath::similarity(base.vector, other.vector);
        const double d = distance(base.descriptor, other.descriptor);
        std::cout << what << ": similarity " << s << ", dlib distance " << d << "\n";
        return std::pair{s, d};
    };
    const FaceImage brighter = filled(astronaut.width, astronaut.height, [&](int x, int y, int c) {
        return uint8_t(std::min(255.0, astronaut.rgb[(size_t(y) * astronaut.width + x) * 3 + c] * 1.1));
    });
    for (const auto& [what, image] :
         {std::pair{"shifted by one pixel", shifted(astronaut, 1)}, std::pair{"10 % brighter", brighter}}) {
        const auto [s, d] = report(what, describe(image, box));
        EXPECT_GE(s, 0.9) << what;
        EXPECT_LT(d, 0.6) << what;
    }

    // Mirrored, or at half the size, the face found again is the same person.
    const FaceImage mirrored = filled(astronaut.width, astronaut.height, [&](int x, int y, int c) {
        return astronaut.rgb[(size_t(y) * astronaut.width + (astronaut.width - 1 - x)) * 3 + c];
    });
    const FaceImage half = filled(astronaut.width / 2, astronaut.height / 2, [&](int x, int y, int c) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
            for (int dx = 0; dx < 2; ++dx)
                sum += astronaut.rgb[(size_t(2 * y + dy) * astronaut.width + 2 * x + dx) * 3 + c];
        return uint8_t(sum / 4);
    });
    for (const auto& [what, image] : {std::pair{"mirrored", mirrored}, std::pair{"half size", half}}) {
        const auto again = makeFaceDetector()->detect(image);
        ASSERT_EQ(again.size(), 1u) << what;
        const auto [s, d] = report(what, describe(image, again[0].box));
        EXPECT_GE(s, FaceThresholds{}.high) << what;
        EXPECT_LT(d, 0.6) << what;
    }

    // Other people, at known boxes (a face in profile and one of 36 pixels the
    // detector leaves out).
    for (const auto& [other, face] : {std::pair{"camera.png", FaceBox{0.31, 0.14, 0.2, 0.22}},
                                      std::pair{"messi5.jpg", FaceBox{0.4126, 0.2759, 0.0665, 0.1066}}}) {
        const auto [s, d] = report(other, describe(picture(sample(other)), face));
        EXPECT_LT(s, FaceThresholds{}.medium) << other;
        EXPECT_GT(d, 0.6) << other;
    }
    // No human face in the other two pictures.
    for (const char* none : {"chelsea.png", "coffee.png"})
        EXPECT_TRUE(makeFaceDetector()->detect(picture(sample(none))).empty()) << none;
}

} // namespace
} // namespace orvel::faces

namespace orvel::faces {
namespace {

// The whole road with the real detector and engine: one face in the
// astronaut's portrait, none in the cat or the coffee.
TEST(DlibEngineTest, IndexingTheSamplesFindsTheOneFace) {
    test::TempHome home;
    for (const char* name : {"astronaut.png", "chelsea.png", "coffee.png"})
        test::writeFile(home.path("Pictures/" + std::string(name)), test::readFile(sample(name)));
    FaceIndexer indexer(FaceStore::shared(home.supportFolder() + "/orvel-faces.json"), makeFaceDetector(),
                        makeEmbeddingEngine(), FaceThresholds{});
    const FaceIndexResult result = indexer.run(home.path("Pictures"), false, {}, nullptr);
    EXPECT_EQ(result.facesFound, 1);
    EXPECT_EQ(result.filesProcessed, 3);
    const FaceDatabase db = FaceStore::read(home.supportFolder() + "/orvel-faces.json");
    ASSERT_EQ(db.faces.size(), 1u);
    const FaceRecord& face = db.faces[0];
    EXPECT_EQ(face.engine, "orvel-dlib-resnet128-r1");
    EXPECT_FALSE(face.lowQuality);
    ASSERT_TRUE(face.embedding());
    EXPECT_EQ(face.embedding()->size(), 129u);
    EXPECT_TRUE(face.thumb && face.thumb->starts_with("data:image/jpeg;base64,"));
    EXPECT_EQ(db.files.size(), 3u);
}

} // namespace
} // namespace orvel::faces
