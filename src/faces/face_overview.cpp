#include "faces/face_overview.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "platform/text.h"

namespace orvel::faces {

namespace {

using NameIndex = std::unordered_map<std::string, std::string>;

FaceView view(const FaceRecord& face, const NameIndex& names) {
    FaceView out;
    out.id = face.id;
    out.thumb = face.thumb;
    out.fileName = face.fileName();
    out.filePath = face.filePath;
    out.source = face.source;
    out.engine = face.engine;
    out.assignment = face.assignment;
    out.personId = face.personId;
    out.lowQuality = face.lowQuality;
    if (face.suggestion) {
        if (auto name = names.find(face.suggestion->personId); name != names.end()) {
            out.suggestionPersonId = face.suggestion->personId;
            out.suggestionPersonName = name->second;
            out.similarity = face.suggestion->similarity;
            out.level = face.suggestion->level;
        }
    }
    return out;
}

std::vector<FaceView> views(const std::vector<const FaceRecord*>& faces, size_t limit, const NameIndex& names) {
    std::vector<FaceView> out;
    out.reserve(std::min(limit, faces.size()));
    for (size_t i = 0; i < faces.size() && i < limit; ++i) out.push_back(view(*faces[i], names));
    return out;
}

void bySimilarity(std::vector<const FaceRecord*>& faces) {
    std::stable_sort(faces.begin(), faces.end(), [](const FaceRecord* x, const FaceRecord* y) {
        return x->suggestion->similarity > y->suggestion->similarity;
    });
}

} // namespace

FaceOverview FaceOverview::build(const FaceDatabase& db, const FaceConfig& config) {
    FaceOverview overview;
    NameIndex names;
    for (const FacePersonRecord& person : db.people) names.try_emplace(person.id, person.name);

    std::unordered_map<std::string, std::vector<const FaceRecord*>> byPerson;
    std::vector<const FaceRecord*> strong, review, unassigned;
    for (const FaceRecord& face : db.faces) {
        if (face.personId) {
            byPerson[*face.personId].push_back(&face);
        } else if (!face.suggestion) {
            unassigned.push_back(&face);
        } else if (face.suggestion->level == SuggestionLevel::high) {
            strong.push_back(&face);
        } else {
            review.push_back(&face);
        }
    }

    for (const FacePersonRecord& person : db.people) {
        std::vector<const FaceRecord*> faces;
        if (auto found = byPerson.find(person.id); found != byPerson.end()) faces = found->second;
        std::stable_sort(faces.begin(), faces.end(), [](const FaceRecord* x, const FaceRecord* y) {
            if (x->thumb.has_value() != y->thumb.has_value()) return x->thumb.has_value();
            return x->score > y->score;
        });
        FacePersonView personView;
        personView.id = person.id;
        personView.name = person.name;
        personView.named = person.named;
        personView.origin = person.origin;
        personView.faceCount = static_cast<int64_t>(faces.size());
        std::unordered_set<std::string> files;
        for (const FaceRecord* face : faces) {
            files.insert(face->filePath);
            if (face->source == FaceSourceName::legacy) ++personView.legacyCount;
            if (face->assignment == "auto") ++personView.unreviewedCount;
            if (!personView.thumb && face->thumb) personView.thumb = face->thumb;
        }
        personView.photoCount = static_cast<int64_t>(files.size());
        if (!personView.thumb) personView.thumb = person.thumb;
        personView.faces = views(faces, perGroupLimit, names);
        personView.facesTruncated = faces.size() > perGroupLimit;
        overview.people.push_back(std::move(personView));
    }
    std::stable_sort(overview.people.begin(), overview.people.end(),
                     [](const FacePersonView& x, const FacePersonView& y) {
                         if (x.named != y.named) return !x.named;
                         return platform::Text::compareCaseInsensitiveNumeric(x.name, y.name) < 0;
                     });

    bySimilarity(strong);
    bySimilarity(review);

    std::unordered_map<std::string, const FacePersonView*> personViews;
    for (const FacePersonView& personView : overview.people) personViews.try_emplace(personView.id, &personView);
    const auto candidates = FaceGrouping::mergeCandidates(db, config);
    for (size_t i = 0; i < candidates.size() && i < mergeLimit; ++i) {
        auto a = personViews.find(candidates[i].a);
        auto b = personViews.find(candidates[i].b);
        if (a == personViews.end() || b == personViews.end()) continue;
        overview.mergeSuggestions.push_back(
            FaceMergeView{*a->second, *b->second, candidates[i].similarity, candidates[i].level});
    }

    overview.suggested = views(strong, suggestedLimit, names);
    overview.review = views(review, reviewLimit, names);
    overview.unassigned = views(unassigned, unassignedLimit, names);

    FaceCounts& counts = overview.counts;
    counts.people = static_cast<int64_t>(db.people.size());
    counts.faces = static_cast<int64_t>(db.faces.size());
    counts.suggested = static_cast<int64_t>(strong.size());
    counts.review = static_cast<int64_t>(review.size());
    counts.unassigned = static_cast<int64_t>(unassigned.size());
    counts.files = static_cast<int64_t>(db.files.size());
    for (const FaceRecord& face : db.faces) {
        if (face.source == FaceSourceName::legacy) ++counts.legacyFaces;
        if (face.lowQuality) ++counts.lowQuality;
        if (face.engine && *face.engine == config.engineId) ++counts.activeEngineFaces;
    }
    return overview;
}

} // namespace orvel::faces
