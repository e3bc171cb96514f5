/*
 * Carries out a user's corrections to face groups directly on a FaceDatabase. The apply function
 * picks the handler for the action held in the variant. Handlers that take face ids turn them into
 * positions with indices, then change the faces' personId, assignment and suggestion, and record
 * rejections where the user has said no. Actions that move faces finish with cleanup, which drops
 * people left without faces, and recomputeSuggestions, which refreshes the proposals. The outcome
 * comes back as a FaceActionResult whose message is worded for the user.
 */
#include "faces/face_actions.h"

#include <algorithm>
#include <unordered_set>

#include "platform/formatters.h"
#include "platform/text.h"

namespace orvel::faces {

namespace FaceActions {

namespace {

FaceActionResult refused(std::string message) {
    return FaceActionResult{false, std::move(message)};
}

FaceActionResult done(std::string message) {
    return FaceActionResult{true, std::move(message)};
}

bool personExists(const FaceDatabase& db, std::string_view id) {
    return std::any_of(db.people.begin(), db.people.end(), [&](const FacePersonRecord& p) { return p.id == id; });
}

// Returns a pointer into db.people, so it holds only until a person is added or removed; newPerson
// and cleanup both do that.
FacePersonRecord* findPerson(FaceDatabase& db, std::string_view id) {
    for (FacePersonRecord& person : db.people)
        if (person.id == id) return &person;
    return nullptr;
}

// In a rejection pair, a is the face id and b the person id. The order matters, because merge and
// cleanup look for people only in b. A pair already on record is not added twice.
void addRejection(FaceDatabase& db, const std::string& faceId, const std::string& personId) {
    if (!FaceGrouping::isRejected(db, faceId, personId)) db.rejections.push_back(IdPair{faceId, personId});
}

// A person from the user's name, or the next default name when there is none.
std::string newPerson(FaceDatabase& db, const std::optional<std::string>& name) {
    FacePersonRecord person;
    const std::string trimmed = platform::Text::trimmed(name.value_or(""));
    // A typed name leaves the counter alone. Without one, a counter at 4 gives "Person 4" and
    // moves on to 5. A blank name counts as none, since it is trimmed first.
    if (!trimmed.empty()) {
        person.id = newFaceId("person");
        person.name = trimmed;
        person.named = !FaceMath::isDefaultName(trimmed);
    } else {
        person.name = "Person " + std::to_string(db.nextPersonNumber);
        ++db.nextPersonNumber;
        person.id = newFaceId("person");
        person.named = false;
    }
    person.origin = "user";
    person.createdAt = isoNow();
    person.updatedAt = isoNow();
    // The new person has no faces yet, so callers must place some before cleanup runs, or cleanup
    // would delete it again.
    db.people.push_back(person);
    return person.id;
}

void placeByUser(FaceRecord& face, const std::string& personId) {
    face.personId = personId;
    face.assignment = "user";
    face.suggestion.reset();
    face.grouped = true;
}

// Turns suggestions into user assignments. Faces already in a group, without a suggestion, or
// whose suggested person is gone are skipped and not counted.
FaceActionResult approve(const action::Approve& a, FaceDatabase& db, const FaceConfig& config) {
    size_t count = 0;
    for (size_t i : indices(db, a.faceIds)) {
        FaceRecord& face = db.faces[i];
        if (face.personId || !face.suggestion || !personExists(db, face.suggestion->personId)) continue;
        // Copied because the reset below destroys the suggestion that holds the string.
        const std::string personId = face.suggestion->personId;
        face.personId = personId;
        face.assignment = "user";
        clearRejection(db, face.id, personId);
        face.suggestion.reset();
        ++count;
    }
    FaceGrouping::recomputeSuggestions(db, config);
    cleanup(db);
    if (count == 0) return refused("Nothing to approve.");
    return done("Approved " + platform::plural(int64_t(count), "match", "es") + ".");
}

// The rejection is stored before the suggestion is cleared, as the person id is read from it. The
// ids collected in noted go on to recomputeSuggestions and also give the count for the message.
FaceActionResult reject(const action::Reject& a, FaceDatabase& db, const FaceConfig& config) {
    std::unordered_set<std::string> noted;
    for (size_t i : indices(db, a.faceIds)) {
        FaceRecord& face = db.faces[i];
        if (face.personId || !face.suggestion) continue;
        addRejection(db, face.id, face.suggestion->personId);
        face.suggestion.reset();
        noted.insert(face.id);
    }
    FaceGrouping::recomputeSuggestions(db, config, &noted);
    if (noted.empty()) return refused("Nothing to reject.");
    return done("Rejected " + platform::plural(int64_t(noted.size()), "suggestion") +
                "; they won't be suggested for that group again.");
}

// Takes faces from any group or none, and an older rejection of the target is withdrawn because
// the user has now chosen it. A group emptied by the move disappears in cleanup.
FaceActionResult assign(const action::Assign& a, FaceDatabase& db, const FaceConfig& config) {
    if (!personExists(db, a.personId)) return refused("Nothing moved.");
    const auto selected = indices(db, a.faceIds);
    for (size_t i : selected) {
        placeByUser(db.faces[i], a.personId);
        clearRejection(db, db.faces[i].id, a.personId);
    }
    FaceGrouping::recomputeSuggestions(db, config);
    cleanup(db);
    if (selected.empty()) return refused("Nothing moved.");
    return done("Moved " + platform::plural(int64_t(selected.size()), "face") + ".");
}

FaceActionResult create(const action::Create& a, FaceDatabase& db, const FaceConfig& config) {
    const auto selected = indices(db, a.faceIds);
    // Checked before newPerson, so that an empty selection does not use up a default number.
    if (selected.empty()) return refused("Select at least one face.");
    const std::string id = newPerson(db, a.name);
    for (size_t i : selected) placeByUser(db.faces[i], id);
    FaceGrouping::recomputeSuggestions(db, config);
    cleanup(db);
    return done("Created a new group.");
}

FaceActionResult remove(const action::Remove& a, FaceDatabase& db, const FaceConfig& config) {
    size_t count = 0;
    for (size_t i : indices(db, a.faceIds)) {
        FaceRecord& face = db.faces[i];
        if (!face.personId) continue;
        // Must come before personId is reset, since it reads the group being left. If this was the
        // group's last face, cleanup removes the person and this rejection along with it.
        addRejection(db, face.id, *face.personId);
        face.personId.reset();
        face.assignment.reset();
        face.suggestion.reset();
        face.grouped = true;
        ++count;
    }
    cleanup(db);
    FaceGrouping::recomputeSuggestions(db, config);
    if (count < 1) return refused("Nothing removed.");
    return done("Removed " + platform::plural(int64_t(count), "face") + " from the group.");
}

FaceActionResult merge(const action::Merge& a, FaceDatabase& db, const FaceConfig& config) {
    // Merging a group into itself is refused, and both people must exist because the lookups
    // further down are dereferenced without another check.
    if (a.targetId == a.sourceId || !personExists(db, a.targetId) || !personExists(db, a.sourceId))
        return refused("Could not merge those groups.");
    for (FaceRecord& face : db.faces) {
        if (face.personId != a.sourceId) continue;
        face.personId = a.targetId;
        // Faces that grouping had placed automatically count as the user's choice once merged,
        // because the user decided where they belong.
        if (face.assignment == "auto") face.assignment = "user";
    }

    // Rejections of the source now apply to the target. A face that had rejected both ends up with
    // two equal pairs, of which the loop below keeps the first.
    for (IdPair& pair : db.rejections)
        if (pair.b == a.sourceId) pair.b = a.targetId;
    std::vector<IdPair> unique;
    std::unordered_set<std::string> seen;
    // The zero character keeps the two ids apart in the key: without it, "ab" with "c" and "a"
    // with "bc" would look the same.
    for (const IdPair& pair : db.rejections)
        if (seen.insert(pair.a + '\0' + pair.b).second) unique.push_back(pair);
    // A face is never rejected for the person it belongs to.
    std::unordered_set<std::string> belongs;
    for (const FaceRecord& face : db.faces)
        if (face.personId) belongs.insert(face.id + '\0' + *face.personId);
    // Example: a face in the target had rejected the source. After the rewrite above it would be
    // rejected for its own group, so that pair goes.
    std::erase_if(unique, [&](const IdPair& pair) { return belongs.contains(pair.a + '\0' + pair.b); });
    db.rejections = std::move(unique);

    // The source is copied, while the target is a reference into db.people that must not be used
    // after the cleanup below.
    const FacePersonRecord source = *findPerson(db, a.sourceId);
    FacePersonRecord& target = *findPerson(db, a.targetId);
    // A name the user gave wins over a default one. When both groups are named, the target keeps
    // its own name.
    if (!target.named && source.named) {
        target.name = source.name;
        target.named = true;
    }
    if (!target.thumb) target.thumb = source.thumb;
    target.updatedAt = isoNow();

    for (IdPair& pair : db.rejectedMerges) {
        if (pair.a == a.sourceId) pair.a = a.targetId;
        if (pair.b == a.sourceId) pair.b = a.targetId;
    }
    // A dismissed merge between these two groups now names the target twice and means nothing, so
    // it is dropped. Pairs with a third group stay, now pointing to the target.
    std::erase_if(db.rejectedMerges, [](const IdPair& pair) { return pair.a == pair.b; });

    cleanup(db);
    FaceGrouping::recomputeSuggestions(db, config);
    return done("Merged the groups.");
}

// Only records the pair; no face moves, so neither cleanup nor new suggestions follow. Repeating a
// dismissal adds nothing and still succeeds.
FaceActionResult dismissMerge(const action::DismissMerge& a, FaceDatabase& db) {
    if (a.a != a.b && !FaceGrouping::isMergeRejected(db, a.a, a.b)) db.rejectedMerges.push_back(IdPair{a.a, a.b});
    return done("Okay, these won't be suggested as the same group again.");
}

FaceActionResult split(const action::Split& a, FaceDatabase& db, const FaceConfig& config) {
    std::vector<size_t> chosen;
    // Selected faces from other groups are ignored, so only members of the group being split can
    // move.
    for (size_t i : indices(db, a.faceIds))
        if (db.faces[i].personId == a.personId) chosen.push_back(i);
    const auto groupSize = static_cast<size_t>(std::count_if(
        db.faces.begin(), db.faces.end(), [&](const FaceRecord& face) { return face.personId == a.personId; }));
    // With 5 faces in the group, choosing 1 to 4 splits it. Choosing all 5 would merely swap the
    // group for a new one, and choosing none would create an empty one.
    if (chosen.empty() || chosen.size() == groupSize)
        return refused("Select some (but not all) faces of the group to split.");
    const std::string id = newPerson(db, a.name);
    for (size_t i : chosen) {
        FaceRecord& face = db.faces[i];
        // The moved faces reject their old group, which still exists because at least one face
        // stays behind.
        addRejection(db, face.id, a.personId);
        face.personId = id;
        face.assignment = "user";
    }
    cleanup(db);
    FaceGrouping::recomputeSuggestions(db, config);
    return done("Moved the selected faces into a new group.");
}

// Unlike remove, this records no rejections: the person loses all its faces, so cleanup deletes it
// together with any rejections that name it.
FaceActionResult dissolve(const action::Dissolve& a, FaceDatabase& db, const FaceConfig& config) {
    size_t count = 0;
    for (FaceRecord& face : db.faces) {
        if (face.personId != a.personId) continue;
        face.personId.reset();
        face.assignment.reset();
        face.suggestion.reset();
        ++count;
    }
    cleanup(db);
    FaceGrouping::recomputeSuggestions(db, config);
    if (count < 1) return refused("Nothing to dissolve.");
    return done("Dissolved the group; " + std::to_string(count) + " faces are unassigned now.");
}

FaceActionResult rename(const action::Rename& a, FaceDatabase& db) {
    const std::string name = platform::Text::truncateGraphemes(platform::Text::trimmed(a.name), 120);
    FacePersonRecord* person = findPerson(db, a.personId);
    if (!person || name.empty()) return refused("Could not rename that group.");
    person->name = name;
    // Typing a default name leaves the person unnamed, so a later merge may replace it with the
    // name of the other group.
    person->named = !FaceMath::isDefaultName(name);
    person->updatedAt = isoNow();
    return done("Name saved.");
}

} // namespace

// Each branch is compiled only for its own action type. A new alternative in FaceAction needs a
// branch here too, since the lambda has no return after the last one.
FaceActionResult apply(const FaceAction& faceAction, FaceDatabase& db, const FaceConfig& config) {
    return std::visit(
        [&](const auto& a) -> FaceActionResult {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, action::Approve>) return approve(a, db, config);
            if constexpr (std::is_same_v<A, action::Reject>) return reject(a, db, config);
            if constexpr (std::is_same_v<A, action::Assign>) return assign(a, db, config);
            if constexpr (std::is_same_v<A, action::Create>) return create(a, db, config);
            if constexpr (std::is_same_v<A, action::Remove>) return remove(a, db, config);
            if constexpr (std::is_same_v<A, action::Merge>) return merge(a, db, config);
            if constexpr (std::is_same_v<A, action::DismissMerge>) return dismissMerge(a, db);
            if constexpr (std::is_same_v<A, action::Split>) return split(a, db, config);
            if constexpr (std::is_same_v<A, action::Dissolve>) return dissolve(a, db, config);
            if constexpr (std::is_same_v<A, action::Rename>) return rename(a, db);
        },
        faceAction);
}

// The order matters: people without faces go first, and the ids of those left then decide which
// rejections, rejected merges and suggestions stay. Faces themselves are never removed.
void cleanup(FaceDatabase& db) {
    std::unordered_set<std::string> carried;
    for (const FaceRecord& face : db.faces)
        if (face.personId) carried.insert(*face.personId);
    std::erase_if(db.people, [&](const FacePersonRecord& person) { return !carried.contains(person.id); });
    std::unordered_set<std::string> remaining;
    for (const FacePersonRecord& person : db.people) remaining.insert(person.id);
    std::erase_if(db.rejections, [&](const IdPair& pair) { return !remaining.contains(pair.b); });
    std::erase_if(db.rejectedMerges,
                  [&](const IdPair& pair) { return !remaining.contains(pair.a) || !remaining.contains(pair.b); });
    for (FaceRecord& face : db.faces)
        if (face.suggestion && !remaining.contains(face.suggestion->personId)) face.suggestion.reset();
}

void clearRejection(FaceDatabase& db, std::string_view faceId, std::string_view personId) {
    std::erase_if(db.rejections, [&](const IdPair& pair) { return pair.a == faceId && pair.b == personId; });
}

// Walks db.faces rather than the ids given, so repeated ids count once and unknown ones are
// ignored. With faces a, b, c, asking for c, a, a, x gives 0 and 2.
std::vector<size_t> indices(const FaceDatabase& db, const std::vector<std::string>& faceIds) {
    const std::unordered_set<std::string> wanted(faceIds.begin(), faceIds.end());
    std::vector<size_t> out;
    for (size_t i = 0; i < db.faces.size(); ++i)
        if (wanted.contains(db.faces[i].id)) out.push_back(i);
    return out;
}

} // namespace FaceActions

} // namespace orvel::faces
