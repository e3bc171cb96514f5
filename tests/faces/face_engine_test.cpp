#include "faces/dlib_engine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <random>
#include <tuple>

#include <nlohmann/json.hpp>

#include "faces/face_grouping.h"
#include "faces/face_indexer.h"
#include "faces/face_math.h"
#include "platform/paths.h"
#include "platform/store_io.h"
#include "support/temp_home.h"
#include "support_images/test_images.h"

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
    // A detection at dlib's own threshold is below the default minimum score.
    EXPECT_TRUE(FaceMath::isLowQuality(dlibengine::scoreOf(0), 100, 100, FaceThresholds{}));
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

// A model folder whose manifest or weights were changed in one way.
TEST(DlibEngineTest, AModelThatDoesNotFitTheNetworkOrHoldsNoNumbersIsRefused) {
    const std::string models = dlibengine::modelFolder();
    const auto manifest = nlohmann::json::parse(test::readFile(models + "/" + dlibengine::kManifestFile));
    const std::string weights = test::readFile(models + "/" + dlibengine::kWeightsFile);
    auto weightAt = [](nlohmann::json& m, const std::string& name) -> nlohmann::json& {
        for (auto& w : m[0]["weights"])
            if (w["name"] == name) return w;
        throw std::out_of_range(name);
    };
    // Where a tensor's values start in the weights file.
    auto offsetOf = [](const nlohmann::json& m, const std::string& name) {
        size_t offset = 0;
        for (const auto& w : m[0]["weights"]) {
            if (w["name"] == name) return offset;
            size_t count = 1;
            for (const auto& d : w["shape"]) count *= d.get<size_t>();
            offset += w.contains("quantization") ? count : 4 * count;
        }
        throw std::out_of_range(name);
    };
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&, std::string&)> change;
    };
    const Case cases[] = {
        {"as fetched", [](nlohmann::json&, std::string&) {}},
        // 255 × 1e38 is beyond single precision
        {"a scale of 1e38", [&](auto& m, auto&) { weightAt(m, "fc")["quantization"]["scale"] = 1e38; }},
        {"a weight that is not a number",
         [&](auto& m, std::string& w) {
             const char nan[4] = {0, 0, char(0xc0), 0x7f};
             w.replace(offsetOf(m, "conv64_down/conv1/conv/filters") + 8, 4, nan, 4);
         }},
        {"random weights of the right length",
         [](auto&, std::string& w) {
             std::mt19937 random(9);
             for (char& byte : w) byte = static_cast<char>(random());
         }},
        // -1 × -32 wraps to 32 values in a size_t
        {"negative dimensions",
         [&](auto& m, auto&) {
             weightAt(m, "conv32_down/conv/bias")["shape"] = {-1, -32};
         }},
        {"a huge dimension",
         [&](auto& m, auto&) {
             weightAt(m, "conv32_down/conv/filters")["shape"] = {7, 7, 3, 4294967328LL};
         }},
        // the same number of values, so only the layout tells
        {"filters of rank 3",
         [&](auto& m, auto&) {
             weightAt(m, "conv32_down/conv/filters")["shape"] = {7, 7, 96};
         }},
        {"input and output channels swapped",
         [&](auto& m, auto&) {
             weightAt(m, "conv64_down/conv1/conv/filters")["shape"] = {3, 3, 64, 32};
         }},
        {"a scalar shape", [&](auto& m, auto&) { weightAt(m, "fc")["shape"] = 32768; }},
        {"a tensor the network lacks", [&](auto& m, auto&) { weightAt(m, "fc")["name"] = "fc2"; }},
        {"a tensor listed twice",
         [&](auto& m, auto&) { weightAt(m, "conv32_3/conv2/scale/biases")["name"] = "conv32_3/conv2/conv/bias"; }},
        {"another quantization", [&](auto& m, auto&) { weightAt(m, "fc")["quantization"]["dtype"] = "uint16"; }},
        {"a scale given as text", [&](auto& m, auto&) { weightAt(m, "fc")["quantization"]["scale"] = "0.1"; }},
        {"a weight without a name", [&](auto& m, auto&) { weightAt(m, "fc").erase("name"); }},
        {"weights a byte short", [](auto&, std::string& w) { w.pop_back(); }},
        {"weights a byte long", [](auto&, std::string& w) { w.push_back('\0'); }},
    };
    for (const Case& c : cases) {
        test::TempHome home;
        nlohmann::json changed = manifest;
        std::string bytes = weights;
        c.change(changed, bytes);
        const std::string folder = home.path("models");
        test::writeFile(folder + "/" + dlibengine::kManifestFile, changed.dump());
        test::writeFile(folder + "/" + dlibengine::kWeightsFile, bytes);
        if (std::string(c.what) == "as fetched") {
            EXPECT_NO_THROW(dlibengine::DescriptorNet::load(folder));
            continue;
        }
        try {
            dlibengine::DescriptorNet::load(folder);
            ADD_FAILURE() << c.what << " was loaded";
        } catch (const FaceEngineError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with("The face recognition model could not be read: "))
                << c.what << ": " << e.what();
        }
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

