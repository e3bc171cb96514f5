/*
 * Turns small hand-made databases into overviews with FaceOverview::build and checks what a user
 * would be shown: people with their faces, the queues of faces without a person, merge suggestions
 * and totals. A face with a person id belongs to that person; one without goes to the suggested,
 * review or unassigned queue, depending on its suggestion. Lists are sorted and then capped, while
 * the counts cover the whole database.
 */
#include "faces/face_overview.h"

#include <gtest/gtest.h>

#include "faces/face_test_data.h"

namespace orvel::faces {
namespace {

using namespace testdata;
using Vec = std::vector<double>;

// Builds a face that has no person yet. A high suggestion sends it to the suggested queue, a
// medium one to review, and none to unassigned.
FaceRecord pending(const std::string& id, std::optional<FaceSuggestionRecord> suggestion) {
    FaceRecord f = face(id, Vec{1, 0});
    f.suggestion = std::move(suggestion);
    return f;
}

TEST(FaceOverviewTest, EmptyDatabaseIsTheEmptyOverview) {
    EXPECT_EQ(FaceOverview::build(FaceDatabase{}, kConfig), FaceOverview{});
}

TEST(FaceOverviewTest, PersonViewsCountSortAndCap) {
    struct Case {
        size_t faces;
        size_t views;
        bool truncated;
    };
    // At 61 faces the view holds 60 and says so, yet faceCount stays 61; exactly 60 is not
    // truncated.
    for (const Case& c : {Case{61, 60, true}, Case{60, 60, false}, Case{0, 0, false}}) {
        FaceDatabase db;
        db.people = {person("A")};
        db.people[0].thumb = "own";
        for (size_t i = 0; i < c.faces; ++i) db.faces.push_back(face("f" + std::to_string(i), Vec{1, 0}, "A"));
        const FaceOverview overview = FaceOverview::build(db, kConfig);
        const FacePersonView& view = overview.people.at(0);
        EXPECT_EQ(view.faceCount, int64_t(c.faces));
        EXPECT_EQ(view.faces.size(), c.views);
        EXPECT_EQ(view.facesTruncated, c.truncated);
        // With no faces to take a picture from, the thumbnail stored on the person is used.
        if (c.faces == 0) {
            EXPECT_EQ(view.thumb, "own");
        }
    }

    // Faces with a thumbnail first, then by score; the person's thumbnail is the first face's.
    FaceDatabase db;
    db.people = {person("A")};
    db.faces = {face("plain-high", Vec{1, 0}, "A"), face("thumb-low", Vec{1, 0}, "A"),
                face("thumb-high", Vec{1, 0}, "A"), face("legacy", Vec{1, 0}, "A")};
    // The best score goes to a face without a thumbnail, to show that having a thumbnail outranks
    // the score.
    db.faces[0].score = 0.99;
    db.faces[1].score = 0.6;
    db.faces[1].thumb = "low";
    db.faces[2].score = 0.8;
    db.faces[2].thumb = "high";
    db.faces[3].source = FaceSourceName::legacy;
    db.faces[3].assignment = "user";
    db.faces[3].filePath = db.faces[0].filePath; // two faces of one photo
    const FaceOverview overview = FaceOverview::build(db, kConfig);
    const FacePersonView& view = overview.people.at(0);
    std::vector<std::string> order;
    for (const FaceView& f : view.faces) order.push_back(f.id);
    EXPECT_EQ(order, (std::vector<std::string>{"thumb-high", "thumb-low", "plain-high", "legacy"}));
    EXPECT_EQ(view.thumb, "high");
    // Four faces on three distinct paths make three photos. The fourth face, which is both legacy
    // and assigned by "user", does not count as unreviewed.
    EXPECT_EQ(view.photoCount, 3);
    EXPECT_EQ(view.legacyCount, 1);
    EXPECT_EQ(view.unreviewedCount, 3);
}

TEST(FaceOverviewTest, UnnamedPeopleFirstInNumericOrder) {
    FaceDatabase db;
    // Stored in the reverse of the expected order, so the result cannot come from the database
    // order. Sorting the names as text would put "Person 10" before "Person 2" and "Ada" before
    // both.
    db.people = {person("ada", "Ada", true), person("p10", "Person 10"), person("p2", "Person 2")};
    std::vector<std::string> names;
    for (const FacePersonView& view : FaceOverview::build(db, kConfig).people) names.push_back(view.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Person 2", "Person 10", "Ada"}));
}

TEST(FaceOverviewTest, QueuesAndCounts) {
    FaceDatabase db;
    db.people = {person("A")};
    db.faces = {face("a", Vec{1, 0}, "A"),
                face("orphan", Vec{1, 0}, "gone"), // names no person record
                pending("h1", FaceSuggestionRecord{"A", 0.8, SuggestionLevel::high}),
                pending("h2", FaceSuggestionRecord{"A", 0.9, SuggestionLevel::high}),
                pending("h3", FaceSuggestionRecord{"A", 0.8, SuggestionLevel::high}),
                pending("m1", FaceSuggestionRecord{"removed", 0.7, SuggestionLevel::medium}),
                pending("u1", std::nullopt)};
    // The orphan's person id keeps it out of all three queues although no such person exists. It
    // still counts among the seven faces.
    db.faces[1].lowQuality = true;
    db.faces[1].source = FaceSourceName::legacy;
    db.faces[6].engine = "engine-0";
    db.files["k"] = FileIndexEntry{};
    const FaceOverview overview = FaceOverview::build(db, kConfig);

    std::vector<std::string> strong;
    for (const FaceView& v : overview.suggested) strong.push_back(v.id);
    // Highest similarity first; h1 and h3 tie at 0.8 and keep their database order.
    EXPECT_EQ(strong, (std::vector<std::string>{"h2", "h1", "h3"}));
    // The suggestion stores just the person's id; the name is looked up in the person records
    // while the view is built.
    EXPECT_EQ(overview.suggested[0].suggestionPersonName, "Person A");
    EXPECT_EQ(overview.suggested[0].similarity, 0.9);
    // Its person is gone: still in the review queue, without the suggestion's fields.
    ASSERT_EQ(overview.review.size(), 1u);
    // The optionals are tested for presence, not value, so a similarity of 0 left behind would
    // fail here too.
    EXPECT_FALSE(overview.review[0].suggestionPersonId || overview.review[0].suggestionPersonName ||
                 overview.review[0].similarity || overview.review[0].level);
    ASSERT_EQ(overview.unassigned.size(), 1u);
    EXPECT_EQ(overview.unassigned[0].fileName, "u1.jpg");
    // The faces add up as one with A, the orphan, three suggested, one in review and one
    // unassigned, which makes 7.
    EXPECT_EQ(overview.counts, (FaceCounts{1, 7, 3, 1, 1, 1, 1, 1, 6}));
}

TEST(FaceOverviewTest, QueueCapsLeaveCountsWhole) {
    FaceDatabase db;
    // There is no person record at all here, and the high suggestions stay in the suggested queue
    // all the same, just as the medium one stayed in review above.
    for (int i = 0; i < 250; ++i)
        db.faces.push_back(pending("h" + std::to_string(i), FaceSuggestionRecord{"A", 0.8, SuggestionLevel::high}));
    for (int i = 0; i < 301; ++i) db.faces.push_back(pending("u" + std::to_string(i), std::nullopt));
    const FaceOverview overview = FaceOverview::build(db, kConfig);
    // Each queue has its own cap, 200 for suggested and 300 for unassigned.
    EXPECT_EQ(overview.suggested.size(), 200u);
    EXPECT_EQ(overview.counts.suggested, 250);
    EXPECT_EQ(overview.unassigned.size(), 300u);
    EXPECT_EQ(overview.counts.unassigned, 301);
}

// Eight alike people give 28 candidates in generation order; only the first 20
// are looked at, and those naming the person without a record are skipped.
TEST(FaceOverviewTest, MergeViewsFromTheFirstTwentyCandidates) {
    FaceDatabase db;
    for (int i = 0; i < 8; ++i) {
        const std::string id = "P" + std::to_string(i);
        // P3 has a face but no person record. That is enough for it to take part in candidate
        // pairs, but not to be shown.
        if (i != 3) db.people.push_back(person(id));
        db.faces.push_back(face("f" + std::to_string(i), Vec{1, 0}, id));
    }
    const FaceOverview overview = FaceOverview::build(db, kConfig);
    // The first 20 pairs are P0 with seven others, P1 with six, P2 with five, then P3|P4 and
    // P3|P5. Five of them contain P3, which leaves 15. Dropping P3 before the cut would leave 21
    // pairs and so give 20.
    EXPECT_EQ(overview.mergeSuggestions.size(), 15u);
    EXPECT_EQ(overview.mergeSuggestions[0].id(), "P0|P1");
    // The faces share one vector, so their similarity is 1, well inside the high level.
    EXPECT_EQ(overview.mergeSuggestions[0].level, SuggestionLevel::high);
}

} // namespace
} // namespace orvel::faces
