/*
 * Exercises the faces page from seeded database to visible widgets, and back to the database. Most
 * tests fill an in-memory database, call open() to write it to the store and wait for the page's
 * model to load it, then click, type or trigger menu actions. Results are checked in two places:
 * the labels and sections on screen, and a fresh read of the store file. Model work and widget
 * building finish later than the call that starts them, so checks wait with waitUntil, or with
 * settled() after an action that writes. Two tests build the page by hand because they need a
 * state that open() would skip or overwrite.
 */
#include "app/pages/faces/faces_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/faces/face_thumb.h"
#include "app/pages/faces/faces_fixture.h"
#include "app/pages/faces/faces_popover.h"
#include "app/pages/faces/faces_sections.h"
#include "app/pages/faces/index_card.h"
#include "app/pages/faces/person_tile.h"
#include "design/badge.h"
#include "design/empty_state.h"
#include "design/lazy_column.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/skeleton.h"
#include "design/text_label.h"
#include "platform/durability.h"

namespace orvel::app::faces {
namespace {

using test::qt::drainWorkers;
using test::qt::waitUntil;
namespace engine = orvel::faces;

// Stamped on seeded faces other than those with the source "legacy-faceapi", and on the index
// entries, so both carry the same engine id.
constexpr const char* kEngine = "fake-engine-r1";

// A database written straight through the store: people and their faces as a test needs them.
struct Fixture : test::FacesFixture {
    // Edits here stay in memory until store() runs. Changes made later through the page show up in
    // stored(), not in this copy.
    engine::FaceDatabase db = engine::FaceDatabase::empty();
    // Owns the widget tree: setWidget() gives the body, and with it the page, to the scroll area.
    // The page pointer below is valid only as long as this object lives.
    std::unique_ptr<QScrollArea> scroll;
    FacesPage* page = nullptr;

    // Returns a reference into db.people, which the next call may invalidate when the vector
    // grows. Finish any change to the record before adding another person.
    engine::FacePersonRecord& person(const std::string& id, const std::string& name, bool named) {
        engine::FacePersonRecord record;
        record.id = id;
        record.name = name;
        record.named = named;
        record.origin = "auto";
        db.people.push_back(record);
        return db.people.back();
    }
    // The returned reference lasts only until the next face is added, so tests adjust the record
    // in the same expression. Without a file name each face gets a photo of its own. Passing the
    // same name twice puts two faces in one photo, which is how a test makes the face and photo
    // counts differ.
    engine::FaceRecord& face(const std::string& id, std::optional<std::string> personId, const std::string& file = "",
                             const std::string& source = "apple-vision") {
        engine::FaceRecord record;
        record.id = id;
        record.filePath = "/photos/" + (file.empty() ? id + ".jpg" : file);
        record.source = source;
        record.personId = std::move(personId);
        // A legacy face is left without an engine id, which sets it apart from faces found by the
        // current engine.
        if (source != "legacy-faceapi") record.engine = kEngine;
        db.faces.push_back(record);
        return db.faces.back();
    }
    // Level and similarity are independent here, and tests rely on that: the level decides which
    // section lists the face, the similarity decides the wording. A face at 0.55 with the default
    // high level still appears in the strong section, but reads "weak match".
    void suggest(engine::FaceRecord& record, const std::string& personId, double similarity,
                 engine::SuggestionLevel level = engine::SuggestionLevel::high) {
        record.suggestion = engine::FaceSuggestionRecord{personId, similarity, level};
    }
    void store() {
        // Replaces the whole stored database, so whatever the file held before the call is gone.
        engine::FaceStore::shared(storePath)->mutate([this](engine::FaceDatabase& stored) { stored = db; });
    }
    // Reads the file anew rather than asking the page's model, so a check against it proves that
    // the change was written.
    engine::FaceDatabase stored() { return engine::FaceStore::read(storePath); }

