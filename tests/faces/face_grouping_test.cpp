/*
 * Checks how face vectors become groups, people, suggestions and merge candidates. Hand-made
 * two-value vectors place similarities exactly on the limits, so that a change from inclusive to
 * exclusive shows. Generated sets compare cluster with a plain greedy pass kept here, and
 * recomputeSuggestions with one suggestion call per face. The remaining tests follow steps that
 * change a FaceDatabase in place: integratePending makes people from faces without one, and
 * replaceFileFaces hands people and rejections over when a file is analysed again. Suggestions
 * read profiles built beforehand from the same database and config.
 */
#include "faces/face_grouping.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "faces/dlib_engine.h"

#include "faces/face_test_data.h"

namespace orvel::faces {
namespace {

using namespace testdata;
using Vec = std::vector<double>;

// A score must reach 0.6 for a medium suggestion and 0.75 for a high one, both inclusive. A
// rejected person is passed over rather than ending the search, so the next best can still be
// suggested.
TEST(FaceGroupingTest, SuggestionPicksTheBestUnrejectedPersonAtOrAboveMedium) {
    struct Case {
        const char* what;
        std::vector<FaceRecord> people; // faces with a person
        Vec probe;
        std::vector<IdPair> rejections;
        std::optional<FaceSuggestionRecord> expected;
    };
    // The expected scores take at(s) as a vector whose cosine with {1, 0} is s. In the centroid
    // case the mean of {1, 0} and {0, 1} points along {0.7071, 0.7071}; the probe scores 1 against
    // the nearest member but 0.7071 against the centroid, and the lower of the two counts, which
    // makes it medium instead of high.
    const Case cases[] = {
        {"one face: its similarity",
         {face("a", Vec{1, 0}, "A")},
         at(0.8),
         {},
         FaceSuggestionRecord{"A", 0.8, SuggestionLevel::high}},
        {"exactly high",
         {face("a", Vec{1, 0}, "A")},
         at(0.75),
         {},
         FaceSuggestionRecord{"A", 0.75, SuggestionLevel::high}},
        {"exactly medium",
         {face("a", Vec{1, 0}, "A")},
         at(0.6),
         {},
         FaceSuggestionRecord{"A", 0.6, SuggestionLevel::medium}},
        {"below medium", {face("a", Vec{1, 0}, "A")}, at(0.5999), {}, std::nullopt},
        {"tie: the person met first",
         {face("b", Vec{1, 0}, "B"), face("a", Vec{1, 0}, "A")},
         at(0.9),
         {},
         FaceSuggestionRecord{"B", 0.9, SuggestionLevel::high}},
        {"rejected best: the second",
         {face("a", Vec{1, 0}, "A"), face("b", at(0.7), "B")},
         Vec{1, 0},
         {{"probe", "A"}},
         FaceSuggestionRecord{"B", 0.7, SuggestionLevel::medium}},
        {"rejected best, second too far",
         {face("a", Vec{1, 0}, "A"), face("b", Vec{0, 1}, "B")},
         Vec{1, 0},
         {{"probe", "A"}},
         std::nullopt},
        // Close to one member but not to the average of two apart.
        {"needs the centroid too",
         {face("a", Vec{1, 0}, "A"), face("a2", Vec{0, 1}, "A")},
         Vec{1, 0},
         {},
         FaceSuggestionRecord{"A", 0.7071, SuggestionLevel::medium}},
        {"other engine's people do not count", {face("a", Vec{1, 0}, "A", "engine-0")}, Vec{1, 0}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        FaceDatabase db;
        db.faces = c.people;
        db.rejections = c.rejections;
        // The id has to be "probe", because the rejections in the table name the face by it. The
        // probe is not added to the database, so it cannot influence the profiles it is compared
        // with.
        const FaceRecord probe = face("probe", c.probe);
        EXPECT_EQ(FaceGrouping::suggestion(probe, db, FaceGrouping::buildProfiles(db, kConfig), kConfig), c.expected)
            << c.what;
    }
}

// The low-quality face and the one from engine-0 carry the same vector as A and would score 1, so
// nothing but their eligibility keeps them from a suggestion. The other two have no usable vector:
// one is absent, one is empty.
TEST(FaceGroupingTest, IneligibleFacesGetNothing) {
    FaceDatabase db;
    db.faces = {face("a", Vec{1, 0}, "A")};
    const auto profiles = FaceGrouping::buildProfiles(db, kConfig);
    FaceRecord low = face("low", Vec{1, 0});
    low.lowQuality = true;
    for (const FaceRecord& f :
         {low, face("other", Vec{1, 0}, std::nullopt, "engine-0"), face("none", std::nullopt), face("empty", Vec{})})
        EXPECT_FALSE(FaceGrouping::suggestion(f, db, profiles, kConfig)) << f.id;
}

// Groups hold indices into the input, and a face that joins nothing forms a group of its own. With
// a threshold of 0.75 a cosine of exactly 0.75 joins and 0.7499 does not.
TEST(FaceGroupingTest, ClusterJoinsAtTheThresholdInclusive) {
    EXPECT_EQ(FaceGrouping::cluster({Vec{1, 0}, at(0.75)}, 0.75), (std::vector<std::vector<size_t>>{{0, 1}}));
    EXPECT_EQ(FaceGrouping::cluster({Vec{1, 0}, at(0.7499)}, 0.75), (std::vector<std::vector<size_t>>{{0}, {1}}));
    // A score of 0 never joins, even with a threshold of 0.
    EXPECT_EQ(FaceGrouping::cluster({Vec{1, 0}, Vec{0, 1}}, 0), (std::vector<std::vector<size_t>>{{0}, {1}}));
    EXPECT_TRUE(FaceGrouping::cluster({}, 0.75).empty());
}

// The greedy pass as it reads in full: every cluster scored against its
// centroid and every member, in creation order.
std::vector<std::vector<size_t>> clusterInFull(const std::vector<Vec>& vectors, double threshold, FaceMeasure measure) {
    std::vector<std::vector<size_t>> clusters;
    // Runs parallel to clusters: centroids[c] belongs to clusters[c], so both must grow together.
    std::vector<Vec> centroids;
    for (size_t i = 0; i < vectors.size(); ++i) {
        // An index one past the end stands for "no cluster chosen yet".
        size_t best = clusters.size();
        double bestScore = 0;
        for (size_t c = 0; c < clusters.size(); ++c) {
            // Starting from 0 means that negative similarities count as 0. A NaN would leave the
            // value as it is too, because std::max returns its first argument when the comparison
            // is false.
            double member = 0;
            for (size_t m : clusters[c]) member = std::max(member, FaceMath::similarity(vectors[i], vectors[m], measure));
            // The lower of the two scores decides, so a face must be close both to the centroid
            // and to at least one member. Closeness to a single member at the edge of a cluster is
            // not enough.
            const double s = std::min(FaceMath::similarity(vectors[i], centroids[c], measure), member);
            // The strict comparison keeps the earliest cluster on equal scores. The test for "none
            // chosen" lets the first qualifying score in even when it is 0 or negative, which
            // happens with thresholds of 0 or -1; a later, higher score can then replace it.
            if (s >= threshold && (best == clusters.size() || s > bestScore)) {
                best = c;
                bestScore = s;
            }
        }
        // Reaching the threshold is not sufficient: the score must also be positive. With a
        // threshold of 0, {0, 1} picks the cluster of {1, 0} with a score of 0 and is turned away
        // here.
        if (best < clusters.size() && bestScore > 0) {
            clusters[best].push_back(i);
            std::vector<Vec> members;
            for (size_t m : clusters[best]) members.push_back(vectors[m]);
            // Worked out anew from the original member vectors after each join, so the next face
            // is scored against a centroid that includes this one.
            centroids[best] = *FaceMath::centroid(members);
        } else {
            // The first member serves as the centroid just as it came, without a call to
            // FaceMath::centroid.
            clusters.push_back({i});
            centroids.push_back(vectors[i]);
        }
    }
    return clusters;
}

// Made-up faces: `people` centres with `perPerson` faces around each, as
// dlib's descriptors lifted by the engine, or as plain vectors of `dim` values.
// The same centre seed gives the same people.
std::vector<Vec> madeFaces(FaceMeasure measure, size_t dim, int people, int perPerson, double spread, double noise,
                           unsigned seed, unsigned centreSeed = 0) {
    // Centres and noise draw from separate generators, so that two sets can share their people and
    // differ in their faces. A centreSeed of 0 means that the centres use the ordinary seed.
    std::mt19937 random(seed), centres(centreSeed ? centreSeed : seed);
    std::normal_distribution<double> normal(0, 1);
    std::vector<Vec> out;
    for (int p = 0; p < people; ++p) {
        // For descriptors dim is ignored, since they have 128 values; the cases below pass 0
        // there.
        Vec centre(measure == FaceMeasure::descriptorDistance ? 128 : dim);
        for (double& v : centre) v = spread * normal(centres);
        for (int i = 0; i < perPerson; ++i) {
            // Each face starts from a fresh copy of the centre, so the noise does not add up from
            // one face to the next.
            Vec face = centre;
            for (double& v : face) v += noise * normal(random);
            if (measure == FaceMeasure::descriptorDistance)
                face = dlibengine::lifted(std::vector<float>(face.begin(), face.end()));
            out.push_back(std::move(face));
        }
    }
    // Mixes the people, so that clustering does not meet the faces of one person in a row.
    std::shuffle(out.begin(), out.end(), random);
    return out;
}

// The results must be equal as nested lists: the same members, and also the same order of clusters
// and of members within them. Any shortcut taken in cluster has to keep the creation order and the
// tie rule of clusterInFull.
TEST(FaceGroupingTest, ClusterFindsTheSameGroupsAsTheFullPass) {
    struct Case {
        const char* what;
        FaceMeasure measure;
        std::vector<Vec> vectors;
        std::vector<double> thresholds;
    };
    const auto cosine = FaceMeasure::cosine;
    const auto descriptor = FaceMeasure::descriptorDistance;
    // Odd vectors: repeats (equal scores), zero, too short, not finite, tiny and huge.
    std::vector<Vec> odd = madeFaces(cosine, 3, 60, 3, 1, 0.3, 5);
    const double inf = std::numeric_limits<double>::infinity();
    // Each vector goes in at index 37 and pushes the earlier ones back, so they end up in reverse
    // order in the middle of the 180 ordinary ones. The extreme values strain the norms: 1e160
    // squared exceeds the range of a double and becomes infinite, while 1e-160 squared is a
    // subnormal number with few digits left.
    for (const Vec& v : {Vec{1, 0, 0}, Vec{1, 0, 0}, Vec{0, 0, 0}, Vec{1, 0}, Vec{inf, 1, 0},
                         Vec{std::nan(""), 1, 0}, Vec{1e-160, 1e-160, 0}, Vec{1e160, 0, 1e160}, Vec{1, 0, 0}})
        odd.insert(odd.begin() + 37, v);
    const Case cases[] = {
        // Few dimensions: many pairs lie near every threshold. More than one
        // block of faces, so clusters reach across blocks.
        {"random, 3 values", cosine, madeFaces(cosine, 3, 2300, 1, 1, 0, 1), {0.75, 0.99}},
        {"clustered, 129 values", cosine, madeFaces(cosine, 129, 60, 8, 1, 0.45, 2), {0.75, 0.6}},
        {"odd vectors", cosine, odd, {0.75, 0, -1}},
        {"random descriptors", descriptor, madeFaces(descriptor, 0, 400, 1, 0.03, 0, 3), {0.75, 0.3}},
        {"clustered descriptors", descriptor, madeFaces(descriptor, 0, 50, 10, 0.056, 0.03, 4), {0.75, 0.6}},
    };
    for (const Case& c : cases)
        for (double threshold : c.thresholds)
            EXPECT_EQ(FaceGrouping::cluster(c.vectors, threshold, c.measure),
                      clusterInFull(c.vectors, threshold, c.measure))
                << c.what << " at " << threshold;
}

// recomputeSuggestions handles the whole database in one go, yet must give each face the result
// that a separate suggestion call gives, down to the score.
TEST(FaceGroupingTest, SuggestionsOfManyFacesAreEachFacesOwn) {
    struct Case {
        const char* what;
        std::string engine;
        FaceMeasure measure;
        size_t dim;
        double spread, noise;
        double medium;
    };
    const Case cases[] = {
        {"cosine", "engine-1", FaceMeasure::cosine, 4, 1, 0.4, 0.6},
        {"descriptors", dlibengine::kEngineId, FaceMeasure::descriptorDistance, 0, 0.056, 0.028, 0.6},
        {"medium of 0", "engine-1", FaceMeasure::cosine, 4, 1, 0.4, 0},
    };
    for (const Case& c : cases) {
        FaceConfig config{FaceThresholds{}, c.engine};
        // Set before both the profiles and the recompute, as the two sides are comparable only
        // under the same config.
        config.thresholds.medium = c.medium;
        // Probes of the 40 known people and of 40 others.
        const std::vector<Vec> known = madeFaces(c.measure, c.dim, 40, 4, c.spread, c.noise, 7);
        // known has no centre seed and so uses 7 for its centres; passing 7 here repeats those 40
        // and adds 40 more. The noise comes from seed 8, so the probes are new faces and not
        // copies: 80 people with 15 faces each make 1200.
        const std::vector<Vec> probes = madeFaces(c.measure, c.dim, 80, 15, c.spread, c.noise, 8, 7);
        FaceDatabase db;
        // Deals the 160 vectors out by position to 40 person ids, four to each.
        for (size_t i = 0; i < known.size(); ++i)
            db.faces.push_back(face("k" + std::to_string(i), known[i], "P" + std::to_string(i % 40), c.engine));
        for (size_t i = 0; i < probes.size(); ++i) db.faces.push_back(face("f" + std::to_string(i), probes[i], {}, c.engine));
        // Every third probe rejects one person, 400 pairs in all, so the comparison also covers
        // rejections.
        for (size_t i = 0; i < probes.size(); i += 3) db.rejections.push_back({"f" + std::to_string(i), "P" + std::to_string(i % 40)});
        const auto profiles = FaceGrouping::buildProfiles(db, config);
        FaceGrouping::recomputeSuggestions(db, config);
        size_t suggested = 0;
        for (const FaceRecord& f : db.faces) {
            // Faces that have a person are the material of the profiles and are not probes.
            if (f.personId) continue;
            EXPECT_EQ(f.suggestion, FaceGrouping::suggestion(f, db, profiles, config)) << c.what << " " << f.id;
            suggested += f.suggestion.has_value();
        }
        // Both outcomes occur, or the comparison shows little.
        EXPECT_GT(suggested, 0u) << c.what;
        // With a medium of 0 nearly any positive score can be suggested, so no upper limit is
        // expected in that case.
        if (c.medium > 0) {
            EXPECT_LT(suggested, probes.size()) << c.what;
        }
    }
}

// New people are named from nextPersonNumber, which moves on by one for each. They appear in the
// order of their first face: x1 comes before y1, so the x group becomes Person 7 and the y group
// Person 8.
TEST(FaceGroupingTest, IntegratePendingNumbersNewPeopleAndRunsOnce) {
    FaceDatabase db;
    db.nextPersonNumber = 7;
    FaceRecord low = face("low", Vec{0, 1});
    low.lowQuality = true;
    db.faces = {face("x1", Vec{1, 0}),
                face("y1", Vec{0, 1}),
                face("x2", at(0.99)),
                face("y2", Vec{0, 1}),
                face("lonely", Vec{-1, 0}),
                low,
                face("old", Vec{0, 1}, std::nullopt, "engine-0")};
    const IntegrateStats stats = FaceGrouping::integratePending(db, kConfig);
    // Two groups take four faces, and three faces stay without a person: lonely, low and old. The
    // last two have the same vector as the y group, so it is their quality and their engine that
    // keep them out.
    EXPECT_EQ(stats, (IntegrateStats{2, 4, 0, 0, 3}));
    ASSERT_EQ(db.people.size(), 2u);
    EXPECT_EQ(db.people[0].name, "Person 7");
    EXPECT_EQ(db.people[1].name, "Person 8");
    EXPECT_EQ(db.people[0].origin, "auto");
    EXPECT_FALSE(db.people[0].named);
    EXPECT_EQ(db.nextPersonNumber, 9);
    EXPECT_EQ(byId(db, "x2").personId, db.people[0].id);
    EXPECT_EQ(byId(db, "x2").assignment, "auto");
    EXPECT_EQ(byId(db, "y2").personId, db.people[1].id);
    // The flag means that a face has been through this step, not that it found a group; the three
    // leftover faces carry it as well.
    for (const FaceRecord& f : db.faces) EXPECT_TRUE(f.grouped) << f.id;
    // The low-quality face and the other engine's face are never suggested.
    EXPECT_FALSE(byId(db, "low").suggestion);
    EXPECT_FALSE(byId(db, "old").suggestion);

    // A second run finds nothing pending and must leave the whole database equal, the person
    // counter included. The 3 still counts the faces without a person.
    const FaceDatabase before = db;
    EXPECT_EQ(FaceGrouping::integratePending(db, kConfig), (IntegrateStats{0, 0, 0, 0, 3}));
    EXPECT_EQ(db, before);
}

// a and b form a pair with a cosine of 0.95, while single stands apart. Minimum sizes of 0 and 1
// still give one person, so a face alone never becomes a group; a minimum of 3 turns the pair away
// too.
TEST(FaceGroupingTest, GroupSizeAndSuggestionsAfterNewGroups) {
    struct Case {
        int64_t minGroupSize;
        size_t people;
    };
    for (const Case& c : {Case{0, 1}, Case{1, 1}, Case{2, 1}, Case{3, 0}}) {
        FaceDatabase db;
        db.faces = {face("a", Vec{1, 0}), face("b", at(0.95)), face("single", Vec{0, 1})};
        FaceConfig config = kConfig;
        config.thresholds.minGroupSize = c.minGroupSize;
        FaceGrouping::integratePending(db, config);
        EXPECT_EQ(db.people.size(), c.people) << c.minGroupSize;
    }

    // A face that did not cluster is suggested the new person when close enough.
    FaceDatabase db;
    // near scores 0.7 against the new person, too little to join the group but above the 0.6 for
    // medium. The suggestion therefore has to be worked out after the person has been made.
    db.faces = {face("a", Vec{1, 0}), face("b", Vec{1, 0}), face("near", at(0.7))};
    const IntegrateStats stats = FaceGrouping::integratePending(db, kConfig);
    EXPECT_EQ(stats.newGroups, 1);
    EXPECT_EQ(stats.suggestedMedium, 1);
    EXPECT_EQ(byId(db, "near").suggestion->personId, db.people[0].id);
    EXPECT_FALSE(byId(db, "near").personId);
}

// B and C score 0.6 × 0.9 + 0.8 × 0.4359 = 0.8887. B and D would score 0.8, but their merge was
// rejected; the pair is stored as D, B, so the order of its ids must not matter. C and D reach
// just 0.4359 and A and D 0, both below medium.
TEST(FaceGroupingTest, MergeCandidatesMostSimilarFirstWithoutRejectedPairs) {
    FaceDatabase db;
    db.faces = {face("a", Vec{1, 0}, "A"), face("b", at(0.6), "B"), face("c", at(0.9), "C"), face("d", Vec{0, 1}, "D")};
    db.rejectedMerges = {{"D", "B"}};
    EXPECT_EQ(FaceGrouping::mergeCandidates(db, kConfig),
              (std::vector<MergeCandidate>{{"A", "C", 0.9, SuggestionLevel::high},
                                           {"B", "C", 0.8887, SuggestionLevel::high},
                                           {"A", "B", 0.6, SuggestionLevel::medium}}));
}

TEST(FaceGroupingTest, ReplaceFileFacesCarriesPeopleToOverlappingFreshFaces) {
    const FaceThresholds t;
    // The old and fresh faces of this file share one vector, so the boxes alone can decide who
    // inherits from whom.
    auto old = [](const std::string& id, FaceBox box, std::optional<std::string> personId) {
        FaceRecord f = face(id, Vec{1, 0}, personId);
        f.filePath = "/p/img.jpg";
        f.box = box;
        return f;
    };
    auto fresh = [](const std::string& id, FaceBox box) {
        FaceRecord f = face(id, Vec{1, 0});
        f.filePath = "/p/img.jpg";
        f.box = box;
        return f;
    };
    FaceDatabase db;
    // The face "other" belongs to another file and must come through with its place and its
    // rejection intact.
    db.faces = {face("other", Vec{1, 0}), old("o1", {0, 0, 0.2, 0.2}, "A"), old("o2", {0.5, 0.5, 0.25, 0.25}, "B"),
                old("o3", {0.8, 0, 0.1, 0.1}, std::nullopt)};
    db.rejections = {{"o1", "C"}, {"o2", "C"}, {"other", "C"}};
    // n1 and n2 both overlap o1: only the first takes it. n3 overlaps o2 by exactly a half.
    const ReplaceCounts counts = FaceGrouping::replaceFileFaces(
        db, "/p/img.jpg",
        {fresh("n1", {0, 0, 0.2, 0.2}), fresh("n2", {0.01, 0, 0.2, 0.2}), fresh("n3", {0.5, 0.5, 0.25, 0.125})},
        ImageSize{100, 100}, t);
    // Two old faces hand over their person, o1 to n1 and o2 to n3, and o3 is dropped for want of
    // an overlapping fresh face. The box of n3 covers 0.03125 of the 0.0625 of o2; these fractions
    // are exact in binary, so the half is met without rounding.
    EXPECT_EQ(counts, (ReplaceCounts{2, 1}));
    std::vector<std::string> ids;
    for (const FaceRecord& f : db.faces) ids.push_back(f.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"other", "n1", "n2", "n3"}));
    EXPECT_EQ(byId(db, "n1").personId, "A");
    EXPECT_EQ(byId(db, "n1").assignment, "auto");
    EXPECT_TRUE(byId(db, "n1").grouped);
    EXPECT_FALSE(byId(db, "n2").personId);
    EXPECT_EQ(byId(db, "n3").personId, "B");
    // The rejections follow their faces; those of dropped faces go with them.
    EXPECT_EQ(db.rejections, (std::vector<IdPair>{{"n1", "C"}, {"n3", "C"}, {"other", "C"}}));

