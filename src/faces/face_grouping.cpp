#include "faces/face_grouping.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <unordered_map>

namespace orvel::faces {

namespace FaceGrouping {

namespace {

double roundHalfAway(double value) {
    return std::round(value);
}

SuggestionLevel levelOf(double s, const FaceThresholds& thresholds) {
    return s >= thresholds.high ? SuggestionLevel::high : SuggestionLevel::medium;
}

// min(similarity to the centroid, best similarity to a member): close to the
// average and to at least one face.
double clusterScore(const std::vector<double>& vector, const std::vector<double>& centroid,
                    const std::vector<std::vector<double>>& members) {
    if (members.empty()) return 0;
    const double c = FaceMath::similarity(vector, centroid);
    double best = 0;
    for (const auto& member : members) best = std::max(best, FaceMath::similarity(vector, member));
    return std::min(c, best);
}

} // namespace

bool isEligible(const FaceRecord& face, const FaceConfig& config) {
    return face.engine && *face.engine == config.engineId && face.embedding() && !face.embedding()->empty() &&
           !face.lowQuality;
}

std::vector<GroupProfile> buildProfiles(const FaceDatabase& db, const FaceConfig& config) {
    std::vector<GroupProfile> profiles;
    std::unordered_map<std::string, size_t> position;
    for (const FaceRecord& face : db.faces) {
        if (!face.personId || !isEligible(face, config)) continue;
        auto [it, added] = position.try_emplace(*face.personId, profiles.size());
        if (added) profiles.push_back(GroupProfile{*face.personId, {}, {}});
        profiles[it->second].members.push_back(*face.embedding());
    }
    for (GroupProfile& profile : profiles)
        profile.centroid = FaceMath::centroid(profile.members).value_or(std::vector<double>{});
    return profiles;
}

double score(const std::vector<double>& embedding, const GroupProfile& profile) {
    return clusterScore(embedding, profile.centroid, profile.members);
}

bool isRejected(const FaceDatabase& db, std::string_view faceId, std::string_view personId) {
    return std::any_of(db.rejections.begin(), db.rejections.end(),
                       [&](const IdPair& pair) { return pair.a == faceId && pair.b == personId; });
}

bool isMergeRejected(const FaceDatabase& db, std::string_view x, std::string_view y) {
    return std::any_of(db.rejectedMerges.begin(), db.rejectedMerges.end(), [&](const IdPair& pair) {
        return (pair.a == x && pair.b == y) || (pair.a == y && pair.b == x);
    });
}

std::optional<FaceSuggestionRecord> suggestion(const FaceRecord& face, const FaceDatabase& db,
                                               const std::vector<GroupProfile>& profiles, const FaceConfig& config) {
    if (!isEligible(face, config) || profiles.empty()) return std::nullopt;
    const GroupProfile* best = nullptr;
    double bestScore = 0;
    for (const GroupProfile& profile : profiles) {
        if (isRejected(db, face.id, profile.personId)) continue;
        const double s = score(*face.embedding(), profile);
        if (s < config.thresholds.medium) continue;
        if (!best || s > bestScore) {
            best = &profile;
            bestScore = s;
        }
    }
    if (!best) return std::nullopt;
    return FaceSuggestionRecord{best->personId, bestScore, levelOf(bestScore, config.thresholds)};
}

void recomputeSuggestions(FaceDatabase& db, const FaceConfig& config, const std::unordered_set<std::string>* onlyIds) {
    const auto profiles = buildProfiles(db, config);
    for (FaceRecord& face : db.faces) {
        if (face.personId) {
            face.suggestion.reset();
            continue;
        }
        if (onlyIds && !onlyIds->contains(face.id)) continue;
        face.suggestion = suggestion(face, db, profiles, config);
    }
}

std::vector<std::vector<size_t>> cluster(const std::vector<std::vector<double>>& vectors, double threshold) {
    struct Working {
        std::vector<size_t> idx;
        std::vector<std::vector<double>> vecs;
        std::vector<double> centroid;
    };
    std::vector<Working> clusters;
    for (size_t i = 0; i < vectors.size(); ++i) {
        Working* best = nullptr;
        double bestScore = 0;
        for (Working& candidate : clusters) {
            const double s = clusterScore(vectors[i], candidate.centroid, candidate.vecs);
            if (!best || s > bestScore) {
                best = &candidate;
                bestScore = s;
            }
        }
        if (best && bestScore >= threshold && bestScore > 0) {
            best->idx.push_back(i);
            best->vecs.push_back(vectors[i]);
            best->centroid = FaceMath::centroid(best->vecs).value_or(std::vector<double>{});
        } else {
            clusters.push_back(Working{{i}, {vectors[i]}, vectors[i]});
        }
    }
    std::vector<std::vector<size_t>> out;
    out.reserve(clusters.size());
    for (Working& working : clusters) out.push_back(std::move(working.idx));
    return out;
}

IntegrateStats integratePending(FaceDatabase& db, const FaceConfig& config) {
    IntegrateStats stats;
    auto count = [&](const FaceSuggestionRecord& found) {
        ++(found.level == SuggestionLevel::high ? stats.suggestedHigh : stats.suggestedMedium);
    };
    auto profiles = buildProfiles(db, config);
    std::vector<size_t> pending;
    for (size_t i = 0; i < db.faces.size(); ++i) {
        FaceRecord& face = db.faces[i];
        if (face.grouped || face.personId) continue;
        face.grouped = true;
        face.suggestion = suggestion(face, db, profiles, config);
        if (face.suggestion)
            count(*face.suggestion);
        else if (isEligible(face, config))
            pending.push_back(i);
    }

    std::vector<std::vector<double>> vectors;
    vectors.reserve(pending.size());
    for (size_t i : pending) vectors.push_back(*db.faces[i].embedding());
    const size_t minimum = static_cast<size_t>(std::max<int64_t>(2, config.thresholds.minGroupSize));
    for (const auto& members : cluster(vectors, config.thresholds.high)) {
        if (members.size() < minimum) continue;
        FacePersonRecord person;
        person.id = newFaceId("person");
        person.name = "Person " + std::to_string(db.nextPersonNumber);
        person.named = false;
        person.origin = "auto";
        person.createdAt = isoNow();
        person.updatedAt = isoNow();
        ++db.nextPersonNumber;
        for (size_t member : members) {
            FaceRecord& face = db.faces[pending[member]];
            face.personId = person.id;
            face.assignment = "auto";
            face.suggestion.reset();
        }
        db.people.push_back(std::move(person));
        ++stats.newGroups;
        stats.groupedFaces += static_cast<int64_t>(members.size());
    }

    if (stats.newGroups > 0) {
        profiles = buildProfiles(db, config);
        for (size_t i : pending) {
            FaceRecord& face = db.faces[i];
            if (face.personId) continue;
            face.suggestion = suggestion(face, db, profiles, config);
            if (face.suggestion) count(*face.suggestion);
        }
    }
    for (const FaceRecord& face : db.faces)
        if (!face.personId && !face.suggestion) ++stats.leftUnassigned;
    return stats;
}

std::vector<MergeCandidate> mergeCandidates(const FaceDatabase& db, const FaceConfig& config) {
    const auto profiles = buildProfiles(db, config);
    std::vector<MergeCandidate> candidates;
    for (size_t i = 0; i < profiles.size(); ++i) {
        for (size_t j = i + 1; j < profiles.size(); ++j) {
            if (isMergeRejected(db, profiles[i].personId, profiles[j].personId)) continue;
            const double s = FaceMath::similarity(profiles[i].centroid, profiles[j].centroid);
            if (s < config.thresholds.medium) continue;
            candidates.push_back(
                MergeCandidate{profiles[i].personId, profiles[j].personId, s, levelOf(s, config.thresholds)});
        }
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const MergeCandidate& x, const MergeCandidate& y) { return x.similarity > y.similarity; });
    return candidates;
}

ReplaceCounts replaceFileFaces(FaceDatabase& db, const std::string& filePath, std::vector<FaceRecord> fresh,
                               std::optional<ImageSize> origSize, const FaceThresholds& thresholds) {
    struct Old {
        size_t index;
        std::optional<FaceBox> box; // normalised; none when it cannot be placed
        bool used = false;
    };
    std::vector<Old> old;
    for (size_t i = 0; i < db.faces.size(); ++i) {
        const FaceRecord& face = db.faces[i];
        if (face.filePath != filePath) continue;
        std::optional<FaceBox> box;
        if (face.boxSpace == "normalized") {
            box = face.box;
        } else if (origSize) {
            // Pixels of a copy scaled to fit 720 on its longer side.
            const double g = std::min(1.0, 720.0 / std::max(origSize->width, origSize->height));
            const double tw = std::max(1.0, roundHalfAway(origSize->width * g));
            const double th = std::max(1.0, roundHalfAway(origSize->height * g));
            box = FaceBox{face.box.x / tw, face.box.y / th, face.box.width / tw, face.box.height / th};
        }
        old.push_back(Old{i, box});
    }

    std::unordered_map<std::string, std::string> matched; // old face id → fresh face id
    ReplaceCounts counts;
    for (FaceRecord& face : fresh) {
        Old* best = nullptr;
        double bestOverlap = thresholds.carryOverIoU;
        for (Old& candidate : old) {
            if (candidate.used || !candidate.box) continue;
            const double overlap = FaceMath::iou(*candidate.box, face.box);
            if (overlap >= bestOverlap) {
                best = &candidate;
                bestOverlap = overlap;
            }
        }
        if (!best) continue;
        best->used = true;
        const FaceRecord& previous = db.faces[best->index];
        matched.emplace(previous.id, face.id);
        if (previous.personId) {
            face.personId = previous.personId;
            face.assignment = previous.assignment;
            face.grouped = true;
            ++counts.carried;
        }
    }

    for (IdPair& pair : db.rejections)
        if (auto it = matched.find(pair.a); it != matched.end()) pair.a = it->second;

    std::unordered_set<std::string> oldIds;
    for (const Old& o : old) oldIds.insert(db.faces[o.index].id);
    std::vector<FaceRecord> faces;
    faces.reserve(db.faces.size() - old.size() + fresh.size());
    for (FaceRecord& face : db.faces)
        if (!oldIds.contains(face.id)) faces.push_back(std::move(face));
    for (FaceRecord& face : fresh) faces.push_back(std::move(face));
    db.faces = std::move(faces);

    std::unordered_set<std::string> present;
    for (const FaceRecord& face : db.faces) present.insert(face.id);
    std::erase_if(db.rejections, [&](const IdPair& pair) { return !present.contains(pair.a); });

    for (const Old& o : old)
        if (o.used) ++counts.dropped;
    counts.dropped = static_cast<int64_t>(old.size()) - counts.dropped;
    return counts;
}

} // namespace FaceGrouping

} // namespace orvel::faces
