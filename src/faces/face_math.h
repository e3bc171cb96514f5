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
    double high = 0.75;             // a strong suggestion; also what a new group needs
    double medium = 0.6;            // a suggestion offered for review
    double minDetectionScore = 0.5; // below it a detection is low quality
    double minFacePx = 48.0;        // a shorter side below it is low quality
    int64_t minGroupSize = 2;       // the fewest faces that make a new group
    double carryOverIoU = 0.5;      // overlap at which a re-detected face keeps its person

    static const FaceThresholds defaults;
    bool operator==(const FaceThresholds&) const = default;
};

// The stored form: a JSON object of the six keys. Reading needs all six,
// "minGroupSize" a whole number and the others numbers; anything else is none.
std::string encodeThresholds(const FaceThresholds& thresholds);
std::optional<FaceThresholds> decodeThresholds(std::string_view bytes);

enum class Confidence { high, medium, low };
std::span<const platform::EnumName<Confidence>> enumNames(Confidence);

// A vector with its sum of squares, so comparing it with many others does not
// sum it again each time.
struct NormedVector {
    std::vector<double> values;
    double squaredNorm = 0;

    NormedVector() = default;
    explicit NormedVector(std::vector<double> vector);
};

namespace FaceMath {

// Cosine similarity clamped to 0…1; below 1 rounded half away from zero to
// four decimals. 0 for empty vectors, different lengths or a zero vector.
double similarity(const std::vector<double>& a, const std::vector<double>& b);
// The same result, bit for bit, from the norms kept with the vectors.
double similarity(const NormedVector& a, const NormedVector& b);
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