// Pixel p of an image, clamped to its edges.
const uint8_t* at(const FaceImage& image, int x, int y) {
    x = std::clamp(x, 0, image.width - 1);
    y = std::clamp(y, 0, image.height - 1);
    return &image.rgb[(size_t(y) * image.width + x) * 3];
}

// Bilinear sample at (x, y).
uint8_t sampled(const FaceImage& image, double x, double y, int c) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const double v = at(image, x0, y0)[c] * (1 - fx) * (1 - fy) + at(image, x0 + 1, y0)[c] * fx * (1 - fy) +
                     at(image, x0, y0 + 1)[c] * (1 - fx) * fy + at(image, x0 + 1, y0 + 1)[c] * fx * fy;
    return uint8_t(std::lround(std::clamp(v, 0.0, 255.0)));
}

FaceImage mirrored(const FaceImage& image) {
    return filled(image.width, image.height, [&](int x, int y, int c) { return at(image, image.width - 1 - x, y)[c]; });
}

FaceImage scaled(const FaceImage& image, double factor) {
    return filled(int(image.width * factor), int(image.height * factor), [&](int x, int y, int c) {
        return sampled(image, (x + 0.5) / factor - 0.5, (y + 0.5) / factor - 0.5, c);
    });
}

FaceImage rotated(const FaceImage& image, double degrees) {
    const double a = degrees * M_PI / 180, cx = image.width / 2.0, cy = image.height / 2.0;
    return filled(image.width, image.height, [&](int x, int y, int c) {
        const double dx = x - cx, dy = y - cy;
        return sampled(image, cx + dx * std::cos(a) - dy * std::sin(a), cy + dx * std::sin(a) + dy * std::cos(a), c);
    });
}

FaceImage brighter(const FaceImage& image, double factor) {
    return filled(image.width, image.height, [&](int x, int y, int c) {
        return uint8_t(std::min(255.0, std::round(at(image, x, y)[c] * factor)));
    });
}

FaceImage grey(const FaceImage& image) {
    return filled(image.width, image.height, [&](int x, int y, int) {
        const uint8_t* p = at(image, x, y);
        return uint8_t(std::lround(0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2]));
    });
}

// A 5 × 5 box blur.
FaceImage blurred(const FaceImage& image) {
    return filled(image.width, image.height, [&](int x, int y, int c) {
        int sum = 0;
        for (int dy = -2; dy <= 2; ++dy)
            for (int dx = -2; dx <= 2; ++dx) sum += at(image, x + dx, y + dy)[c];
        return uint8_t((sum + 12) / 25);
    });
}

FaceImage cropped(const FaceImage& image, int left, int top, int width, int height) {
    return filled(width, height, [&](int x, int y, int c) { return at(image, left + x, top + y)[c]; });
}

