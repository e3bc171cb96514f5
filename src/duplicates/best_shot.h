#pragma once
// Which copy of a group to keep: five criteria in a fixed order of precedence
// (no weights, no settings), the first that differs deciding.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/enum_text.h"

namespace orvel::duplicates {

enum class BestShotCriterion { pixelCount, fileSize, captureDate, modified, pathLength };
std::span<const platform::EnumName<BestShotCriterion>> enumNames(BestShotCriterion);
// "Most pixels", "Largest file", "Has capture date (EXIF)", "Earliest modified", "Shortest path".
std::string label(BestShotCriterion criterion);

using TimePoint = std::chrono::system_clock::time_point;

struct ShotCandidate {
    std::string path;
    int64_t pixelCount = 0; // 0 when not a readable image
    int64_t fileSize = 0;
    bool hasCaptureDate = false;
    TimePoint modified;
    bool operator==(const ShotCandidate&) const = default;
};

struct CriterionScore {
    BestShotCriterion criterion = BestShotCriterion::pixelCount;
    std::string value;
    bool isBest = false;
    bool operator==(const CriterionScore&) const = default;
};

struct ShotScore {
    ShotCandidate candidate;
    int64_t rank = 0;
    std::vector<CriterionScore> breakdown; // one per criterion, in order
    const std::string& path() const { return candidate.path; }
    bool operator==(const ShotScore&) const = default;
};

struct BestShotResult {
    std::vector<ShotScore> ranked; // best first; never empty
    std::optional<BestShotCriterion> decidedBy;
    std::string why;
    const ShotScore& keeper() const { return ranked.front(); }
    const ShotScore* score(const std::string& path) const;
    bool operator==(const BestShotResult&) const = default;
};

namespace BestShot {

struct Comparison {
    int order = 0; // 1: a is the better keeper, -1: b is, 0: tied
    std::optional<BestShotCriterion> criterion;
};

Comparison compare(const ShotCandidate& a, const ShotCandidate& b);
std::optional<BestShotResult> choose(const std::vector<ShotCandidate>& candidates);
std::string explain(const ShotCandidate& first, const ShotCandidate& second,
                    std::optional<BestShotCriterion> criterion);

// The breakdown's texts, shared with the page.
std::string pixelText(int64_t pixelCount);   // "12,192,768 px", "n/a" below 1
std::string dateText(TimePoint moment);      // abbreviated date, short time
int64_t pathLength(const std::string& path); // user-perceived characters

} // namespace BestShot

} // namespace orvel::duplicates
