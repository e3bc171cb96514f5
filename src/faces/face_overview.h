#pragma once
// The read-only picture of the faces database that the page shows: people
// with a first page of their faces, three queues of faces that belong to
// nobody, possible merges and the counts. Built in one pass; output is capped
// while the counts are not.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "faces/face_grouping.h"
#include "faces/face_records.h"

namespace orvel::faces {

struct FaceView {
    std::string id;
    std::optional<std::string> thumb;
    std::string fileName;
    std::string filePath;
    std::string source;
    std::optional<std::string> engine;
    std::optional<std::string> assignment;
    std::optional<std::string> personId;
    // All four set only while the suggested person exists.
    std::optional<std::string> suggestionPersonId;
    std::optional<std::string> suggestionPersonName;
    std::optional<double> similarity;
    std::optional<SuggestionLevel> level;
    bool lowQuality = false;
    bool operator==(const FaceView&) const = default;
};

struct FacePersonView {
    std::string id;
    std::string name;
    bool named = false;
    std::string origin;
    int64_t faceCount = 0;
    int64_t photoCount = 0;      // distinct files among the faces
    int64_t legacyCount = 0;     // faces of the earlier engine
    int64_t unreviewedCount = 0; // faces the grouping placed
    std::optional<std::string> thumb;
    std::vector<FaceView> faces; // display order, at most perGroupLimit
    bool facesTruncated = false;
    bool operator==(const FacePersonView&) const = default;
};

struct FaceMergeView {
    FacePersonView a;
    FacePersonView b;
    double similarity = 0;
    SuggestionLevel level = SuggestionLevel::medium;
    std::string id() const { return a.id + "|" + b.id; }
    bool operator==(const FaceMergeView&) const = default;
};

struct FaceCounts {
    int64_t people = 0;
    int64_t faces = 0;
    int64_t suggested = 0;
    int64_t review = 0;
    int64_t unassigned = 0;
    int64_t legacyFaces = 0;
    int64_t lowQuality = 0;
    int64_t files = 0;
    int64_t activeEngineFaces = 0;
    bool operator==(const FaceCounts&) const = default;
};

struct FaceOverview {
    static constexpr size_t perGroupLimit = 60;
    static constexpr size_t suggestedLimit = 200;
    static constexpr size_t reviewLimit = 200;
    static constexpr size_t unassignedLimit = 300;
    static constexpr size_t mergeLimit = 20;

    std::vector<FacePersonView> people;
    std::vector<FaceView> suggested;
    std::vector<FaceView> review;
    std::vector<FaceView> unassigned;
    std::vector<FaceMergeView> mergeSuggestions;
    FaceCounts counts;

    // Pure; never fails.
    static FaceOverview build(const FaceDatabase& db, const FaceConfig& config);
    bool operator==(const FaceOverview&) const = default;
};

} // namespace orvel::faces
