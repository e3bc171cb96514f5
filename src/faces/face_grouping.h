#pragma once
// Matching faces to people: profiles from each person's faces, suggestions for
// faces that belong to nobody, new groups from similar new faces, merge
// proposals, and carrying people over when an image is analysed again. Pure
// functions over a database; the user's corrections bind every one of them.
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "faces/face_math.h"
#include "faces/face_records.h"

namespace orvel::faces {

struct FaceConfig {
    FaceThresholds thresholds;
    std::string engineId; // only faces of this engine are compared
    // How that engine's vectors compare.
    FaceMeasure measure() const { return measureFor(engineId); }
    bool operator==(const FaceConfig&) const = default;
};

struct GroupProfile {
    std::string personId;
    NormedVector centroid;
    std::vector<NormedVector> members;
};

struct IntegrateStats {
    int64_t newGroups = 0;
    int64_t groupedFaces = 0;
    int64_t suggestedHigh = 0;
    int64_t suggestedMedium = 0;
    int64_t leftUnassigned = 0;
    bool operator==(const IntegrateStats&) const = default;
};

struct MergeCandidate {
    std::string a;
    std::string b;
    double similarity = 0;
    SuggestionLevel level = SuggestionLevel::medium;
    bool operator==(const MergeCandidate&) const = default;
};

// The image's size as stored, for boxes kept in pixels of a 720-pixel copy.
struct ImageSize {
    double width = 0;
    double height = 0;
};

struct ReplaceCounts {
    int64_t carried = 0;
    int64_t dropped = 0;
    bool operator==(const ReplaceCounts&) const = default;
};

namespace FaceGrouping {

// Of the current engine, with a vector, not low quality.
bool isEligible(const FaceRecord& face, const FaceConfig& config);
// One per person carrying eligible faces, in order of each person's first face.
std::vector<GroupProfile> buildProfiles(const FaceDatabase& db, const FaceConfig& config);
// min(similarity to the centroid, best similarity to one member); 0 without members.
double score(const NormedVector& embedding, const GroupProfile& profile);
bool isRejected(const FaceDatabase& db, std::string_view faceId, std::string_view personId);
bool isMergeRejected(const FaceDatabase& db, std::string_view x, std::string_view y);
std::optional<FaceSuggestionRecord> suggestion(const FaceRecord& face, const FaceDatabase& db,
                                               const std::vector<GroupProfile>& profiles, const FaceConfig& config);
// Faces with a person lose their suggestion; the others (only those in onlyIds
// when given) get a fresh one or none.
void recomputeSuggestions(FaceDatabase& db, const FaceConfig& config,
                          const std::unordered_set<std::string>* onlyIds = nullptr);
// Greedy, in input order; each cluster lists its input positions.
std::vector<std::vector<size_t>> cluster(const std::vector<std::vector<double>>& vectors, double threshold,
                                         FaceMeasure measure = FaceMeasure::cosine);
// Suggestions for the faces no run handled yet, then new people from clusters of the rest.
IntegrateStats integratePending(FaceDatabase& db, const FaceConfig& config);
// Pairs of people whose centroids reach `medium`, most similar first.
std::vector<MergeCandidate> mergeCandidates(const FaceDatabase& db, const FaceConfig& config);
// Replaces the faces of one image by fresh ones, carrying each old face's
// person to the fresh face that overlaps it enough.
ReplaceCounts replaceFileFaces(FaceDatabase& db, const std::string& filePath, std::vector<FaceRecord> fresh,
                               std::optional<ImageSize> origSize, const FaceThresholds& thresholds);

} // namespace FaceGrouping

} // namespace orvel::faces
