#include "faces/face_grouping.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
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
// average and to at least one face. Callers only act on a score at least
// `floor` (above it, when `reachFloor` is false): once the centroid alone rules
// that out, or settles the minimum, the other members are not compared.
template <class Members, class At>
double clusterScore(const NormedVector& vector, const NormedVector& centroid, const Members& members, At at,
                    double floor, bool reachFloor) {
    if (members.empty()) return 0;
    const double c = FaceMath::similarity(vector, centroid);
    if (reachFloor ? c < floor : c <= floor) return c;
    double best = 0;
    for (const auto& member : members) {
        best = std::max(best, FaceMath::similarity(vector, at(member)));
        if (best >= c) break; // the centroid's similarity is the smaller from here on
    }
    return std::min(c, best);
}

const NormedVector& itself(const NormedVector& vector) {
    return vector;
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
        profiles[it->second].members.emplace_back(*face.embedding(), config.measure());
    }
    for (GroupProfile& profile : profiles) {
        std::vector<std::vector<double>> members;
        members.reserve(profile.members.size());
        for (const NormedVector& member : profile.members) members.push_back(member.values);
        profile.centroid = NormedVector(FaceMath::centroid(members).value_or(std::vector<double>{}), config.measure());
    }
    return profiles;
}

double score(const NormedVector& embedding, const GroupProfile& profile) {
    return clusterScore(embedding, profile.centroid, profile.members, itself, 0, true);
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
    const NormedVector vector(*face.embedding(), config.measure());
    const GroupProfile* best = nullptr;
    double bestScore = 0;
    for (const GroupProfile& profile : profiles) {
        if (isRejected(db, face.id, profile.personId)) continue;
        // Only a score at medium or above, and above the best so far, matters.
        const double s = clusterScore(vector, profile.centroid, profile.members, itself,
                                      best ? bestScore : config.thresholds.medium, best == nullptr);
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

std::vector<std::vector<size_t>> cluster(const std::vector<std::vector<double>>& vectors, double threshold,
                                         FaceMeasure measure) {
    // Members are positions in `normed`; the centroid is the running sum over
    // them in joining order divided by their count, as FaceMath::centroid forms it.
    struct Working {
        std::vector<size_t> idx;
        std::vector<double> sum;
        NormedVector centroid;
    };
    std::vector<NormedVector> normed;
    normed.reserve(vectors.size());
    for (const auto& vector : vectors) normed.emplace_back(vector, measure);
    const auto at = [&](size_t m) -> const NormedVector& { return normed[m]; };
    std::vector<Working> clusters;
    for (size_t i = 0; i < normed.size(); ++i) {
        // The first cluster of the highest score joins, if that reaches the
        // threshold: clusters below it never matter, so they are not scored in full.
        Working* best = nullptr;
        double bestScore = 0;
        for (Working& candidate : clusters) {
            const double s =
                clusterScore(normed[i], candidate.centroid, candidate.idx, at, best ? bestScore : threshold, !best);
            if (!(s >= threshold)) continue;
            if (!best || s > bestScore) {
                best = &candidate;
                bestScore = s;
            }
        }
        if (best && bestScore > 0) {
            best->idx.push_back(i);
            const size_t n = normed[best->idx.front()].values.size();
            if (normed[i].values.size() == n)
                for (size_t k = 0; k < n; ++k) best->sum[k] += normed[i].values[k];
            std::vector<double> centroid = best->sum;
            const double count = static_cast<double>(best->idx.size());
            for (double& value : centroid) value /= count;
            best->centroid = NormedVector(std::move(centroid), measure);
        } else {
            std::vector<double> sum(normed[i].values.size(), 0.0);
            for (size_t k = 0; k < sum.size(); ++k) sum[k] += normed[i].values[k];
            clusters.push_back(Working{{i}, std::move(sum), normed[i]});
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

    // Clustering is greedy, so its groups depend on the order it sees the
    // faces in. Ordered by what the faces are (their vectors; then path, box
    // and id), the same pictures give the same groups whatever order they were
    // indexed in and whatever their names.
    // (A vector read from a file may hold NaN: it sorts after every number.)
    const auto before = [](double a, double b) { return a < b || (std::isnan(b) && !std::isnan(a)); };
    std::sort(pending.begin(), pending.end(), [&](size_t x, size_t y) {
        const FaceRecord& a = db.faces[x];
        const FaceRecord& b = db.faces[y];
        const auto& va = *a.embedding();
        const auto& vb = *b.embedding();
        if (std::lexicographical_compare(va.begin(), va.end(), vb.begin(), vb.end(), before)) return true;
        if (std::lexicographical_compare(vb.begin(), vb.end(), va.begin(), va.end(), before)) return false;
        return std::tie(a.filePath, a.box.y, a.box.x, a.box.width, a.box.height, a.id) <
               std::tie(b.filePath, b.box.y, b.box.x, b.box.width, b.box.height, b.id);
    });
    std::vector<std::vector<double>> vectors;
    vectors.reserve(pending.size());
    for (size_t i : pending) vectors.push_back(*db.faces[i].embedding());
    const size_t minimum = static_cast<size_t>(std::max<int64_t>(2, config.thresholds.minGroupSize));
    // People are numbered in the order of their first face in the database.
    std::vector<std::pair<size_t, std::vector<size_t>>> groups; // first database position, members
    for (auto& members : cluster(vectors, config.thresholds.high, config.measure())) {
        if (members.size() < minimum) continue;
        size_t first = db.faces.size();
        for (size_t member : members) first = std::min(first, pending[member]);
        groups.emplace_back(first, std::move(members));
    }
    std::sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& [first, members] : groups) {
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
