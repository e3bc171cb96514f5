/*
 * Checks the arithmetic behind face matching: similarity under two measures, centroids, box
 * overlap, the quality and confidence limits, default person names and the stored form of the
 * thresholds. The cases sit mostly on boundaries, so a changed comparison or rounding step shows
 * up as one failing row. The descriptor test also runs lifted dlib vectors through the same
 * similarity and centroid functions that plain embeddings use, with the measure chosen by engine
 * id.
 */
#include "faces/face_math.h"

#include <gtest/gtest.h>

#include <cmath>

#include "faces/dlib_engine.h"

namespace orvel::faces {
namespace {

using Vec = std::vector<double>;

TEST(FaceMathTest, Similarity) {
    struct Case {
        Vec a, b;
        double expected;
    };
    // Exact comparison of doubles works because results are rounded to four decimals: {1, 1}
    // against {1, 0} is 1/√2 = 0.70711, reported as 0.7071. Different lengths, empty vectors and a
    // vector of zeros give 0, so no division by a zero length reaches the caller.
    const Case cases[] = {
        {{1, 0}, {1, 0}, 1},
        {{1, 0}, {0, 1}, 0},
        {{1, 0}, {-1, 0}, 0}, // negative similarities are not reported
        {{1, 2, 3}, {1, 2}, 0},
        {{}, {}, 0},
        {{1, 2}, {0, 0}, 0},
        {{1, 1}, {1, 0}, 0.7071},
        // 0.99995 and above rounds up to 1; a value a hair above 1 through float error is 1.
        {{1, 0.01}, {1, 0}, 1},
        {{0.1, 0.2, 0.3}, {0.1, 0.2, 0.3}, 1},
        // Rounded half away from zero to four decimals.
        {{1, 0.2}, {1, 0}, 0.9806},
    };
    for (const Case& c : cases) EXPECT_EQ(FaceMath::similarity(c.a, c.b), c.expected) << c.a.size();
}

TEST(FaceMathTest, CentroidSkipsOtherLengthsButCountsThem) {
    // No vectors at all gives no value, which differs from the present but empty vector in the
    // last case, where the first vector has length 0.
    EXPECT_FALSE(FaceMath::centroid({}));
    EXPECT_EQ(FaceMath::centroid({{2, 4}, {4, 8}}), (Vec{3, 6}));
    // The first vector sets the length. {1, 2, 3} adds nothing to the sum but still counts in the
    // divisor, so {2, 4} / 2 = {1, 2}.
    EXPECT_EQ(FaceMath::centroid({{2, 4}, {1, 2, 3}}), (Vec{1, 2}));
    EXPECT_EQ(FaceMath::centroid({{}, {1}}), Vec{});
}

TEST(FaceMathTest, IntersectionOverUnion) {
    struct Case {
        FaceBox a, b;
        double expected;
    };
    // Boxes are x, y, width, height. In the fourth case the overlap is 1 × 1 and the union 4 + 4 −
    // 1 = 7. Two boxes without area have a union of 0, and the answer is 0 instead of NaN.
    const Case cases[] = {
        {{0.1, 0.1, 0.2, 0.3}, {0.1, 0.1, 0.2, 0.3}, 1},
        {{0, 0, 1, 1}, {1, 0, 1, 1}, 0}, // touching at an edge
        {{0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        {{0, 0, 2, 2}, {1, 1, 2, 2}, 1.0 / 7},
        {{0, 0, 1, 1}, {5, 5, 1, 1}, 0},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(FaceMath::iou(c.a, c.b), c.expected);
}

TEST(FaceMathTest, QualityAndConfidenceBoundsAreStrictAsStated) {
    const FaceThresholds t;
    EXPECT_TRUE(FaceMath::isLowQuality(0.6499, 200, 200, t));
    // A value equal to its minimum passes: a score of 0.65 and a side of 48 are good enough, while
    // 0.6499 or 47.9 is not.
    EXPECT_FALSE(FaceMath::isLowQuality(0.65, 48, 60, t));
    EXPECT_TRUE(FaceMath::isLowQuality(0.9, 47.9, 200, t));

    struct Case {
        double s;
        Confidence expected;
    };
    // The lower bound belongs to the level: 0.75 is already high and 0.6 already medium.
    for (const Case& c : {Case{0.75, Confidence::high}, Case{0.7499, Confidence::medium}, Case{0.6, Confidence::medium},
                          Case{0.5999, Confidence::low}})
        EXPECT_EQ(FaceMath::confidence(c.s, t), c.expected) << c.s;
}

// Lifted descriptors compare by dlib's distance: 1 − 0.4 · (d / 0.6)².
TEST(FaceMathTest, TheDescriptorMeasureMapsDlibsDistance) {
    EXPECT_EQ(measureFor(dlibengine::kEngineId), FaceMeasure::descriptorDistance);
    EXPECT_EQ(measureFor("engine-1"), FaceMeasure::cosine);
    std::vector<float> a(128, 0.0f);
    for (size_t i = 0; i < a.size(); ++i) a[i] = float(std::sin(double(i))) * 0.05f;
    struct Case {
        double distance;
        double expected;
    };
    // For 0.3 the formula gives 1 − 0.4 · 0.25 = 0.9. At dlib's usual limit of 0.6 it gives 0.6,
    // the default bound for medium, and 0.474 lands just above the bound for high. At 0.95 it
    // would fall slightly below zero, so it is held at 0.
    for (const Case& c : {Case{0, 1}, Case{0.3, 0.9}, Case{0.4, 0.8222}, Case{0.474, 0.7504}, Case{0.6, 0.6},
                          Case{0.75, 0.375}, Case{0.95, 0}, Case{2, 0}}) {
        std::vector<float> b = a;
        // Changing a single component by d makes the Euclidean distance between the two
        // descriptors d, up to float rounding.
        b[7] += float(c.distance);
        const double s =
            FaceMath::similarity(dlibengine::lifted(a), dlibengine::lifted(b), FaceMeasure::descriptorDistance);
        EXPECT_NEAR(s, c.expected, 1e-4) << c.distance;
        // The centroid of a face with itself is that face.
        const auto mean = *FaceMath::centroid({dlibengine::lifted(b), dlibengine::lifted(b)});
        EXPECT_EQ(FaceMath::similarity(dlibengine::lifted(a), mean, FaceMeasure::descriptorDistance), s);
    }
    // None of these vectors stands for a descriptor at a finite place, by length or by content, so
    // each scores 0 against a real one.
    const auto lifted = dlibengine::lifted(a);
    for (const auto& other : {std::vector<double>(129, 0.0), std::vector<double>(128, 0.1), std::vector<double>{}, [] {
                                  std::vector<double> pole(129, 0.0);
                                  pole.back() = 1; // the point at infinity
                                  return pole;
                              }()})
        EXPECT_EQ(FaceMath::similarity(lifted, other, FaceMeasure::descriptorDistance), 0) << other.size();
}

TEST(FaceMathTest, DefaultNames) {
    // Case and surrounding white space do not matter, but there must be one space and then nothing
    // but digits. "Person 3\nX" guards against a match that stops at the end of a line.
    for (const char* name : {"Person 12", "person 3", " Person 7\n", "PERSON 0"})
        EXPECT_TRUE(FaceMath::isDefaultName(name)) << name;
    for (const char* name : {"Person", "Person 1a", "Person  2", "Personne 3", "Ada", "Person 3\nX", ""})
        EXPECT_FALSE(FaceMath::isDefaultName(name)) << name;
}

TEST(FaceMathTest, StoredThresholdsNeedAllSixKeys) {
    // These values differ from the defaults, so a decoder that quietly fell back to them would
    // fail the round trip.
    const FaceThresholds custom{0.8, 0.65, 0.4, 40, 3, 0.6};
    EXPECT_EQ(decodeThresholds(encodeThresholds(custom)), custom);
    EXPECT_EQ(
        decodeThresholds(
            R"({"high":0.75,"medium":0.6,"minDetectionScore":0.65,"minFacePx":48,"minGroupSize":2,"carryOverIoU":0.5})"),
        FaceThresholds::defaults);
    // One missing key, a fractional group size or a number given as text rejects the whole set; no
    // threshold is taken over singly.
    for (const char* text :
         {R"({"high":0.8})",
          R"({"high":0.75,"medium":0.6,"minDetectionScore":0.5,"minFacePx":48,"minGroupSize":2.5,"carryOverIoU":0.5})",
          R"({"high":"0.75","medium":0.6,"minDetectionScore":0.5,"minFacePx":48,"minGroupSize":2,"carryOverIoU":0.5})",
          "not json"})
        EXPECT_FALSE(decodeThresholds(text)) << text;
}

} // namespace
} // namespace orvel::faces