// Saved as a JPEG of the given quality and read back through the image helpers.
FaceImage jpeg(const FaceImage& image, int quality) {
    test::TempHome home;
    test::writeFile(home.path("q.jpg"), test::images::jpeg(
                                            image.width, image.height,
                                            [&](int x, int y) {
                                                const uint8_t* p = at(image, x, y);
                                                return test::images::Rgba{p[0], p[1], p[2], 255};
                                            },
                                            quality));
    return picture(home.path("q.jpg"));
}

// The faces the default detector finds that the default thresholds keep, best score first.
std::vector<FaceBox> usableFaces(const FaceImage& image) {
    auto found = makeFaceDetector()->detect(image);
    std::stable_sort(found.begin(), found.end(),
                     [](const DetectedFace& a, const DetectedFace& b) { return a.score > b.score; });
    std::vector<FaceBox> out;
    for (const DetectedFace& face : found)
        if (!FaceMath::isLowQuality(face.score, face.box.width * image.width, face.box.height * image.height,
                                    FaceThresholds{}))
            out.push_back(face.box);
    return out;
}

// What the grouping makes of face b when face a is the only face of a person:
// the suggestion's similarity and level, or none.
std::optional<FaceSuggestionRecord> suggested(const std::vector<double>& a, const std::vector<double>& b) {
    const FaceConfig config{FaceThresholds{}, makeEmbeddingEngine()->id()};
    FaceDatabase db = FaceDatabase::empty();
    for (const auto& [id, vector, person] :
         {std::tuple{"a", a, std::optional<std::string>("p")}, std::tuple{"b", b, std::optional<std::string>()}}) {
        FaceRecord face;
        face.id = id;
        face.filePath = std::string("/") + id + ".jpg";
        face.engine = config.engineId;
        face.setEmbedding(vector);
        face.personId = person;
        db.faces.push_back(face);
    }
    return FaceGrouping::suggestion(db.faces[1], db, FaceGrouping::buildProfiles(db, config), config);
}

// The similarity the grouping gives for dlib's distance d.
double similarityAt(double d) {
    return std::max(0.0, 1 - 0.4 * (d / 0.6) * (d / 0.6));
}

