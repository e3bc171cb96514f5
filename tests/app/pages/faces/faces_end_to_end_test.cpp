// The faces page as a user reaches it: Library in the navigation, a folder of
// generated pictures indexed with the face engine's stand-ins, then the user's
// corrections, each of which must be in "orvel-faces.json".
#include <gtest/gtest.h>

#include <filesystem>

#include <QImage>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

#include "app/app_fixture.h"
#include "app/pages/faces/faces_model.h"
#include "app/pages/faces/faces_page.h"
#include "app/pages/faces/faces_sections.h"
#include "app/pages/faces/index_card.h"
#include "app/pages/faces/person_tile.h"
#include "app/services/faces_service.h"
#include "app/services/file_panels.h"
#include "faces/face_store.h"
#include "platform/app_paths.h"
#include "support/face_fakes.h"
#include "support_qt/qt_wait.h"

namespace orvel::app::faces {
namespace {

using test::qt::drainWorkers;
using test::qt::waitUntil;
namespace engine = orvel::faces;

// Each step acts through the page's widgets, waits for the workers, and then reads the store file
// anew, so a correction that lived only in the model would fail here.
TEST(FacesEndToEnd, IndexApproveRenameMergeAndDissolve) {
    test::AppFixture f;
    auto table = std::make_shared<test::FakeFaceTable>();
    FacesService service({std::make_shared<test::FakeFaceDetector>(table),
                          std::make_shared<test::FakeEmbeddingEngine>(table), &FacesService::standardProtectedPaths});
    // The context gets a plain pointer. The service is declared after the fixture and is destroyed
    // before it, so the last line of the test takes the pointer back.
    f.app->context().setFacesService(&service);
    const std::string folder = f.home.path("Pictures/Party");
    std::filesystem::create_directories(folder);
    auto picture = [&](const std::string& name, std::vector<double> vector) {
        QImage image(200, 160, QImage::Format_RGB32);
        // The colour comes from the vector, for example red 200 and green 0 for {1, 0, 0}, so
        // pictures of different people also look different.
        image.fill(QColor(int(vector[0] * 200), int(vector[1] * 200), 90));
        ASSERT_TRUE(image.save(QString::fromStdString(folder + "/" + name), "JPEG"));
        // The table is keyed by the bare file name, so every picture in the test needs a name of
        // its own.
        table->faces[name] = {test::FakeFace{engine::FaceBox{0.25, 0.25, 0.5, 0.5}, 0.9, std::move(vector)}};
    };
    // Two people a little alike: each forms a group, and the two may be one.
    picture("a1.jpg", {1, 0, 0});
    // By cosine, a1 and a2 are about 0.999 alike, as are b1 and b2, while a1 and b1 reach only
    // about 0.70: close enough to propose a merge but not to form one group.
    picture("a2.jpg", {0.99, 0.05, 0});
    picture("b1.jpg", {0.7, 0.714, 0});
    picture("b2.jpg", {0.69, 0.72, 0.02});
    // Replaces the folder dialog, so the click on the choose button is answered at once with the
    // test's folder.
    f.app->context().panels().chooseFolderFor = [&](const FilePanels::FolderRequest&) {
        return std::optional<QString>(QString::fromStdString(folder));
    };

    f.app->showMainWindow();
    f.nav().setScreen(Screen::library);
    test::AppFixture::settle();
    auto* page = f.root()->contentPanel()->page()->findChild<FacesPage*>();
    ASSERT_TRUE(page);
    FacesModel& model = page->model();
    ASSERT_TRUE(waitUntil([&] { return model.loaded(); }));
    // Worked out from the environment and not taken from the model, so the next line proves that
    // the app writes where the test reads.
    const std::string storePath = engine::FaceStore::resolvePath(platform::AppPaths::processEnvironment());
    EXPECT_EQ(model.storePath(), storePath);
    auto stored = [&] { return engine::FaceStore::read(storePath); };

    page->indexCard()->chooseButton()->click();
    page->indexCard()->indexButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !model.indexing(); }));
    ASSERT_EQ(stored().people.size(), 2u) << model.notice()->toStdString();
    ASSERT_TRUE(page->mergeSection()->isVisibleTo(page));

    // A new picture of the first person, indexed on its own: a strong suggestion.
    picture("a3.jpg", {0.97, 0.1, 0.05});
    // The folder is not chosen again; the one from the first run is still in use.
    page->indexCard()->indexButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !model.indexing() && page->strongSection()->isVisibleTo(page); }));
    // A visible section does not yet promise a built row, so the row is awaited separately before
    // it is used.
    ASSERT_TRUE(waitUntil([&] { return page->strongSection()->row(0); }));
    page->strongSection()->row(0)->findChild<QPushButton*>(QStringLiteral("Approve"))->click();
    ASSERT_TRUE(drainWorkers());
    for (const auto& face : stored().faces) {
        if (face.filePath.ends_with("a3.jpg")) {
            EXPECT_EQ(face.assignment, "user") << "approved";
        }
    }

    // Rename the first group from its tile.
    const std::string first = stored().faces.front().personId.value();
    // The tile is found by the group's id, which stays the same through the rename, and not by its
    // position or name.
    ASSERT_TRUE(waitUntil([&] { return page->peopleSection()->tile(first); }));
    QLineEdit* name = page->peopleSection()->tile(first)->nameField();
    QTest::keyClicks(name, QStringLiteral("Anna"));
    QTest::keyClick(name, Qt::Key_Return);
    ASSERT_TRUE(drainWorkers());
    auto afterRename = stored();
    ASSERT_EQ(afterRename.people.size(), 2u);
    const auto anna = std::find_if(afterRename.people.begin(), afterRename.people.end(),
                                   [&](const auto& p) { return p.id == first; });
    EXPECT_EQ(anna->name, "Anna");
    EXPECT_TRUE(anna->named);

    // Merge the proposed pair: side a keeps everything.
    ASSERT_TRUE(waitUntil([&] { return page->mergeSection()->isVisibleTo(page); }));
    // Read before the click, because the suggestion is gone after the merge. Taking side a from
    // the model also keeps the test independent of which group is listed first.
    const std::string kept = model.overview().mergeSuggestions.at(0).a.id;
    page->mergeSection()->row(0)->findChild<QPushButton*>(QStringLiteral("Merge"))->click();
    ASSERT_TRUE(drainWorkers());
    auto afterMerge = stored();
    ASSERT_EQ(afterMerge.people.size(), 1u);
    EXPECT_EQ(afterMerge.people[0].id, kept);
    for (const auto& face : afterMerge.faces) EXPECT_EQ(face.personId, kept);

    // Dissolve it after the question.
    ASSERT_TRUE(waitUntil([&] { return page->peopleSection()->tile(kept); }));
    page->peopleSection()->tile(kept)->askToDissolve();
    // The question opens a dialog, and nothing is dissolved until its own button is pressed.
    ASSERT_TRUE(waitUntil([&] { return page->dissolveDialog(); }));
    page->dissolveDialog()->findChild<QPushButton*>(QStringLiteral("dissolveGroup"))->click();
    ASSERT_TRUE(drainWorkers());
    auto afterDissolve = stored();
    EXPECT_TRUE(afterDissolve.people.empty());
    for (const auto& face : afterDissolve.faces) EXPECT_FALSE(face.personId) << face.id;
    // The four first pictures and a3 make five faces: dissolving removes the group and frees its
    // faces but deletes none of them.
    EXPECT_EQ(afterDissolve.faces.size(), 5u);
    ASSERT_TRUE(waitUntil([&] { return page->unassignedSection()->isVisibleTo(page); }));

    f.app->context().setFacesService(nullptr);
}

} // namespace
} // namespace orvel::app::faces
