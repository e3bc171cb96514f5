/*
 * Turns the faces database into display records without changing it. build() first makes a lookup
 * of names and places each face with its person or in one of three queues; the people, queue and
 * count steps then work from that one sorting. The merge step has to come after the people step,
 * since it copies finished person views. The sorting holds pointers into the database's own face
 * list, so that list must stay unchanged until build() is done.
 */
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
        // A suggestion can name a person the database does not list. The failed lookup then leaves
        // the suggestion fields unset, though the face stays in the queue sortedFaces() chose for
        // it.
        if (auto name = names.find(face.suggestion->personId); name != names.end()) {
            out.suggestionPersonId = face.suggestion->personId;
            out.suggestionPersonName = name->second;
            out.similarity = face.suggestion->similarity;
            out.level = face.suggestion->level;
        }
    }
    return out;
}

// The cut is made in the order given, so the caller's sorting decides which faces survive the
// limit.
std::vector<FaceView> views(const std::vector<const FaceRecord*>& faces, size_t limit, const NameIndex& names) {
    std::vector<FaceView> out;
    out.reserve(std::min(limit, faces.size()));
    for (size_t i = 0; i < faces.size() && i < limit; ++i) out.push_back(view(*faces[i], names));
    return out;
}

// Each face passed in must hold a suggestion, because the comparison reads it unchecked;
// sortedFaces() passes only the two queues that guarantee this. Equal similarities keep database
// order.
void bySimilarity(std::vector<const FaceRecord*>& faces) {
    std::stable_sort(faces.begin(), faces.end(), [](const FaceRecord* x, const FaceRecord* y) {
        return x->suggestion->similarity > y->suggestion->similarity;
    });
}

NameIndex namesOf(const FaceDatabase& db) {
    NameIndex names;
    // If two people share an id, the first one's name is kept.
    for (const FacePersonRecord& person : db.people) names.try_emplace(person.id, person.name);
    return names;
}

// Every face in database order: a person's, or one of the three queues.
struct SortedFaces {
    // Faces keyed by an id that no person record bears reach neither the people list nor a queue,
    // yet still count in FaceCounts::faces.
    std::unordered_map<std::string, std::vector<const FaceRecord*>> byPerson;
    std::vector<const FaceRecord*> strong, review, unassigned;
};

SortedFaces sortedFaces(const FaceDatabase& db) {
    SortedFaces sorted;
    for (const FaceRecord& face : db.faces) {
        // The person is tested first, so an assigned face that still carries a suggestion goes to
        // its person and not to a queue.
        if (face.personId) {
            sorted.byPerson[*face.personId].push_back(&face);
        } else if (!face.suggestion) {
            sorted.unassigned.push_back(&face);
        } else if (face.suggestion->level == SuggestionLevel::high) {
            sorted.strong.push_back(&face);
        } else {
            sorted.review.push_back(&face);
        }
    }
    bySimilarity(sorted.strong);
    bySimilarity(sorted.review);
    return sorted;
}

// One person with its counts and first faces, those with a thumbnail and the
// best scores first.
FacePersonView personView(const FacePersonRecord& person, std::vector<const FaceRecord*> faces,
                          const NameIndex& names) {
    // The list was passed by value, so this reordering leaves the shared sorting untouched.
    std::stable_sort(faces.begin(), faces.end(), [](const FaceRecord* x, const FaceRecord* y) {
        if (x->thumb.has_value() != y->thumb.has_value()) return x->thumb.has_value();
        return x->score > y->score;
    });
    FacePersonView out;
    out.id = person.id;
    out.name = person.name;
    out.named = person.named;
    out.origin = person.origin;
    out.faceCount = static_cast<int64_t>(faces.size());
    // A set, because one picture can hold several faces: three faces from two files give faceCount
    // 3 and photoCount 2.
    std::unordered_set<std::string> files;
    for (const FaceRecord* face : faces) {
        files.insert(face->filePath);
        if (face->source == FaceSourceName::legacy) ++out.legacyCount;
        // The tallies run over all the person's faces, before the display limit is applied below.
        if (face->assignment == "auto") ++out.unreviewedCount;
        // Faces with a thumbnail were sorted to the front, so this picks the one with the best
        // score among them. The person's own stored thumbnail is only the fallback.
        if (!out.thumb && face->thumb) out.thumb = face->thumb;
    }
    out.photoCount = static_cast<int64_t>(files.size());
    if (!out.thumb) out.thumb = person.thumb;
    out.faces = views(faces, FaceOverview::perGroupLimit, names);
    // Exactly 60 faces are shown whole; the 61st sets the flag.
    out.facesTruncated = faces.size() > FaceOverview::perGroupLimit;
    return out;
}

