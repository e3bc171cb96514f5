#include "faces/face_grouping.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <unordered_map>

#include "faces/face_join.h"
#include "platform/parallel_for.h"
#include "platform/task_pool.h"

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

// The best profile for a vector among the candidates `each` offers, in
// profile order, each with those of its members that can reach `medium`
// (or all of them): a score that reaches `medium` is the smaller of the
// centroid's similarity and a member's, so members below it never decide.
template <class EachCandidate>
std::optional<FaceSuggestionRecord> bestMatch(const NormedVector& vector, const std::string& faceId,
                                              const FaceDatabase& db, const FaceConfig& config, EachCandidate each) {
    const GroupProfile* best = nullptr;
    double bestScore = 0;
    each([&](const GroupProfile& profile, const auto& members, auto at) {
        if (isRejected(db, faceId, profile.personId)) return;
        // Only a score at medium or above, and above the best so far, matters.
        const double s = clusterScore(vector, profile.centroid, members, at,
                                      best ? bestScore : config.thresholds.medium, best == nullptr);
        if (s < config.thresholds.medium) return;
        if (!best || s > bestScore) {
            best = &profile;
            bestScore = s;
        }
    });
    if (!best) return std::nullopt;
    return FaceSuggestionRecord{best->personId, bestScore, levelOf(bestScore, config.thresholds)};
}

// Faces matched a block at a time, so their candidate lists stay small.
constexpr size_t kSuggestBlock = 4096;
// Faces clustered a block at a time, for the same reason.
constexpr size_t kClusterBlock = 2048;

std::vector<const NormedVector*> addressesOf(const std::vector<NormedVector>& vectors) {
    std::vector<const NormedVector*> out;
    out.reserve(vectors.size());
    for (const NormedVector& vector : vectors) out.push_back(&vector);
    return out;
}

// What suggestion() gives each face, found through the faces' candidate members.
std::vector<std::optional<FaceSuggestionRecord>> suggestionsFor(const std::vector<FaceRecord*>& faces,
                                                                const FaceDatabase& db,
                                                                const std::vector<GroupProfile>& profiles,
                                                                const FaceConfig& config) {
    std::vector<std::optional<FaceSuggestionRecord>> out(faces.size());
    if (profiles.empty()) return out;
    // At a medium of 0 or below a profile no face is close to can still match.
    if (!(config.thresholds.medium > 0)) {
        for (size_t i = 0; i < faces.size(); ++i) out[i] = suggestion(*faces[i], db, profiles, config);
        return out;
    }
    std::vector<const NormedVector*> members; // profile by profile, so candidates come in profile order
    std::vector<uint32_t> ownerOf, positionOf;
    for (size_t p = 0; p < profiles.size(); ++p)
        for (size_t m = 0; m < profiles[p].members.size(); ++m) {
            members.push_back(&profiles[p].members[m]);
            ownerOf.push_back(static_cast<uint32_t>(p));
            positionOf.push_back(static_cast<uint32_t>(m));
        }
    const JoinRows base(members, config.measure());
    std::vector<size_t> eligible;
    for (size_t i = 0; i < faces.size(); ++i)
        if (isEligible(*faces[i], config)) eligible.push_back(i);
    for (size_t from = 0; from < eligible.size(); from += kSuggestBlock) {
        const size_t count = std::min(kSuggestBlock, eligible.size() - from);
        std::vector<NormedVector> vectors;
        vectors.reserve(count);
        for (size_t k = 0; k < count; ++k) vectors.emplace_back(*faces[eligible[from + k]]->embedding(), config.measure());
        const JoinRows rows(addressesOf(vectors), config.measure());
        const auto lists = rows.candidates(0, count, base, config.thresholds.medium, false);
        platform::parallelFor(count, platform::WorkerPool::cores(), platform::CancelFlag(), [&](size_t k) {
            const std::vector<uint32_t>& list = lists[k];
            const FaceRecord& face = *faces[eligible[from + k]];
            out[eligible[from + k]] = bestMatch(vectors[k], face.id, db, config, [&](auto&& consider) {
                std::vector<uint32_t> positions;
                for (size_t a = 0; a < list.size();) {
                    const uint32_t owner = ownerOf[list[a]];
                    positions.clear();
                    for (; a < list.size() && ownerOf[list[a]] == owner; ++a) positions.push_back(positionOf[list[a]]);
                    const GroupProfile& profile = profiles[owner];
                    consider(profile, positions, [&](uint32_t m) -> const NormedVector& { return profile.members[m]; });
                }
            });
        });
    }
    return out;
}