    // Seeds the store before the page exists, because showing the page starts the load. The caller
    // gets a page that has loaded and handled its pending events.
    FacesPage& open() {
        store();
        scroll = std::make_unique<QScrollArea>();
        scroll->setWidgetResizable(true);
        scroll->resize(1100, 800);
        auto* body = new QWidget;
        auto* column = new QVBoxLayout(body);
        // release() gives up the fixture's ownership of the model, so from here it is the page's
        // to keep.
        page = new FacesPage(model().release(), scroll.get(), body);
        column->addWidget(page);
        // The stretch takes up the spare height, so a short page is not pulled to the height of
        // the viewport.
        column->addStretch(1);
        scroll->setWidget(body);
        scroll->show();
        // An ASSERT macro cannot be used here because it returns without a value and this function
        // returns a reference. After a timeout the test therefore carries on, with the failure
        // recorded.
        EXPECT_TRUE(waitUntil([&] { return page->model().loaded(); }));
        QApplication::processEvents();
        return *page;
    }
    // Waits until the overview shows what the store holds after an action.
    void settled() { ASSERT_TRUE(drainWorkers()); }
};

TEST(FacesPage, ShowsPlaceholdersThenTheEmptyStateWithTheGenericSentence) {
    Fixture f;
    f.scroll = std::make_unique<QScrollArea>();
    // Built without open(), which waits for the load and would miss the placeholders. Nothing
    // loads until the page is shown, so the checks before show() see a stable loading state.
    auto* page = new FacesPage(f.model().release(), f.scroll.get());
    f.scroll->setWidget(page);
    const QString generic = QStringLiteral("Find photos of the same person. Every group is a suggestion; you decide.");
    EXPECT_EQ(page->subtitle()->text(), generic);
    EXPECT_TRUE(page->loadingRow()->isVisibleTo(page));
    EXPECT_EQ(page->loadingRow()->findChildren<design::Skeleton*>().size(), 4);
    EXPECT_FALSE(page->content()->isVisibleTo(page));

    f.scroll->show(); // showing the page loads it
    ASSERT_TRUE(waitUntil([&] { return page->model().loaded(); }));
    EXPECT_FALSE(page->loadingRow()->isVisibleTo(page));
    EXPECT_TRUE(page->emptyState()->isVisibleTo(page));
    EXPECT_FALSE(page->peopleSection()->isVisibleTo(page));
    EXPECT_FALSE(page->legacyNotice()->isVisibleTo(page));
    EXPECT_EQ(page->subtitle()->text(), generic);
}

// Across the three cases each count is tried at one and at another number. Zero takes the plural,
// as in "0 groups" and "0 photos".
TEST(FacesPage, TheCountsSentenceUsesSingularOnlyForOne) {
    struct Case {
        int people, faces, files;
        const char* sentence;
    };
    const Case cases[] = {
        {3, 1, 12, "3 groups \u00B7 1 face \u00B7 12 photos indexed. Every group is a suggestion."},
        {1, 2, 1, "1 group \u00B7 2 faces \u00B7 1 photo indexed. Every group is a suggestion."},
        {0, 2, 0, "0 groups \u00B7 2 faces \u00B7 0 photos indexed. Every group is a suggestion."},
    };
    for (const auto& c : cases) {
        Fixture f;
        for (int i = 0; i < c.people; ++i) f.person("p" + std::to_string(i), "Person " + std::to_string(i), false);
        // Faces without a person still count, so one group next to two loose faces reads "1 group"
        // and "2 faces".
        for (int i = 0; i < c.faces; ++i) f.face("f" + std::to_string(i), std::nullopt);
        for (int i = 0; i < c.files; ++i)
            f.db.files["k" + std::to_string(i)] =
                engine::FileIndexEntry{"/p/" + std::to_string(i), 0, 0, 1, kEngine, 0, kEngine};
        auto& page = f.open();
        // The expected sentences are narrow strings holding a middle dot, so they have to be
        // decoded as UTF-8 before the comparison.
        EXPECT_EQ(page.subtitle()->text(), QString::fromUtf8(c.sentence));
    }
}

TEST(FacesPage, AFailedLoadHidesTheContentUntilTryAgainSucceeds) {
    Fixture f;
    // Repeats the steps of open() without store(), which would replace the broken file with a good
    // database. The explicit return type keeps the result a reference; with plain deduction the
    // lambda would try to copy the widget.
    auto& page = [&]() -> FacesPage& {
        test::writeFile(f.storePath, "{");
        f.scroll = std::make_unique<QScrollArea>();
        f.page = new FacesPage(f.model().release(), f.scroll.get());
        f.scroll->setWidget(f.page);
        f.scroll->show();
        // loaded() turns true after a failed load as well. Only loadError() tells the two outcomes
        // apart.
        EXPECT_TRUE(waitUntil([&] { return f.page->model().loaded(); }));
        return *f.page;
    }();
    EXPECT_TRUE(page.loadErrorNotice()->isVisibleTo(&page));
    EXPECT_FALSE(page.content()->isVisibleTo(&page));
    EXPECT_FALSE(page.loadingRow()->isVisibleTo(&page));
    // The index card sits outside the content that a failed load hides, so it stays on screen.
    EXPECT_TRUE(page.indexCard()->isVisibleTo(&page));

    // A missing store file loads as an empty database without an error, so removing the broken one
    // is enough for the retry to succeed.
    std::filesystem::remove(f.storePath);
    auto* retry = page.loadErrorNotice()->findChild<QPushButton*>();
    ASSERT_TRUE(retry);
    EXPECT_EQ(retry->text(), QStringLiteral("Try again"));
    retry->click();
    // Waits for the error to clear, because loaded() is already true from the first attempt and
    // would end the wait at once.
    ASSERT_TRUE(waitUntil([&] { return !page.model().loadError(); }));
    EXPECT_FALSE(page.loadErrorNotice()->isVisibleTo(&page));
    EXPECT_TRUE(page.content()->isVisibleTo(&page));
}

TEST(FacesPage, SectionsCapTheirRowsAndCountEverything) {
    Fixture f;
    f.person("anna", "Anna", true);
    // Similarities fall from 0.9 to 0.85 over 51 faces, one more than the strong section lists.
    // That gives 50 rows, a badge of 51 and a closing line about 1 more face.
    for (int i = 0; i < 51; ++i) f.suggest(f.face("s" + std::to_string(i), std::nullopt), "anna", 0.9 - i * 0.001);
    // At 0.8349 the wording is still "strong match", yet the medium level sends the face to the
    // review section.
    f.suggest(f.face("r0", std::nullopt), "anna", 0.8349, engine::SuggestionLevel::medium);
    // One face above the grid's cap of 120 tiles. Only u0 is marked low quality, so the first tile
    // can be told apart by its opacity and tooltip.
    for (int i = 0; i < 121; ++i) f.face("u" + std::to_string(i), std::nullopt).lowQuality = i == 0;
    f.face("a0", "anna");
    auto& page = f.open();

    EXPECT_EQ(page.strongSection()->rowCount(), 50);
    // rowCount() is the number of rows the section will offer, while row(i) is null until that row
    // has been built. Wait for a row before reaching into it.
    ASSERT_TRUE(waitUntil([&] { return page.strongSection()->row(0); }));
    EXPECT_LT(page.strongSection()->rows()->builtRowCount(), 50) << "rows exist only near the viewport";
    EXPECT_EQ(page.strongSection()->badge()->text(), QStringLiteral("51"));
    ASSERT_TRUE(page.strongSection()->closingLine());
    EXPECT_EQ(page.strongSection()->closingLine()->text(), QStringLiteral("1 more face after you work through these."));

    ASSERT_TRUE(page.reviewSection()->isVisibleTo(&page));
    EXPECT_EQ(page.reviewSection()->rowCount(), 1);
    EXPECT_FALSE(page.reviewSection()->closingLine());
    // Rows further down are built only once they come near the viewport, so scroll there first or
    // the wait below can time out.
    f.scroll->ensureWidgetVisible(page.reviewSection());
    ASSERT_TRUE(waitUntil([&] { return page.reviewSection()->row(0); }));
    auto* line = page.reviewSection()->row(0)->findChild<design::TextLabel*>(QStringLiteral("suggestion"));
    EXPECT_EQ(line->text(), QStringLiteral("Possibly \u201CAnna\u201D \u00B7 strong match"));
    EXPECT_FALSE(page.mergeSection()->isVisibleTo(&page)) << "no merges, no card";

    EXPECT_EQ(page.unassignedSection()->grid()->tileCount(), 120);
    // The 52 faces with a suggestion have no person either, but they are left out of this count:
    // 121, not 173.
    EXPECT_EQ(page.unassignedSection()->badge()->text(), QStringLiteral("121"));
    f.scroll->ensureWidgetVisible(page.unassignedSection());
    ASSERT_TRUE(waitUntil([&] { return page.unassignedSection()->grid()->tile(0); }));
    auto* low = static_cast<FaceThumb*>(page.unassignedSection()->grid()->tile(0));
    EXPECT_EQ(low->opacity(), 0.5);
    EXPECT_TRUE(low->toolTip().contains(QStringLiteral("u0.jpg (low quality)")));

    // Starting a group from an unassigned face.
    auto* start = low->findChild<QMenu*>()->actions().value(0);
    ASSERT_TRUE(start);
    EXPECT_EQ(start->text(), QStringLiteral("Start a new group with this face"));
    start->trigger();
    f.settled();
    const auto stored = f.stored();
    // Anna plus the group just started.
    EXPECT_EQ(stored.people.size(), 2u);
}

TEST(FacesPage, TheEnginePanelDescribesTheNetworkAndStrengthsAreWords) {
    Fixture f;
    f.person("anna", "Anna", true);
    f.person("p2", "Person 2", false);
    f.face("a1", "anna").setEmbedding(std::vector<double>{1, 0});
    // Both vectors have length 1 (0.64 + 0.36 = 1), so their dot product of 0.8 is the similarity.
    // That is above 0.75, hence the "strong match" expected on the merge row.
    f.face("b1", "p2").setEmbedding(std::vector<double>{0.8, 0.6}); // 0.8 from Anna
    // Pins the edges of the wording: 0.75 is already strong, 0.7499 is not, and 0.6 is still
    // possible. The entries run from highest to lowest similarity, and the loop below expects row
    // i to show entry i.
    const std::pair<double, const char*> strengths[] = {{0.93, "strong match"},
                                                        {0.75, "strong match"},
                                                        {0.7499, "possible match"},
                                                        {0.6, "possible match"},
                                                        {0.55, "weak match"}};
    for (size_t i = 0; i < std::size(strengths); ++i)
        f.suggest(f.face("s" + std::to_string(i), std::nullopt), "anna", strengths[i].first);
    auto& page = f.open();

    for (size_t i = 0; i < std::size(strengths); ++i) {
        ASSERT_TRUE(waitUntil([&] { return page.strongSection()->row(int(i)); }));
        const auto* line =
            page.strongSection()->row(int(i))->findChild<design::TextLabel*>(QStringLiteral("suggestion"));
        EXPECT_EQ(line->text(), QStringLiteral("Possibly \u201CAnna\u201D \u00B7 ") + strengths[i].second)
            << strengths[i].first;
    }
    ASSERT_EQ(page.mergeSection()->rowCount(), 1);
    EXPECT_EQ(page.mergeSection()->row(0)->findChild<design::TextLabel*>(QStringLiteral("strength"))->text(),
              QStringLiteral("strong match"));

    page.accuracyButton()->click();
    ASSERT_TRUE(page.enginePanel());
    EXPECT_EQ(page.enginePanel()->findChild<design::TextLabel*>(QStringLiteral("engineTitle"))->text(),
              QStringLiteral("Face-identification network"));
    const QString about = page.enginePanel()->findChild<design::TextLabel*>(QStringLiteral("engineAbout"))->text();
    EXPECT_TRUE(about.startsWith(QStringLiteral("Fake face engine is a face-identification network")))
        << about.toStdString();
    EXPECT_FALSE(about.contains(QStringLiteral("not a face-identification"))) << about.toStdString();
    // The same button opens and closes the panel. The panel does not have to be gone when click()
    // returns, so its end is waited for.
    page.accuracyButton()->click();
    EXPECT_TRUE(waitUntil([&] { return !page.enginePanel(); }));
}

TEST(FacesPage, MergeMakesSideATheTargetAndApproveAssigns) {
    Fixture f;
    f.person("p1", "Ada", true);
    f.person("p2", "Person 2", false);
    f.face("x1", "p1").setEmbedding(std::vector<double>{1, 0});
    // Points almost the same way as Ada's vector, so the two groups come up as a merge suggestion.
    f.face("x2", "p2").setEmbedding(std::vector<double>{0.99, 0.1});
    f.suggest(f.face("y", std::nullopt), "p1", 0.91);
    auto& page = f.open();
    ASSERT_TRUE(page.mergeSection()->isVisibleTo(&page));
    ASSERT_EQ(page.mergeSection()->rowCount(), 1);
    // Which of the two groups becomes side a is the model's choice, so it is read here, before the
    // merge removes the suggestion.
    const std::string sideA = page.model().overview().mergeSuggestions.at(0).a.id;

    ASSERT_TRUE(waitUntil([&] { return page.strongSection()->row(0); }));
    page.strongSection()->row(0)->findChild<QPushButton*>(QStringLiteral("Approve"))->click();
    // The approval has to be stored before the merge starts, so that y already belongs to p1 and
    // is carried along into the merged group.
    f.settled();
    page.mergeSection()->row(0)->findChild<QPushButton*>(QStringLiteral("Merge"))->click();
    f.settled();
    const auto stored = f.stored();
    ASSERT_EQ(stored.people.size(), 1u);
    EXPECT_EQ(stored.people[0].id, sideA) << "side a absorbs side b";
    // Covers all three faces: the one from each group and y, which had no person until it was
    // approved.
    for (const auto& face : stored.faces) EXPECT_EQ(face.personId, sideA) << face.id;
    EXPECT_TRUE(waitUntil([&] {
        return !page.mergeSection()->isVisibleTo(&page) && !page.strongSection()->isVisibleTo(&page);
    })) << "both sections go once their lists are empty";
}

// The question lives in two places, the model's pending dissolve and the dialog on the page, and
// each way out has to clear both. A fresh fixture per way keeps one outcome from affecting the
// next.
TEST(FacesPage, EveryWayOutOfTheDissolveQuestionClearsIt) {
    enum class Way { dissolve, cancel, escape, dissolveAfterClear };
    const std::pair<Way, const char*> ways[] = {{Way::dissolve, "Dissolve group"},
                                                {Way::cancel, "Cancel"},
                                                {Way::escape, "Escape"},
                                                {Way::dissolveAfterClear, "Dissolve group, nothing pending"}};
    for (const auto& [way, label] : ways) {
        Fixture f;
        f.person("p1", "Ada", true);
        f.face("x1", "p1");
        auto& page = f.open();
        ASSERT_TRUE(waitUntil([&] { return page.peopleSection()->tile("p1"); })) << label;
        // Only asks: the group stays in the store until the destructive button is clicked.
        page.peopleSection()->tile("p1")->askToDissolve();
        ASSERT_TRUE(waitUntil([&] { return page.dissolveDialog(); })) << label;
        QMessageBox* box = page.dissolveDialog();
        EXPECT_EQ(box->text(), QStringLiteral("Dissolve this group?"));
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        auto* dissolve = box->findChild<QPushButton*>(QStringLiteral("dissolveGroup"));
        const auto* look = qobject_cast<design::OrvelButton*>(dissolve);
        ASSERT_TRUE(look) << label;
        EXPECT_EQ(look->style(), design::OrvelButton::Style::destructive) << label;
        switch (way) {
        case Way::dissolve: dissolve->click(); break;
        case Way::cancel:
            for (auto* button : box->buttons())
                if (button->text() == QStringLiteral("Cancel")) button->click();
            break;
        case Way::escape: QTest::keyClick(box, Qt::Key_Escape); break;
        case Way::dissolveAfterClear:
            // Clears the question from the model's side without touching a button; the dialog must
            // follow by itself.
            page.model().setPendingDissolve(std::nullopt);
            EXPECT_TRUE(waitUntil([&] { return !page.dissolveDialog(); })) << "the question goes with it";
            break;
        }
        f.settled();
        EXPECT_FALSE(page.model().pendingDissolve()) << label;
        // Asks the page again instead of using box, which may point to a dialog that has already
        // been deleted.
        EXPECT_FALSE(page.dissolveDialog()) << label;
        // One comparison for both directions: the group must be gone after the dissolve click and
        // still be there after the other ways.
        EXPECT_EQ(f.stored().people.empty(), way == Way::dissolve) << label;
    }
}

TEST(FacesPage, TilesShowTheBadgeThatMattersAndNamesAsTyped) {
    Fixture f;
    f.person("both", "Person 1", false);
    // This group qualifies for both badges, through an automatic assignment and a legacy face.
    // "Not reviewed" is the one expected to win.
    f.face("b1", "both").assignment = "auto";
    f.face("b2", "both", "", "legacy-faceapi");
    // A name that looks like markup must appear letter for letter, in the tile's field and in the
    // popover's title.
    f.person("old", "<b>x</b>", true);
    f.face("o1", "old", "", "legacy-faceapi");
    f.person("plain", "Zoe", true);
    f.face("z1", "plain", "same.jpg");
    // Two faces in one file, so the tile has to say 2 faces but 1 photo.
    f.face("z2", "plain", "same.jpg");
    auto& page = f.open();
    // Tiles are built late, so each use waits for the tile and looks it up again rather than
    // holding on to a pointer.
    auto tile = [&](const char* id) {
        EXPECT_TRUE(waitUntil([&] { return page.peopleSection()->tile(id); })) << id;
        return page.peopleSection()->tile(id);
    };
    EXPECT_EQ(tile("both")->badge()->text(), QStringLiteral("Not reviewed"));
    EXPECT_EQ(groupLine(tile("both")->person()),
              QStringLiteral("2 faces in 2 photos \u00B7 automatic group, not reviewed by you \u00B7 1 from the "
                             "earlier engine (no preview)"));
    // The record does have a name, "Person 1", but it is not marked as named. The field stays
    // empty and invites the user to type one.
    EXPECT_EQ(tile("both")->nameField()->text(), QString());
    EXPECT_EQ(tile("both")->nameField()->placeholderText(), QStringLiteral("Add a name"));
    EXPECT_EQ(tile("old")->badge()->text(), QStringLiteral("Earlier engine"));
    EXPECT_EQ(tile("old")->nameField()->text(), QStringLiteral("<b>x</b>"));
    EXPECT_FALSE(tile("plain")->badge());
    EXPECT_EQ(tile("plain")->counts()->text(), QStringLiteral("2 faces \u00B7 1 photo"));

    // The earlier-engine notice counts faces not made by this engine.
    ASSERT_TRUE(page.legacyNotice()->isVisibleTo(&page));
    // b2 and o1, counted across groups.
    EXPECT_EQ(page.legacyNotice()->findChild<design::TextLabel*>()->text(),
              QStringLiteral("2 faces from the earlier engine"));

    // The popover: the title as typed.
    tile("old")->avatar()->click();
    ASSERT_TRUE(tile("old")->facesPopover());
    EXPECT_EQ(tile("old")->facesPopover()->findChild<design::TextLabel*>()->text(), QStringLiteral("<b>x</b>"));
    tile("old")->facesPopover()->close();
    EXPECT_TRUE(waitUntil([&] { return !tile("old")->facesPopover(); }));

    // The group menu shows only under the pointer.
    EXPECT_TRUE(tile("plain")->menuButton()->isHidden());
    // Sent by hand because no real pointer moves during the test.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(tile("plain"), &enter);
    EXPECT_FALSE(tile("plain")->menuButton()->isHidden());
    QStringList items;
    for (auto* action : tile("plain")->groupMenu()->actions()) items << (action->isSeparator() ? "-" : action->text());
    EXPECT_EQ(items, (QStringList{"Show faces", "Rename", "-", QStringLiteral("Dissolve group\u2026")}));
}

TEST(FacesPage, ThePopoverShowsFortyFacesAndCountsTheRest) {
    // 40 fills the popover exactly and must show no remainder line; 41 leaves one face over.
    for (const int faces : {40, 41}) {
        Fixture f;
        f.person("p", "Ada", true);
        for (int i = 0; i < faces; ++i) f.face("f" + std::to_string(i), "p");
        auto& page = f.open();
        ASSERT_TRUE(waitUntil([&] { return page.peopleSection()->tile("p"); }));
        auto* tile = page.peopleSection()->tile("p");
        tile->showFaces();
        ASSERT_TRUE(tile->facesPopover());
        auto* grid = tile->facesPopover()->findChild<QWidget*>(QStringLiteral("faces"));
        EXPECT_EQ(grid->findChildren<FaceThumb*>().size(), 40) << faces;
        auto* more = tile->facesPopover()->findChild<design::TextLabel*>(QStringLiteral("more"));
        if (faces == 40)
            EXPECT_FALSE(more);
        else
            EXPECT_EQ(more->text(), QStringLiteral("1 more face not shown."));

        // "Remove from group" on a face.
        auto* remove = grid->findChildren<FaceThumb*>().at(0)->findChild<QMenu*>()->actions().value(0);
        EXPECT_EQ(remove->text(), QStringLiteral("Remove from group"));
        remove->trigger();
        f.settled();
        int64_t left = 0;
        // The loop binds to a member of a temporary database, which keeps the whole temporary
        // alive until the loop ends. The removed face stays in the list without this person, so
        // membership is counted rather than the length of the list.
        for (const auto& face : f.stored().faces) left += face.personId == std::optional<std::string>("p") ? 1 : 0;
        EXPECT_EQ(left, faces - 1);
    }
}

// Return and loss of focus can both commit a name. Together they may cause only one write, and a
// name that is empty or unchanged after trimming causes none.
TEST(FacesPage, ANameIsCommittedOnceTrimmedAndOnlyWhenItChanges) {
    struct Case {
        const char* typed;
        bool returnFirst;
        const char* expected; // none: no rename
        int writes;
    };
    const Case cases[] = {
        {"  Bob ", true, "Bob", 1}, // Return, then the field loses focus: once
        {"Bob", false, "Bob", 1},   // focus loss alone
        {"   ", true, nullptr, 0},  // empty once trimmed
        {"Anna", true, nullptr, 0}, // the current name
    };
    for (const auto& c : cases) {
        Fixture f;
        f.person("p", "Anna", true);
        f.face("x", "p");
        auto& page = f.open();
        ASSERT_TRUE(waitUntil([&] { return page.peopleSection()->tile("p"); }));
        auto* tile = page.peopleSection()->tile("p");
        test::CountingDurability counting;
        // Installed after open(), so the write that seeds the store is not counted. It is declared
        // after the counter and therefore ends before the counter is destroyed.
        platform::ScopedDurability scoped(counting);
        QLineEdit* field = tile->nameField();
        field->activateWindow();
        field->setFocus();
        // With the old name selected, the typed keys replace it instead of being added to it.
        field->selectAll();
        QTest::keyClicks(field, QString::fromUtf8(c.typed));
        // The draft keeps the text exactly as typed, spaces included; trimming happens only on
        // commit.
        EXPECT_EQ(page.model().draft("p"), QString::fromUtf8(c.typed));
        if (c.returnFirst) QTest::keyClick(field, Qt::Key_Return);
        // Sent directly, so the commit on focus loss does not depend on the window system moving
        // the focus.
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QApplication::sendEvent(field, &out);
        // The draft is dropped in every case, even when nothing is renamed.
        EXPECT_FALSE(page.model().draft("p")) << c.typed;
        f.settled();
        EXPECT_EQ(counting.writes, c.writes) << c.typed;
        EXPECT_EQ(f.stored().people.at(0).name, c.expected ? c.expected : "Anna") << c.typed;
        const QString shown = QString::fromUtf8(c.expected ? c.expected : "Anna");
        EXPECT_TRUE(waitUntil([&] {
            // Looks the tile up again, since the rename may have replaced the earlier one. For a
            // rejected entry this also checks that the field goes back to "Anna".
            auto* tile = page.peopleSection()->tile("p");
            return tile && tile->nameField()->text() == shown;
        })) << c.typed;
    }
}

TEST(FacesPage, SlidersWriteOnlyWhenTheUserMovesThem) {
    Fixture f;
    auto& page = f.open();
    IndexCard* card = page.indexCard();
    EXPECT_FALSE(card->thresholdsPanel()->isVisibleTo(card));
    EXPECT_EQ(card->thresholdsAction()->text(), QStringLiteral("Show thresholds\u2026"));
    card->thresholdsAction()->trigger();
    EXPECT_TRUE(card->thresholdsPanel()->isVisibleTo(card));
    EXPECT_EQ(card->thresholdsAction()->text(), QStringLiteral("Hide thresholds"));

    // From the model: the sliders follow, and a value outside a slider's range is kept.
    auto odd = engine::FaceThresholds::defaults;
    // Values chosen to strain the sliders: medium at 0.2 lies below the lowest position of its
    // slider, which can only rest at its minimum.
    odd.high = 0.777;
    odd.medium = 0.2;
    odd.minFacePx = 300;
    page.model().setThresholds(odd);
    // Moving a slider from code also changes its value. If that were written back, the model would
    // lose 0.2 to the slider's minimum, so the record has to come through unchanged.
    EXPECT_EQ(page.model().thresholds(), odd);
    // The label shows the model's value, not the position of the slider.
    EXPECT_EQ(card->sliderValue(1)->text(), QStringLiteral("0.20"));
    EXPECT_EQ(card->sliderValue(3)->text(), QStringLiteral("300"));
    EXPECT_EQ(card->slider(1)->value(), card->slider(1)->minimum());

    // From the user: the whole record, every move.
    card->slider(0)->setValue(card->slider(0)->maximum());
    EXPECT_DOUBLE_EQ(page.model().thresholds().high, 0.99);
    // The untouched fields come from the model's record. Taken from the sliders, medium would now
    // be that slider's minimum.
    EXPECT_EQ(page.model().thresholds().medium, 0.2) << "the others as they were";
    card->groupSize()->setValue(5);
    EXPECT_EQ(page.model().thresholds().minGroupSize, 5);
    EXPECT_EQ(card->groupSizeLabel()->text(), QStringLiteral("Minimum faces for a new group: 5"));

    card->resetButton()->click();
    EXPECT_EQ(page.model().thresholds(), engine::FaceThresholds::defaults);
}

TEST(FacesPage, TheIndexCardFollowsTheRun) {
    // A total of zero gives 0 instead of a division, and 7 of 5 is held at 1, so the bar cannot
    // run past its end.
    EXPECT_EQ(IndexCard::fraction(5, 0), 0);
    EXPECT_EQ(IndexCard::fraction(7, 5), 1);
    EXPECT_EQ(IndexCard::fraction(1, 4), 0.25);

    Fixture f;
    f.picture("P/a.jpg");
    f.picture("P/b.jpg");
    auto& page = f.open();
    IndexCard* card = page.indexCard();
    EXPECT_FALSE(card->indexButton()->isEnabled());
    EXPECT_FALSE(card->reindexAction()->isEnabled());
    EXPECT_EQ(card->folderText()->text(), QStringLiteral("Choose a folder of photos to look for faces."));

    // Sets the folder that the next click on the choose button will deliver.
    f.nextFolder = QString::fromStdString(f.home.path("P"));
    card->chooseButton()->click();
    EXPECT_EQ(card->folderText()->text(), QString::fromStdString(f.home.path("P")));
    EXPECT_TRUE(card->indexButton()->isEnabled());

    // Holds the run at the second picture. Without the gate, two pictures could be finished before
    // the progress checks get to look.
    f.gate->holdAt("b.jpg");
    card->indexButton()->click();
    EXPECT_TRUE(card->cancelButton()->isVisibleTo(card));
    EXPECT_FALSE(card->indexButton()->isVisibleTo(card));
    EXPECT_FALSE(card->chooseButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return f.gate->reached() && card->progressBlock()->isVisibleTo(card); }));
    // Reaching the gate does not mean the label has been updated yet, so its text is waited for
    // separately.
    ASSERT_TRUE(
        waitUntil([&] { return card->progressLine()->text().startsWith(QStringLiteral("Looking for faces 2/2")); }));
    EXPECT_EQ(card->progressLine()->text(), QStringLiteral("Looking for faces 2/2\u2026 \u00B7 0 faces so far"));
    // The line already names picture 2 of 2 while that picture is still held, so the bar stands
    // for the one finished picture.
    EXPECT_EQ(card->progressBar()->value(), 500);
    // The run cannot end before this, so the wait for indexing to stop has to come after it.
    f.gate->open();
    ASSERT_TRUE(waitUntil([&] { return !page.model().indexing(); }));
    EXPECT_FALSE(card->progressBlock()->isVisibleTo(card));
    EXPECT_TRUE(card->indexButton()->isVisibleTo(card));
    EXPECT_TRUE(page.messageNotice()->isVisibleTo(&page));
}

} // namespace
} // namespace orvel::app::faces
