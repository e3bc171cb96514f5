#pragma once
// The six limits every decision about quality and likeness rests on, and the
// pure functions that apply them. No state but one compiled expression.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "faces/face_records.h"
#include "platform/enum_text.h"
#include "platform/regex.h"

namespace orvel::faces {

struct FaceThresholds {
    double high = 0.75;  // a strong suggestion; also what a new group needs
    double medium = 0.6; // a suggestion offered for review
    // Below it a detection is low quality. dlib's own threshold is 0.5, and a
    // patch or a badge it finds there scores up to about 0.57; the real faces
    // of the test pictures score 0.76 and more (docs/faces.md).
    double minDetectionScore = 0.65;
    double minFacePx = 48.0;   // a shorter side below it is low quality
    int64_t minGroupSize = 2;  // the fewest faces that make a new group
    double carryOverIoU = 0.5; // overlap at which a re-detected face keeps its person

    static const FaceThresholds defaults;
    bool operator==(const FaceThresholds&) const = default;
};

// The stored form: a JSON object of the six keys. Reading needs all six,
// "minGroupSize" a whole number and the others numbers; anything else is none.
std::string encodeThresholds(const FaceThresholds& thresholds);
std::optional<FaceThresholds> decodeThresholds(std::string_view bytes);

enum class Confidence { high, medium, low };
std::span<const platform::EnumName<Confidence>> enumNames(Confidence);

// How the vectors of one engine are compared.
//   cosine: the cosine of the two vectors.
//   descriptorDistance: this system's engine stores dlib's 128-value
//     descriptor lifted onto a sphere (inverse stereographic projection about
//     a mean face, scale kLiftScale, 129 values). The lift can be undone, so
//     dlib's own distance d between two faces is recovered from the stored
//     vectors, and the similarity is 1 − 0.4 · (d / 0.6)²: dlib's same-person
//     limit 0.6 is exactly 0.6, the default `medium`; 0.474 is 0.75, the
//     default `high`; 0.4 is 0.82; 0.75 is 0.375; from 0.95 on it is 0.
//     A vector that is not a lifted point (a group's centroid) counts as the
//     point it points to on the sphere.
enum class FaceMeasure { cosine, descriptorDistance };
inline constexpr double kLiftScale = 1.35;
// The measure of an engine's vectors, by the engine's id.
FaceMeasure measureFor(std::string_view engineId);

// A vector with what comparing it needs (its sum of squares; for the
// descriptor measure the descriptor recovered from it), so comparing it with
// many others does not work that out again each time.
struct NormedVector {
    std::vector<double> values;
    double squaredNorm = 0;
    FaceMeasure measure = FaceMeasure::cosine;
    // dlib's descriptor less the mean face; empty for the cosine measure and
    // for a vector that points to no descriptor (zero, or the pole).
    std::vector<double> descriptor;

    NormedVector() = default;
    explicit NormedVector(std::vector<double> vector, FaceMeasure measure = FaceMeasure::cosine);
};

namespace FaceMath {

// Cosine similarity clamped to 0…1; below 1 rounded half away from zero to
// four decimals. 0 for empty vectors, different lengths or a zero vector.
double similarity(const std::vector<double>& a, const std::vector<double>& b);
// The similarity under a measure, rounded the same way; 0 in the same cases.
double similarity(const std::vector<double>& a, const std::vector<double>& b, FaceMeasure measure);
// The same result, bit for bit, from what is kept with the vectors (both of
// one measure).
double similarity(const NormedVector& a, const NormedVector& b);
// dlib's distance between two lifted descriptors; infinity when either points to none.
double descriptorDistance(const NormedVector& a, const NormedVector& b);
// The sum of squares in index order, as similarity() forms it.
double squaredNorm(const std::vector<double>& vector);
// The mean of the vectors as long as the first; others are skipped but still
// count in the divisor. None for no vectors.
std::optional<std::vector<double>> centroid(const std::vector<std::vector<double>>& vectors);
double iou(const FaceBox& a, const FaceBox& b);
// Both limits strict: a score or a side equal to the limit passes.
bool isLowQuality(double score, double widthPx, double heightPx, const FaceThresholds& thresholds);
Confidence confidence(double similarity, const FaceThresholds& thresholds);
// "Person" in any case, one space and digits, once trimmed.
bool isDefaultName(std::string_view name);
const platform::Regex& unnamedPattern();

} // namespace FaceMath

} // namespace orvel::faces