// Unnamed people first, then by name as people sort names.
std::vector<FacePersonView> peopleViews(const FaceDatabase& db, const SortedFaces& sorted, const NameIndex& names) {
    std::vector<FacePersonView> people;
    people.reserve(db.people.size());
    for (const FacePersonRecord& person : db.people) {
        // A person without faces still gets a view, with all counts at zero.
        auto found = sorted.byPerson.find(person.id);
        people.push_back(personView(
            person, found != sorted.byPerson.end() ? found->second : std::vector<const FaceRecord*>{}, names));
    }
    // The numeric comparison puts "Person 2" before "Person 10". People who compare equal keep
    // database order.
    std::stable_sort(people.begin(), people.end(), [](const FacePersonView& x, const FacePersonView& y) {
        if (x.named != y.named) return !x.named;
        return platform::Text::compareCaseInsensitiveNumeric(x.name, y.name) < 0;
    });
    return people;
}

// The first merge candidates whose two people are both shown.
std::vector<FaceMergeView> mergeViews(const FaceDatabase& db, const FaceConfig& config,
                                      const std::vector<FacePersonView>& people) {
    // The pointers lead into people, which must not grow or be reordered while this map is in use.
    std::unordered_map<std::string, const FacePersonView*> shown;
    for (const FacePersonView& person : people) shown.try_emplace(person.id, &person);
    std::vector<FaceMergeView> out;
    const auto candidates = FaceGrouping::mergeCandidates(db, config);
    for (size_t i = 0; i < candidates.size() && i < FaceOverview::mergeLimit; ++i) {
        auto a = shown.find(candidates[i].a);
        auto b = shown.find(candidates[i].b);
        if (a == shown.end() || b == shown.end()) continue;
        // Both views are copied whole, faces included, so a merge entry does not depend on the
        // people list afterwards.
        out.push_back(FaceMergeView{*a->second, *b->second, candidates[i].similarity, candidates[i].level});
    }
    return out;
}

// The queue counts come from the full queues, not from the capped lists in the overview.
FaceCounts countsOf(const FaceDatabase& db, const FaceConfig& config, const SortedFaces& sorted) {
    FaceCounts counts;
    counts.people = static_cast<int64_t>(db.people.size());
    counts.faces = static_cast<int64_t>(db.faces.size());
    counts.suggested = static_cast<int64_t>(sorted.strong.size());
    counts.review = static_cast<int64_t>(sorted.review.size());
    counts.unassigned = static_cast<int64_t>(sorted.unassigned.size());
    counts.files = static_cast<int64_t>(db.files.size());
    // These tallies overlap: one face can be legacy and low quality at once. A face without an
    // engine never counts as the active engine's.
    for (const FaceRecord& face : db.faces) {
        if (face.source == FaceSourceName::legacy) ++counts.legacyFaces;
        if (face.lowQuality) ++counts.lowQuality;
        if (face.engine && *face.engine == config.engineId) ++counts.activeEngineFaces;
    }
    return counts;
}

} // namespace

FaceOverview FaceOverview::build(const FaceDatabase& db, const FaceConfig& config) {
    const NameIndex names = namesOf(db);
    const SortedFaces sorted = sortedFaces(db);
    FaceOverview overview;
    overview.people = peopleViews(db, sorted, names);
    // Reads overview.people, so it cannot move above the line that fills it.
    overview.mergeSuggestions = mergeViews(db, config, overview.people);
    overview.suggested = views(sorted.strong, suggestedLimit, names);
    overview.review = views(sorted.review, reviewLimit, names);
    overview.unassigned = views(sorted.unassigned, unassignedLimit, names);
    overview.counts = countsOf(db, config, sorted);
    return overview;
}

} // namespace orvel::faces
