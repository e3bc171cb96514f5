/*
 * Builds face and person records in memory with plain defaults, so a test states only the fields
 * it cares about, and looks them up again by id.
 */
#pragma once
// Small databases for the grouping, action and overview tests.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "faces/face_grouping.h"
#include "faces/face_records.h"

namespace orvel::faces::testdata {

inline const FaceConfig kConfig{FaceThresholds{}, "engine-1"};

// A unit vector whose similarity with {1, 0} is s (to four decimals).
inline std::vector<double> at(double s) {
    // For example at(0.6) is {0.6, 0.8}, whose dot product with {1, 0} is 0.6. Keep s within -1
    // and 1, or the root is NaN.
    return {s, std::sqrt(1 - s * s)};
}

inline FaceRecord face(const std::string& id, std::optional<std::vector<double>> vector,
                       std::optional<std::string> personId = std::nullopt, std::string engine = kConfig.engineId) {
    FaceRecord f;
    f.id = id;
    f.filePath = "/photos/" + id + ".jpg";
    f.fileKey = id;
    f.engine = std::move(engine);
    f.setEmbedding(std::move(vector));
    f.personId = personId;
    // Person, assignment and grouped go together: a face without a person stays ungrouped.
    if (personId) f.assignment = "auto";
    f.grouped = personId.has_value();
    f.score = 0.9;
    return f;
}

inline FacePersonRecord person(const std::string& id, const std::string& name = "", bool named = false) {
    FacePersonRecord p;
    p.id = id;
    p.name = name.empty() ? "Person " + id : name;
    p.named = named;
    p.origin = "auto";
    return p;
}

// The reference points into db.faces, so it is good only until that list changes.
inline const FaceRecord& byId(const FaceDatabase& db, const std::string& id) {
    for (const FaceRecord& f : db.faces)
        if (f.id == id) return f;
    throw std::out_of_range(id);
}

inline bool hasPerson(const FaceDatabase& db, const std::string& id) {
    for (const FacePersonRecord& p : db.people)
        if (p.id == id) return true;
    return false;
}

} // namespace orvel::faces::testdata
