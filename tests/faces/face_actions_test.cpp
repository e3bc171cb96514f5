/*
 * Runs FaceActions::apply on a small in-memory database and checks the returned ok flag and
 * message as well as the records left behind. The first test covers the wording and refusals of
 * the actions in one table; the later ones follow people, faces, rejections and rejected merges
 * through single actions. Since apply changes the database it is handed, scenarios that need the
 * starting state call sample() again. Several tests plant rejections, names or suggestions by hand
 * first, to reach states that sample() does not have.
 */
#include "faces/face_actions.h"

#include <gtest/gtest.h>

#include "faces/face_test_data.h"

namespace orvel::faces {
namespace {

using namespace testdata;
using Vec = std::vector<double>;

// A: two faces, unnamed. B: Ada, one face. s1, s2 suggested for A; free matches nobody.
FaceDatabase sample() {
    FaceDatabase db;
    // Higher than the one default name in use, so a new unnamed group must take its number from
    // this counter: it becomes "Person 5", not "Person 2".
    db.nextPersonNumber = 5;
    db.people = {person("A", "Person 1"), person("B", "Ada", true)};
    // The order matters: tests reach s1 as faces[3], A as people[0] and B as people[1], and the
    // indices test expects a1 at 0 and free at 5.
    db.faces = {face("a1", Vec{1, 0}, "A"), face("a2", Vec{1, 0}, "A"), face("b1", Vec{0, 1}, "B"),
                face("s1", Vec{1, 0}),      face("s2", at(0.9)),        face("free", Vec{-1, 0})};
    // Set up front so that later checks can tell that moving or removing a face leaves the flag
    // on.
    for (FaceRecord& f : db.faces) f.grouped = true;
    // Has to run after people and faces are filled in, since suggestions are worked out from them.
    // Approve and Reject act on what this call stores.
    FaceGrouping::recomputeSuggestions(db, kConfig);
    return db;
}

TEST(FaceActionsTest, MessagesAndRefusals) {
    struct Case {
        FaceAction action;
        bool ok;
        std::string message;
        // False only means the database is not compared, not that the action changes it.
        bool untouched = false; // refused before any change
    };
    // Ids that don't fit are skipped, and an action fails when none is left. Approving free, a1
    // and nobody fails: no suggestion, already in a group, no such face. Split counts only faces
    // of the group: a1, a2 and b1 cover all of A, and b1 alone covers none of it, so both are
    // refused.
    const Case cases[] = {
        {action::Approve{{"s1", "s2"}}, true, "Approved 2 matches."},
        {action::Approve{{"s1"}}, true, "Approved 1 match."},
        {action::Approve{{"free", "a1", "nobody"}}, false, "Nothing to approve."},
        {action::Reject{{"s1"}}, true, "Rejected 1 suggestion; they won't be suggested for that group again."},
        {action::Reject{{"s1", "s2"}}, true, "Rejected 2 suggestions; they won't be suggested for that group again."},
        {action::Reject{{"a1", "free"}}, false, "Nothing to reject."},
        {action::Assign{{"free"}, "B"}, true, "Moved 1 face."},
        {action::Assign{{"free", "s1"}, "B"}, true, "Moved 2 faces."},
        {action::Assign{{"free"}, "nobody"}, false, "Nothing moved.", true},
        {action::Assign{{}, "B"}, false, "Nothing moved."},
        {action::Create{{}, "Grace"}, false, "Select at least one face.", true},
        {action::Create{{"free"}, std::nullopt}, true, "Created a new group."},
        {action::Remove{{"a1"}}, true, "Removed 1 face from the group."},
        {action::Remove{{"a1", "a2"}}, true, "Removed 2 faces from the group."},
        {action::Remove{{"free"}}, false, "Nothing removed."},
        {action::Merge{"A", "A"}, false, "Could not merge those groups.", true},
        {action::Merge{"A", "nobody"}, false, "Could not merge those groups.", true},
        {action::Merge{"A", "B"}, true, "Merged the groups."},
        {action::DismissMerge{"A", "B"}, true, "Okay, these won't be suggested as the same group again."},
        {action::Split{"A", {"a1"}, std::nullopt}, true, "Moved the selected faces into a new group."},
        {action::Split{"A", {"a1", "a2", "b1"}, std::nullopt}, false,
         "Select some (but not all) faces of the group to split.", true},
        {action::Split{"A", {"b1"}, std::nullopt}, false, "Select some (but not all) faces of the group to split.",
         true},
        {action::Dissolve{"B"}, true, "Dissolved the group; 1 faces are unassigned now."},
        {action::Dissolve{"nobody"}, false, "Nothing to dissolve."},
        {action::Rename{"A", " \n "}, false, "Could not rename that group.", true},
        {action::Rename{"nobody", "Grace"}, false, "Could not rename that group.", true},
        {action::Rename{"A", "Grace"}, true, "Name saved."},
    };
    for (const Case& c : cases) {
        // A new copy for each row, so that a merge or a dissolved group in one row can't affect
        // the next.
        FaceDatabase db = sample();
        const FaceActionResult result = FaceActions::apply(c.action, db, kConfig);
        EXPECT_EQ(result, (FaceActionResult{c.ok, c.message})) << c.message;
        if (c.untouched) {
            EXPECT_EQ(db, sample()) << c.message;
        }
    }
}

TEST(FaceActionsTest, ApproveAndRejectRecordTheUsersChoice) {
    FaceDatabase db = sample();
    // A rejection of the very pair about to be approved; approval has to clear it.
    db.rejections = {{"s1", "A"}};
    db.faces[3].suggestion = FaceSuggestionRecord{"A", 1, SuggestionLevel::high};
    FaceActions::apply(action::Approve{{"s1"}}, db, kConfig);
    EXPECT_EQ(byId(db, "s1").personId, "A");
    EXPECT_EQ(byId(db, "s1").assignment, "user");
    EXPECT_TRUE(db.rejections.empty());

    // Rejected for A, the face is at once offered the next best person.
    db = sample();
    db.people.push_back(person("C"));
    // A's faces have the same vector as s1, so A ranks first and C second. Once A is rejected, C
    // is the one left to offer.
    db.faces.push_back(face("c1", at(0.9), "C"));
    FaceActions::apply(action::Reject{{"s1"}}, db, kConfig);
    EXPECT_EQ(db.rejections, (std::vector<IdPair>{{"s1", "A"}}));
    EXPECT_EQ(byId(db, "s1").suggestion->personId, "C");

    // A suggestion naming a person no longer there is not approved.
    db = sample();
    db.faces[3].suggestion->personId = "gone";
    EXPECT_FALSE(FaceActions::apply(action::Approve{{"s1"}}, db, kConfig).ok);
}

TEST(FaceActionsTest, AssignAndRemoveCleanUpEmptiedPeople) {
    FaceDatabase db = sample();
    db.rejections = {{"b1", "A"}, {"s1", "B"}};
    db.rejectedMerges = {{"B", "A"}};
    // b1 is B's only face, so the move empties B and the person goes too, although she is named.
    FaceActions::apply(action::Assign{{"b1", "s1"}, "A"}, db, kConfig);
    EXPECT_FALSE(hasPerson(db, "B"));
    EXPECT_TRUE(db.rejections.empty()); // (b1, A) cleared by the move, (s1, B) with B
    EXPECT_TRUE(db.rejectedMerges.empty());
    EXPECT_EQ(byId(db, "b1").assignment, "user");
    EXPECT_TRUE(byId(db, "b1").grouped);

    // Removing the only face of Ada removes Ada and the rejection just recorded.
    db = sample();
    FaceActions::apply(action::Remove{{"b1"}}, db, kConfig);
    EXPECT_FALSE(hasPerson(db, "B"));
    EXPECT_TRUE(db.rejections.empty());
    EXPECT_FALSE(byId(db, "b1").personId);
    EXPECT_TRUE(byId(db, "b1").grouped);

    // Removed from A, the face is never suggested A again.
    db = sample();
    FaceActions::apply(action::Remove{{"a1"}}, db, kConfig);
    // Unlike the rejection for b1 above, this one stays, because a2 keeps A in existence.
    EXPECT_EQ(db.rejections, (std::vector<IdPair>{{"a1", "A"}}));
    // a1 still has the same vector as a2, so only the recorded rejection keeps A from being
    // suggested.
    EXPECT_FALSE(byId(db, "a1").suggestion);
}

TEST(FaceActionsTest, NewPeopleFromCreateAndSplit) {
    struct Case {
        std::optional<std::string> name;
        std::string expectedName;
        bool named;
        int64_t next;
    };
    // A typed name that looks like a default one, in any case, is kept but not marked as named,
    // and it leaves the counter at 5. A blank name counts as none: it takes "Person 5" and moves
    // the counter to 6.
    for (const Case& c : {Case{"  Grace Hopper \n", "Grace Hopper", true, 5}, Case{"person 4", "person 4", false, 5},
                          Case{std::nullopt, "Person 5", false, 6}, Case{" ", "Person 5", false, 6}}) {
        FaceDatabase db = sample();
        FaceActions::apply(action::Create{{"free"}, c.name}, db, kConfig);
        // A new person is appended, so it is the last entry.
        const FacePersonRecord& made = db.people.back();
        EXPECT_EQ(made.name, c.expectedName);
        EXPECT_EQ(made.named, c.named) << c.expectedName;
        EXPECT_EQ(made.origin, "user");
        EXPECT_EQ(db.nextPersonNumber, c.next) << c.expectedName;
        EXPECT_EQ(byId(db, "free").personId, made.id);
    }

    FaceDatabase db = sample();
    // b1 belongs to B, so the split passes over it and takes only a2; a1 stays behind in A.
    FaceActions::apply(action::Split{"A", {"a2", "b1"}, "Ada's brother"}, db, kConfig);
    const FacePersonRecord& made = db.people.back();
    EXPECT_EQ(byId(db, "a2").personId, made.id);
    EXPECT_EQ(byId(db, "a2").assignment, "user");
    EXPECT_EQ(byId(db, "b1").personId, "B");
    EXPECT_EQ(db.rejections, (std::vector<IdPair>{{"a2", "A"}}));
}

TEST(FaceActionsTest, MergeMovesEverythingOfTheSource) {
    FaceDatabase db = sample();
    db.people.push_back(person("C"));
    db.faces.push_back(face("c1", Vec{0, 1}, "C"));
    db.rejections = {{"b1", "A"}, {"s1", "B"}, {"s1", "A"}};
    // Merging B into A rewrites (B, C) to (A, C), while (A, B) would pair A with itself and is
    // dropped.
    db.rejectedMerges = {{"B", "C"}, {"A", "B"}};
    // With no picture of its own, the target takes over the source's.
    db.people[0].thumb = std::nullopt;
    db.people[1].thumb = "data:image/jpeg;base64,AA==";
    // The first id is the target that stays, the second the source that disappears.
    FaceActions::apply(action::Merge{"A", "B"}, db, kConfig);
    EXPECT_FALSE(hasPerson(db, "B"));
    EXPECT_EQ(byId(db, "b1").personId, "A");
    EXPECT_EQ(byId(db, "b1").assignment, "user"); // "auto" becomes "user"
    EXPECT_EQ(db.people[0].name, "Ada");          // an unnamed target takes the source's name
    EXPECT_TRUE(db.people[0].named);
    EXPECT_EQ(db.people[0].thumb, "data:image/jpeg;base64,AA==");
    // (b1, A) now names b1's own person; (s1, B) became a repeat of (s1, A).
    EXPECT_EQ(db.rejections, (std::vector<IdPair>{{"s1", "A"}}));
    EXPECT_EQ(db.rejectedMerges, (std::vector<IdPair>{{"A", "C"}}));

    // Two named people: the target keeps its name.
    db = sample();
    db.people[0].name = "Grace";
    // The flag, not the text, marks a name as chosen, so both fields are set here.
    db.people[0].named = true;
    FaceActions::apply(action::Merge{"A", "B"}, db, kConfig);
    EXPECT_EQ(db.people[0].name, "Grace");
}

TEST(FaceActionsTest, DismissMergeAddsAPairOnce) {
    FaceDatabase db = sample();
    // Stored the other way round, to show that a pair counts as the same in either order.
    db.rejectedMerges = {{"B", "A"}};
    EXPECT_TRUE(FaceActions::apply(action::DismissMerge{"A", "B"}, db, kConfig).ok);
    // Dismissing a group against itself succeeds but records nothing.
    EXPECT_TRUE(FaceActions::apply(action::DismissMerge{"A", "A"}, db, kConfig).ok);
    EXPECT_EQ(db.rejectedMerges, (std::vector<IdPair>{{"B", "A"}}));
}

TEST(FaceActionsTest, RenameTrimsCutsAndMarksDefaultNames) {
    FaceDatabase db = sample();
    const std::string longName(200, 'x');
    FaceActions::apply(action::Rename{"B", longName}, db, kConfig);
    EXPECT_EQ(db.people[1].name, std::string(120, 'x'));
    // Trimmed first, then recognised as a default name, so a person who was named becomes unnamed
    // again.
    FaceActions::apply(action::Rename{"B", " Person 9 "}, db, kConfig);
    EXPECT_EQ(db.people[1].name, "Person 9");
    EXPECT_FALSE(db.people[1].named);
    // Grapheme clusters are not split: each flag is two code points.
    std::string flags;
    for (int i = 0; i < 121; ++i) flags += "\U0001F1EB\U0001F1F7";
    FaceActions::apply(action::Rename{"B", flags}, db, kConfig);
    // A flag is two code points of four bytes each, so 121 flags are 968 bytes and the 120 kept
    // are 960. Counting code points instead would leave 60 flags, or 480 bytes.
    EXPECT_EQ(db.people[1].name.size(), 120u * 8);
}

TEST(FaceActionsTest, IndicesAreInDatabaseOrderOnce) {
    const FaceDatabase db = sample();
    // The request order, the repeated a1 and the unknown id all drop out: a1 is at 0 and free at
    // 5.
    EXPECT_EQ(FaceActions::indices(db, {"free", "a1", "a1", "nobody"}), (std::vector<size_t>{0, 5}));
}

} // namespace
} // namespace orvel::faces
