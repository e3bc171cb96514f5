/*
 * Ranks the copies of a duplicate group and says in words why the first one won. The pairwise
 * comparison drives the sort; a pass over the sorted copies then finds the group's best value for
 * each criterion, so that each breakdown row can be marked against it. The criterion that
 * separates the top two becomes the explanation. No file is read here: the candidates carry what
 * is measured.
 */
#include "duplicates/best_shot.h"

#include <algorithm>
#include <array>

#include "platform/calendar.h"
#include "platform/formatters.h"
#include "platform/text.h"

namespace orvel::duplicates {

namespace {

constexpr std::array<platform::EnumName<BestShotCriterion>, 5> kNames{{
    {BestShotCriterion::pixelCount, "pixelCount"},
    {BestShotCriterion::fileSize, "fileSize"},
    {BestShotCriterion::captureDate, "captureDate"},
    {BestShotCriterion::modified, "modified"},
    {BestShotCriterion::pathLength, "pathLength"},
}};

// Gives compare's order from a's side. Callers have already ruled out equality, so a tie never
// comes from here.
int better(bool aWins) {
    return aWins ? 1 : -1;
}

} // namespace

std::span<const platform::EnumName<BestShotCriterion>> enumNames(BestShotCriterion) {
    return kNames;
}

std::string label(BestShotCriterion criterion) {
    switch (criterion) {
    case BestShotCriterion::pixelCount: return "Most pixels";
    case BestShotCriterion::fileSize: return "Largest file";
    case BestShotCriterion::captureDate: return "Has capture date (EXIF)";
    case BestShotCriterion::modified: return "Earliest modified";
    case BestShotCriterion::pathLength: return "Shortest path";
    }
    return {};
}

// The pointer leads into ranked, so it holds only while this result lives and its list is
// unchanged.
const ShotScore* BestShotResult::score(const std::string& path) const {
    for (const auto& s : ranked)
        if (s.candidate.path == path) return &s;
    return nullptr;
}

namespace BestShot {

std::string pixelText(int64_t pixelCount) {
    return pixelCount < 1 ? "n/a" : platform::groupedInteger(pixelCount) + " px";
}

std::string dateText(TimePoint moment) {
    return platform::formatDateTime(moment, platform::DateStyle::medium, platform::DateStyle::shortStyle);
}

int64_t pathLength(const std::string& path) {
    return int64_t(platform::Text::graphemeCount(path));
}

// A line is reached only when the measures above it are equal: 12,000,000 px in 2 MB beats
// 8,000,000 px in 5 MB on pixels alone.
Comparison compare(const ShotCandidate& a, const ShotCandidate& b) {
    if (a.pixelCount != b.pixelCount) return {better(a.pixelCount > b.pixelCount), BestShotCriterion::pixelCount};
    if (a.fileSize != b.fileSize) return {better(a.fileSize > b.fileSize), BestShotCriterion::fileSize};
    if (a.hasCaptureDate != b.hasCaptureDate) return {better(a.hasCaptureDate), BestShotCriterion::captureDate};
    if (a.modified != b.modified) return {better(a.modified < b.modified), BestShotCriterion::modified};
    const int64_t la = pathLength(a.path), lb = pathLength(b.path);
    if (la != lb) return {better(la < lb), BestShotCriterion::pathLength};
    // Order 0 without a criterion is a full tie, which choose settles by path.
    return {};
}

namespace {

// firstDate: dateText(first.modified), when the caller has it already.
std::string explainWith(const ShotCandidate& first, const ShotCandidate& second,
                        std::optional<BestShotCriterion> criterion, const std::string* firstDate) {
    // The sentences claim equality on the earlier measures without checking it, so first must be
    // the winner and criterion the one compare gave for this pair.
    if (!criterion) return "Tied on every measure; picked by path order. Any of them is fine to keep.";
    switch (*criterion) {
    case BestShotCriterion::pixelCount:
        return "Highest resolution: " + platform::groupedInteger(first.pixelCount) + " px vs " +
               platform::groupedInteger(second.pixelCount) + " px.";
    case BestShotCriterion::fileSize:
        return "Same pixel count; larger file: " + platform::byteCountFile(first.fileSize) + " vs " +
               platform::byteCountFile(second.fileSize) + ".";
    case BestShotCriterion::captureDate: return "Same pixels and size; only this one has an EXIF capture date.";
    case BestShotCriterion::modified:
        return "Identical on resolution, size and EXIF; modified earlier (" +
               (firstDate ? *firstDate : dateText(first.modified)) + ").";
    case BestShotCriterion::pathLength: return "Identical on everything else; shorter path.";
    }
    return {};
}

} // namespace

std::string explain(const ShotCandidate& first, const ShotCandidate& second,
                    std::optional<BestShotCriterion> criterion) {
    return explainWith(first, second, criterion, nullptr);
}

std::optional<BestShotResult> choose(const std::vector<ShotCandidate>& candidates) {
    // Keeps ranked from ever being empty, which keeper() relies on.
    if (candidates.empty()) return std::nullopt;
    std::vector<ShotCandidate> sorted = candidates;
    std::stable_sort(sorted.begin(), sorted.end(), [](const ShotCandidate& a, const ShotCandidate& b) {
        const int order = compare(a, b).order;
        // Breaking ties by path makes the ranking independent of the input order.
        return order == 1 || (order == 0 && a.path < b.path);
    });

    int64_t mostPixels = 0, largest = 0, shortest = INT64_MAX;
    bool anyDate = false;
    TimePoint earliest = TimePoint::max();
    std::vector<int64_t> lengths;
    for (const auto& c : sorted) {
        mostPixels = std::max(mostPixels, c.pixelCount);
        largest = std::max(largest, c.fileSize);
        anyDate = anyDate || c.hasCaptureDate;
        earliest = std::min(earliest, c.modified);
        // Runs parallel to sorted, so the second loop reads lengths[i] without counting characters
        // again.
        lengths.push_back(pathLength(c.path));
        shortest = std::min(shortest, lengths.back());
    }

    BestShotResult result;
    for (size_t i = 0; i < sorted.size(); ++i) {
        const auto& c = sorted[i];
        ShotScore score{c, int64_t(i), {}};
        // Rows must follow the enum's order, because the keeper's date is looked up below by the
        // criterion's numeric value. Marks are independent of rank: a copy ranked second on pixels
        // can still hold the largest file, and equal copies share a mark. When no copy has a
        // capture date, all are marked best on it.
        score.breakdown = {
            {BestShotCriterion::pixelCount, pixelText(c.pixelCount), c.pixelCount == mostPixels},
            {BestShotCriterion::fileSize, platform::byteCountFile(c.fileSize), c.fileSize == largest},
            {BestShotCriterion::captureDate, c.hasCaptureDate ? "yes" : "no", c.hasCaptureDate || !anyDate},
            {BestShotCriterion::modified, dateText(c.modified), c.modified == earliest},
            {BestShotCriterion::pathLength, std::to_string(lengths[i]) + " chars", lengths[i] == shortest},
        };
        result.ranked.push_back(std::move(score));
    }
    // decidedBy stays empty here too, so an empty value does not by itself mean a tie.
    if (sorted.size() == 1) {
        result.why = "Only file in the group.";
    } else {
        // Only the top two count: with 12, 12 and 8 million pixels, the first two may be decided
        // by file size although pixels beat the third.
        result.decidedBy = compare(sorted[0], sorted[1]).criterion;
        // The keeper's date is formatted once: dates cost the most of all the texts.
        const auto& keeperDate = result.ranked[0].breakdown[size_t(BestShotCriterion::modified)].value;
        // The pointer into result.ranked stays valid because the list no longer grows.
        result.why = explainWith(sorted[0], sorted[1], result.decidedBy, &keeperDate);
    }
    return result;
}

} // namespace BestShot

} // namespace orvel::duplicates