// The astronaut against herself changed in eight ways, and people against
// each other: dlib's distance is what decides. The same person (0.03 to 0.40)
// is a strong suggestion; strangers beyond dlib's same-person limit of 0.6 get
// no suggestion, and the similarity shown is the one for the distance.
TEST(DlibEngineTest, TheSamePersonIsSuggestedAndStrangersBeyondTheLimitAreNot) {
    const FaceImage astronaut = picture(sample("astronaut.png"));
    const auto found = usableFaces(astronaut);
    ASSERT_EQ(found.size(), 1u);
    const FaceBox box = found[0];
    const Described base = describe(astronaut, box);
    ASSERT_EQ(base.vector.size(), 129u);
    EXPECT_EQ(makeEmbeddingEngine()->embedding(*FaceImageIO::crop(astronaut, box, 0.15)), base.vector);
    const int faceLeft = int(box.x * astronaut.width), faceTop = int(box.y * astronaut.height);

    const std::pair<const char*, FaceImage> same[] = {
        {"mirrored", mirrored(astronaut)},
        {"cropped to the face", cropped(astronaut, faceLeft - 60, faceTop - 60, 260, 260)},
        {"at 60 %", scaled(astronaut, 0.6)},
        {"30 % brighter", brighter(astronaut, 1.3)},
        {"blurred", blurred(astronaut)},
        {"JPEG quality 25", jpeg(astronaut, 25)},
        {"turned 10°", rotated(astronaut, 10)},
        {"grey", grey(astronaut)},
    };
    for (const auto& [what, image] : same) {
        // The face is the best-scoring detection (turned, the name tag on her chest scores 0.73 too).
        const auto again = usableFaces(image);
        ASSERT_GE(again.size(), 1u) << what;
        const Described other = describe(image, again[0]);
        const double d = distance(base.descriptor, other.descriptor);
        const auto suggestion = suggested(base.vector, other.vector);
        std::cout << what << ": dlib distance " << d << ", similarity " << (suggestion ? suggestion->similarity : 0.0)
                  << "\n";
        EXPECT_GE(d, 0.01) << what << " is a change";
        EXPECT_LE(d, 0.45) << what;
        ASSERT_TRUE(suggestion) << what;
        EXPECT_EQ(suggestion->level, SuggestionLevel::high) << what;
        EXPECT_NEAR(suggestion->similarity, similarityAt(d), 1e-3) << what;
        EXPECT_LE(suggestion->similarity, FaceMath::similarity(base.vector, other.vector)) << what;
    }

    // Everyone in the test pictures: the astronaut, the cameraman in profile
    // (at a known box: the detector leaves out a face in profile) and the
    // footballer of messi5.jpg (found doubled; compared here although his
    // 36-pixel box is under the default minimum size).
    std::vector<std::pair<std::string, Described>> people{{"astronaut", base}};
    people.emplace_back("cameraman", describe(picture(sample("camera.png")), FaceBox{0.31, 0.14, 0.2, 0.22}));
    const FaceImage players = picture(sample("messi5.jpg"));
    for (const DetectedFace& face : makeFaceDetector()->detect(players))
        if (face.score >= FaceThresholds{}.minDetectionScore)
            people.emplace_back("footballer", describe(players, face.box));
    ASSERT_EQ(people.size(), 3u);
    struct Pair {
        std::string what;
        std::vector<double> a, b;
        double distance;
    };
    std::vector<Pair> strangers;
    for (size_t i = 0; i < people.size(); ++i)
        for (size_t j = i + 1; j < people.size(); ++j)
            strangers.push_back({people[i].first + " and " + people[j].first, people[i].second.vector,
                                 people[j].second.vector,
                                 distance(people[i].second.descriptor, people[j].second.descriptor)});
    // The group photos in which strangers came as close as 0.59 to 0.86 are
    // not among the test pictures: faces at those distances are laid around
    // the astronaut's descriptor, each in its own direction.
    std::mt19937 random(68);
    std::normal_distribution<double> normal;
    for (double d : {0.59, 0.62, 0.65, 0.69, 0.75, 0.86}) {
        std::vector<double> direction(128);
        double norm = 0;
        for (double& v : direction) {
            v = normal(random);
            norm += v * v;
        }
        std::vector<float> other(128);
        for (size_t k = 0; k < 128; ++k) other[k] = float(base.descriptor[k] + d * direction[k] / std::sqrt(norm));
        const std::vector<double> described(other.begin(), other.end());
        strangers.push_back({"a stranger at " + std::to_string(d), base.vector, dlibengine::lifted(other),
                             distance(base.descriptor, described)});
    }
    for (const Pair& pair : strangers) {
        const auto suggestion = suggested(pair.a, pair.b);
        std::cout << pair.what << ": dlib distance " << pair.distance << ", similarity "
                  << (suggestion ? suggestion->similarity : 0.0) << "\n";
        EXPECT_GE(pair.distance, 0.55) << pair.what;
        if (pair.distance > 0.6) {
            EXPECT_FALSE(suggestion) << pair.what;
        } else {
            ASSERT_TRUE(suggestion) << pair.what; // the network's own mistake, shown as one
            EXPECT_EQ(suggestion->level, SuggestionLevel::medium) << pair.what;
        }
        if (suggestion) {
            EXPECT_NEAR(suggestion->similarity, similarityAt(pair.distance), 1e-3) << pair.what;
        }
        // Never above the cosine the grouping used before: a stored threshold is as strict as it was, or more.
        EXPECT_LE(FaceMath::similarity(pair.a, pair.b, FaceMeasure::descriptorDistance),
                  FaceMath::similarity(pair.a, pair.b))
            << pair.what;
    }
}

} // namespace
} // namespace orvel::faces