    // No faces found: all old faces dropped.
    EXPECT_EQ(FaceGrouping::replaceFileFaces(db, "/p/img.jpg", {}, std::nullopt, t), (ReplaceCounts{0, 3}));
    // The three dropped faces include n2, which had no person: the count is of faces, not of
    // people lost.
    EXPECT_EQ(db.faces.size(), 1u);
    EXPECT_EQ(db.rejections, (std::vector<IdPair>{{"other", "C"}}));
}

// A box in pixels has to become fractions before it can be compared. A 1440 × 960 picture shrinks
// to 720 × 480, so {72, 48, 144, 96} divided by those sides gives {0.1, 0.1, 0.2, 0.2}, the very
// box of the fresh face.
TEST(FaceGroupingTest, PixelBoxesOfTheEarlierEngineAreScaledFromA720Copy) {
    FaceRecord legacy = face("legacy", Vec{1, 0}, "A");
    legacy.filePath = "/p/img.jpg";
    legacy.boxSpace = "pixels";
    legacy.box = {72, 48, 144, 96}; // in a 720 × 480 copy of 1440 × 960
    FaceRecord fresh = face("new", Vec{1, 0});
    fresh.filePath = "/p/img.jpg";
    fresh.box = {0.1, 0.1, 0.2, 0.2};

    FaceDatabase db;
    db.faces = {legacy};
    EXPECT_EQ(FaceGrouping::replaceFileFaces(db, "/p/img.jpg", {fresh}, ImageSize{1440, 960}, FaceThresholds{}),
              (ReplaceCounts{1, 0}));
    EXPECT_EQ(db.faces[0].personId, "A");

    // Without the stored size the old box cannot be placed.
    db.faces = {legacy};
    EXPECT_EQ(FaceGrouping::replaceFileFaces(db, "/p/img.jpg", {fresh}, std::nullopt, FaceThresholds{}),
              (ReplaceCounts{0, 1}));
}

// A null set means that all faces are recomputed, whereas an empty set selects none. Even then a
// face with a person loses its suggestion, while the unassigned face keeps the outdated one for X
// until the full pass replaces it with A.
TEST(FaceGroupingTest, RecomputeSuggestionsWithAnEmptySetOnlyClearsAssignedFaces) {
    FaceDatabase db;
    db.faces = {face("a", Vec{1, 0}, "A"), face("free", Vec{1, 0})};
    db.faces[0].suggestion = FaceSuggestionRecord{"X", 0.9, SuggestionLevel::high};
    db.faces[1].suggestion = FaceSuggestionRecord{"X", 0.7, SuggestionLevel::medium};
    const std::unordered_set<std::string> none;
    FaceGrouping::recomputeSuggestions(db, kConfig, &none);
    EXPECT_FALSE(db.faces[0].suggestion);
    EXPECT_EQ(db.faces[1].suggestion->personId, "X");
    FaceGrouping::recomputeSuggestions(db, kConfig);
    EXPECT_EQ(db.faces[1].suggestion, (FaceSuggestionRecord{"A", 1, SuggestionLevel::high}));
}

} // namespace
} // namespace orvel::faces