// The greedy pass over vectors in order. A vector joins a cluster only
// through a member at the threshold or above (its score is the smaller of the
// centroid's similarity and its best member's), so each vector is scored
// against the clusters of its candidate members only.
std::vector<std::vector<size_t>> clusterNormed(const std::vector<NormedVector>& normed, double threshold,
                                               FaceMeasure measure) {
    // Members are positions in `normed`; the centroid is the running sum over
    // them in joining order divided by their count, as FaceMath::centroid
    // forms it. A cluster of one keeps neither: its centroid is its vector.
    struct Working {
        std::vector<size_t> idx;
        std::vector<double> sum;
        NormedVector centroid;
    };
    const auto at = [&](uint32_t m) -> const NormedVector& { return normed[m]; };
    const JoinRows rows(addressesOf(normed), measure);
    // A score above 0 needs a member above 0: 0.0001 or more, once rounded.
    const double floor = std::max(threshold, 1e-4);
    std::vector<Working> clusters;
    const auto centroidOf = [&](const Working& c) -> const NormedVector& {
        return c.idx.size() == 1 ? normed[c.idx.front()] : c.centroid;
    };
    std::vector<uint32_t> clusterOf(normed.size());
    std::vector<std::pair<uint32_t, uint32_t>> near; // (cluster, member)
    std::vector<uint32_t> members;
    for (size_t from = 0; from < normed.size(); from += kClusterBlock) {
        const size_t to = std::min(normed.size(), from + kClusterBlock);
        const auto lists = rows.candidates(from, to, rows, floor, true);
        for (size_t i = from; i < to; ++i) {
            near.clear();
            for (uint32_t j : lists[i - from]) near.emplace_back(clusterOf[j], j);
            std::sort(near.begin(), near.end());
            // The first cluster of the highest score joins, if that reaches the
            // threshold: clusters below it never matter, so they are not scored in full.
            size_t best = clusters.size();
            double bestScore = 0;
            for (size_t a = 0; a < near.size();) {
                const uint32_t c = near[a].first;
                members.clear();
                for (; a < near.size() && near[a].first == c; ++a) members.push_back(near[a].second);
                const bool none = best == clusters.size();
                const double s =
                    clusterScore(normed[i], centroidOf(clusters[c]), members, at, none ? threshold : bestScore, none);
                if (!(s >= threshold)) continue;
                if (none || s > bestScore) {
                    best = c;
                    bestScore = s;
                }
            }
            if (best < clusters.size() && bestScore > 0) {
                Working& joined = clusters[best];
                const size_t n = normed[joined.idx.front()].values.size();
                if (joined.idx.size() == 1) {
                    joined.sum.assign(n, 0.0);
                    for (size_t k = 0; k < n; ++k) joined.sum[k] += normed[joined.idx.front()].values[k];
                }
                joined.idx.push_back(i);
                if (normed[i].values.size() == n)
                    for (size_t k = 0; k < n; ++k) joined.sum[k] += normed[i].values[k];
                std::vector<double> centroid = joined.sum;
                const double count = static_cast<double>(joined.idx.size());
                for (double& value : centroid) value /= count;
                joined.centroid = NormedVector(std::move(centroid), measure);
                clusterOf[i] = static_cast<uint32_t>(best);
            } else {
                clusterOf[i] = static_cast<uint32_t>(clusters.size());
                clusters.push_back(Working{{i}, {}, {}});
            }
        }
    }
    std::vector<std::vector<size_t>> out;
    out.reserve(clusters.size());
    for (Working& working : clusters) out.push_back(std::move(working.idx));
    return out;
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
    return bestMatch(vector, face.id, db, config, [&](auto&& consider) {
        for (const GroupProfile& profile : profiles) consider(profile, profile.members, itself);
    });
}

