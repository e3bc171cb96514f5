/*
 * Turns face vectors and boxes into scores, and scores into verdicts. A vector wrapped in
 * NormedVector has its squared length summed and, under the descriptor measure, its sphere lift
 * undone once, so that the similarity functions can reduce a pair to a number from 0 to 1.
 * confidence() and isLowQuality() then hold plain numbers against the limits in FaceThresholds.
 * Those limits pass to and from JSON here as well, whole or not at all.
 */
#include "faces/face_math.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "faces/dlib_engine.h"
#include "platform/json_fields.h"
#include "platform/store_io.h"
#include "platform/text.h"

namespace orvel::faces {

namespace {

constexpr platform::EnumName<Confidence> kConfidenceNames[] = {
    {Confidence::high, "high"},
    {Confidence::medium, "medium"},
    {Confidence::low, "low"},
};

} // namespace

const FaceThresholds FaceThresholds::defaults{};

// An id that is not the dlib engine's, an unknown one included, falls back to cosine.
FaceMeasure measureFor(std::string_view engineId) {
    return engineId == dlibengine::kEngineId ? FaceMeasure::descriptorDistance : FaceMeasure::cosine;
}

// squaredNorm reads the member values, not the moved-from argument. That works because members are
// initialised in their declared order, values first; swapping the two declarations would sum a
// vector not yet built.
NormedVector::NormedVector(std::vector<double> vector, FaceMeasure measure)
    : values(std::move(vector)), squaredNorm(FaceMath::squaredNorm(values)), measure(measure) {
    // The negated test also stops a NaN sum. With fewer than two values nothing would be left once
    // the lift's last coordinate is taken off.
    if (measure != FaceMeasure::descriptorDistance || values.size() < 2 || !(squaredNorm > 0)) return;
    // On the unit sphere p = (2u, r − 1) / (1 + r) with r = |u|², so
    // u = p[0…n−2] / (1 − p[n−1]); scaled back by kLiftScale.
    const double norm = std::sqrt(squaredNorm);
    // This is 1 − p[n−1] multiplied by the length, so the values need not be normalised first. For
    // (0, 3, 4) the length is 5 and below is 1, which gives the descriptor (0, 4.05).
    const double below = norm - values.back();
    // Near the pole the divisor goes to zero. The bound is relative to the length, so scaling a
    // vector does not change whether it has a descriptor.
    if (!(below > norm * 1e-12) || !std::isfinite(below)) return;
    descriptor.resize(values.size() - 1);
    for (size_t i = 0; i + 1 < values.size(); ++i) descriptor[i] = kLiftScale * values[i] / below;
}

// The parameter is never read; its type alone picks this overload.
std::span<const platform::EnumName<Confidence>> enumNames(Confidence) {
    return kConfidenceNames;
}

std::string encodeThresholds(const FaceThresholds& t) {
    const nlohmann::json value{{"high", t.high},
                               {"medium", t.medium},
                               {"minDetectionScore", t.minDetectionScore},
                               {"minFacePx", t.minFacePx},
                               {"minGroupSize", t.minGroupSize},
                               {"carryOverIoU", t.carryOverIoU}};
    return platform::writeJson(value, {});
}

std::optional<FaceThresholds> decodeThresholds(std::string_view bytes) {
    auto value = platform::parseStoreJson(bytes);
    if (!value || !value->is_object()) return std::nullopt;
    FaceThresholds t;
    // The first key that fails ends the read, so a half-filled t never leaves the function.
    for (auto [key, field] : {std::pair{"high", &t.high}, std::pair{"medium", &t.medium},
                              std::pair{"minDetectionScore", &t.minDetectionScore},
                              std::pair{"minFacePx", &t.minFacePx}, std::pair{"carryOverIoU", &t.carryOverIoU}})
        if (!platform::requireNumber(*value, key, *field)) return std::nullopt;
    if (!platform::requireWhole(*value, "minGroupSize", t.minGroupSize)) return std::nullopt;
    return t;
}

namespace FaceMath {

namespace {

// na and nb are sums of squares, not lengths, hence the single root of their product.
double cosine(const std::vector<double>& a, double na, const std::vector<double>& b, double nb) {
    if (a.empty() || a.size() != b.size()) return 0;
    double dot = 0;
    for (size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
    if (!(na > 0) || !(nb > 0)) return 0;
    const double s = dot / std::sqrt(na * nb);
    if (!(s < 1)) return 1;
    if (s < 0) return 0;
    // Rounding comes before the limits are applied: 0.59996 becomes 0.6 and so reaches a medium
    // limit of 0.6.
    return std::round(s * 10000) / 10000;
}

} // namespace

double squaredNorm(const std::vector<double>& vector) {
    double sum = 0;
    for (double value : vector) sum += value * value;
    return sum;
}

double similarity(const std::vector<double>& a, const std::vector<double>& b) {
    return cosine(a, squaredNorm(a), b, squaredNorm(b));
}

double similarity(const NormedVector& a, const NormedVector& b) {
    // One cosine side is enough to compare both by cosine, because such a vector carries no
    // descriptor.
    if (a.measure == FaceMeasure::cosine || b.measure == FaceMeasure::cosine)
        return cosine(a.values, a.squaredNorm, b.values, b.squaredNorm);
    if (a.values.empty() || a.values.size() != b.values.size()) return 0;
    const double d = descriptorDistance(a, b);
    // Infinity means that a descriptor is missing, which counts as no likeness.
    if (!std::isfinite(d)) return 0;
    // For d = 0.3 the ratio is 0.5, its square 0.25, and the similarity 1 − 0.1 = 0.9.
    const double s = 1 - 0.4 * (d / 0.6) * (d / 0.6);
    if (!(s < 1)) return 1;
    if (!(s > 0)) return 0;
    return std::round(s * 10000) / 10000;
}

double similarity(const std::vector<double>& a, const std::vector<double>& b, FaceMeasure measure) {
    if (measure == FaceMeasure::cosine) return similarity(a, b);
    return similarity(NormedVector(a, measure), NormedVector(b, measure));
}

double descriptorDistance(const NormedVector& a, const NormedVector& b) {
    if (a.descriptor.empty() || a.descriptor.size() != b.descriptor.size())
        return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (size_t i = 0; i < a.descriptor.size(); ++i)
        sum += (a.descriptor[i] - b.descriptor[i]) * (a.descriptor[i] - b.descriptor[i]);
    return std::sqrt(sum);
}

std::optional<std::vector<double>> centroid(const std::vector<std::vector<double>>& vectors) {
    if (vectors.empty()) return std::nullopt;
    const size_t n = vectors.front().size();
    std::vector<double> sum(n, 0.0);
    for (const auto& vector : vectors) {
        if (vector.size() != n) continue;
        for (size_t i = 0; i < n; ++i) sum[i] += vector[i];
    }
    const double k = static_cast<double>(vectors.size());
    for (double& value : sum) value /= k;
    return sum;
}

double iou(const FaceBox& a, const FaceBox& b) {
    // Without the zero floor, boxes apart on both axes would multiply two negative sides into a
    // positive overlap. Two 2 × 2 boxes shifted by 1 along x share 2 of 6, so the result is one
    // third.
    const double ox = std::max(0.0, std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x));
    const double oy = std::max(0.0, std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y));
    const double intersection = ox * oy;
    const double unionArea = a.width * a.height + b.width * b.height - intersection;
    return unionArea > 0 ? intersection / unionArea : 0;
}

bool isLowQuality(double score, double widthPx, double heightPx, const FaceThresholds& thresholds) {
    if (score < thresholds.minDetectionScore) return true;
    return std::min(widthPx, heightPx) < thresholds.minFacePx;
}

Confidence confidence(double s, const FaceThresholds& thresholds) {
    // The limits are taken to be ordered, high at or above medium. Were medium the larger, no
    // score would ever come out as medium.
    if (s >= thresholds.high) return Confidence::high;
    if (s >= thresholds.medium) return Confidence::medium;
    return Confidence::low;
}

const platform::Regex& unnamedPattern() {
    // Compiled on the first call; C++ makes that initialisation happen once even when threads race
    // for it.
    static const platform::Regex pattern = platform::Regex::compile("^Person \\d+$", {.caseInsensitive = true});
    return pattern;
}

bool isDefaultName(std::string_view name) {
    const std::string_view rest = platform::Text::trimmedView(name);
    auto match = unnamedPattern().firstMatch(rest);
    // The match must cover all of the trimmed text, so one that ends short of the last character
    // does not count.
    return match && match->text.size() == rest.size();
}

} // namespace FaceMath

} // namespace orvel::faces