namespace orvel::faces {
namespace {

// The whole road with the real detector and engine over the test pictures.
// The astronaut's sleeve badge is found as a face in the grey copy at its own
// size and in the small copies doubled, and scores near dlib's own threshold:
// it is kept as a low-quality face, never compared. The footballer's face in
// messi5.jpg (a 36-pixel box) is found only in the picture doubled.
TEST(DlibEngineTest, IndexingTheTestPicturesKeepsRealFacesAndOnlyThem) {
    struct Case {
        const char* file;
        std::function<FaceImage(const FaceImage&)> made; // from the fetched picture, or as fetched
        const char* from;
        int compared;  // faces stored with a vector
        int smallOnes; // faces stored without one because their box is under the minimum size
    };
    const Case cases[] = {
        {"astronaut.png", nullptr, "astronaut.png", 1, 0},
        {"astronaut-grey.png", grey, "astronaut.png", 1, 0},
        {"astronaut-400.png", [](const FaceImage& i) { return scaled(i, 400.0 / i.width); }, "astronaut.png", 1, 0},
        {"camera.png", nullptr, "camera.png", 0, 0},
        {"chelsea.png", nullptr, "chelsea.png", 0, 0},
        {"coffee.png", nullptr, "coffee.png", 0, 0},
        {"messi5.jpg", nullptr, "messi5.jpg", 0, 1},
    };
    test::TempHome home;
    for (const Case& c : cases) {
        const std::string path = home.path("Pictures/" + std::string(c.file));
        if (!c.made) {
            test::writeFile(path, test::readFile(sample(c.from)));
            continue;
        }
        const FaceImage image = c.made(picture(sample(c.from)));
        test::writeFile(path, test::images::png(image.width, image.height, [&](int x, int y) {
                            const uint8_t* p = at(image, x, y);
                            return test::images::Rgba{p[0], p[1], p[2], 255};
                        }));
    }
    FaceIndexer indexer(FaceStore::shared(home.supportFolder() + "/orvel-faces.json"), makeFaceDetector(),
                        makeEmbeddingEngine(), FaceThresholds{});
    const FaceIndexResult result = indexer.run(home.path("Pictures"), false, {}, nullptr);
    EXPECT_EQ(result.filesProcessed, int64_t(std::size(cases)));
    const FaceDatabase db = FaceStore::read(home.supportFolder() + "/orvel-faces.json");
    EXPECT_EQ(db.files.size(), std::size(cases));
    const double minimum = FaceThresholds{}.minDetectionScore;
    for (const Case& c : cases) {
        int compared = 0, smallOnes = 0;
        for (const FaceRecord& face : db.faces) {
            if (platform::lastComponent(face.filePath) != c.file) continue;
            std::cout << c.file << ": box " << face.box.width << " wide, score " << face.score
                      << (face.lowQuality ? ", low quality" : "") << "\n";
            EXPECT_EQ(face.engine, "orvel-dlib-resnet128-r1");
            EXPECT_TRUE(face.thumb && face.thumb->starts_with("data:image/jpeg;base64,"));
            if (!face.lowQuality) {
                ++compared;
                ASSERT_TRUE(face.embedding());
                EXPECT_EQ(face.embedding()->size(), 129u);
                EXPECT_GE(face.score, minimum + 0.1) << c.file << ": a real face clears the minimum with margin";
            } else if (face.score >= minimum) {
                ++smallOnes;
                EXPECT_FALSE(face.embedding());
            } else {
                // Patches and badges: near dlib's own threshold, well under the minimum.
                EXPECT_LT(face.score, minimum - 0.05) << c.file;
                EXPECT_FALSE(face.embedding());
            }
        }
        EXPECT_EQ(compared, c.compared) << c.file;
        EXPECT_EQ(smallOnes, c.smallOnes) << c.file;
    }
}

} // namespace
} // namespace orvel::faces