void recomputeSuggestions(FaceDatabase& db, const FaceConfig& config, const std::unordered_set<std::string>* onlyIds) {
    const auto profiles = buildProfiles(db, config);
    std::vector<FaceRecord*> unassigned;
    for (FaceRecord& face : db.faces) {
        if (face.personId)
            face.suggestion.reset();
        else if (!onlyIds || onlyIds->contains(face.id))
            unassigned.push_back(&face);
    }
    auto found = suggestionsFor(unassigned, db, profiles, config);
    for (size_t i = 0; i < unassigned.size(); ++i) unassigned[i]->suggestion = std::move(found[i]);
}

std::vector<std::vector<size_t>> cluster(const std::vector<std::vector<double>>& vectors, double threshold,
                                         FaceMeasure measure) {
    std::vector<NormedVector> normed;
    normed.reserve(vectors.size());
    for (const auto& vector : vectors) normed.emplace_back(vector, measure);
    return clusterNormed(normed, threshold, measure);
}

IntegrateStats integratePending(FaceDatabase& db, const FaceConfig& config) {
    IntegrateStats stats;
    auto count = [&](const FaceSuggestionRecord& found) {
        ++(found.level == SuggestionLevel::high ? stats.suggestedHigh : stats.suggestedMedium);
    };
    auto profiles = buildProfiles(db, config);
    std::vector<FaceRecord*> fresh;
    std::vector<size_t> freshAt;
    for (size_t i = 0; i < db.faces.size(); ++i) {
        FaceRecord& face = db.faces[i];
        if (face.grouped || face.personId) continue;
        face.grouped = true;
        fresh.push_back(&face);
        freshAt.push_back(i);
    }
    auto found = suggestionsFor(fresh, db, profiles, config);
    std::vector<size_t> pending;
    for (size_t k = 0; k < fresh.size(); ++k) {
        FaceRecord& face = *fresh[k];
        face.suggestion = std::move(found[k]);
        if (face.suggestion)
            count(*face.suggestion);
        else if (isEligible(face, config))
            pending.push_back(freshAt[k]);
    }
    fresh.clear();
    freshAt.clear();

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
    std::vector<NormedVector> vectors;
    vectors.reserve(pending.size());
    for (size_t i : pending) vectors.emplace_back(*db.faces[i].embedding(), config.measure());
    const size_t minimum = static_cast<size_t>(std::max<int64_t>(2, config.thresholds.minGroupSize));
    // People are numbered in the order of their first face in the database.
    std::vector<std::pair<size_t, std::vector<size_t>>> groups; // first database position, members
    for (auto& members : clusterNormed(vectors, config.thresholds.high, config.measure())) {
        if (members.size() < minimum) continue;
        size_t first = db.faces.size();
        for (size_t member : members) first = std::min(first, pending[member]);
        groups.emplace_back(first, std::move(members));
    }
    vectors = {};
    std::sort(groups.begin(), groups.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (const auto& group : groups) {
        const std::vector<size_t>& members = group.second;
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
        std::vector<FaceRecord*> left;
        for (size_t i : pending)
            if (!db.faces[i].personId) left.push_back(&db.faces[i]);
        auto again = suggestionsFor(left, db, profiles, config);
        for (size_t k = 0; k < left.size(); ++k) {
            left[k]->suggestion = std::move(again[k]);
            if (left[k]->suggestion) count(*left[k]->suggestion);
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
