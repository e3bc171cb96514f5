// The Library page over the real engine on a temporary home: a generated
// camera folder scanned, hashed, previewed, copied into year and month folders
// beside an existing "05-May", read back by month, scanned again; an
// unreadable source; thumbnails from the image helpers when one of them dies.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "app/app_fixture.h"
#include "app/pages/library/library_cards.h"
#include "app/pages/library/library_fixture.h"
#include "app/pages/library/library_page.h"
#include "app/pages/library/thumbnail_service.h"
#include "design/orvel_button.h"
#include "design/stat_tile.h"
#include "design/text_label.h"
#include "support/run_as_unprivileged.h"
#include "support_images/test_images.h"

namespace orvel::test {
namespace {

namespace fs = std::filesystem;
namespace img = test::images;
using app::LibraryPhase;

// Encodes a 64 by 48 JPEG of one flat grey and gives it a capture time on the 10th of the month,
// so photo(2023, 7, 40) carries "2023:07:10 09:30:00". Different greys keep the files apart;
// calling it twice with the same arguments is how the fixture gets a duplicate.
std::string photo(int year, int month, uint8_t grey) {
    char date[32];
    std::snprintf(date, sizeof date, "%04d:%02d:10 09:30:00", year, month);
    return img::withExif(img::jpeg(64, 48, img::flat(grey)), {{"Exif.Photo.DateTimeOriginal", date}});
}

// Builds the same small card on disk before each test: five media files, two of them the same
// photo, and a library holding one empty month folder. Member order matters, since the paths come
// from home and the panels from scripted, and members are built in the order they are declared.
class LibraryEndToEnd : public ::testing::Test {
protected:
    LibraryEndToEnd() {
        writeFile(source + "/DCIM/a.jpg", photo(2023, 7, 40));
        writeFile(source + "/DCIM/b.jpg", photo(2024, 5, 80));
        writeFile(source + "/DCIM/c.jpg", photo(2024, 3, 120));
        writeFile(source + "/Backup/c-copy.jpg", photo(2024, 3, 120)); // identical to c.jpg
        writeFile(source + "/DCIM/clip.avi", img::video(32, 16, 2, img::flat(200)));
        // b.jpg was taken in May 2024, so the copy has to land in this folder instead of making a
        // second one for the month.
        fs::create_directories(library + "/2024/05-May");
    }
    // Finds a figure on the results card by the tile's object name. Minus one means there is no
    // such tile, which a test can tell from a tile that reads 0. The card has to exist, so scan
    // first.
    int64_t tile(app::LibraryPage& page, const char* label) {
        for (auto* stat : page.resultsCard()->findChildren<design::StatTile*>())
            if (stat->objectName() == QLatin1String(label)) return stat->value().toLongLong();
        return -1;
    }
    void scan(app::LibraryPage& page) {
        page.model().scan();
        // An ASSERT in a helper returns from the helper alone; the test goes on with its next line
        // after the failure is recorded.
        ASSERT_TRUE(settleUntil([&] { return page.model().phase() == LibraryPhase::ready; }));
    }

    TempHome home;
    std::string source = home.path("Card");
    std::string library = home.path("Pictures Library");
    ScriptedPanels scripted;
    app::FilePanels filePanels = scripted.panels();
    Recorder recorder;
    RecordingWorkspace workspace{recorder};
    app::ThumbnailService thumbnails{&app::ThumbnailService::loadThroughHelpers, 2};
};

TEST_F(LibraryEndToEnd, ScanCopyBrowseAndScanAgain) {
    app::LibraryPage page(app::LibraryEngine::standard(), filePanels, workspace, thumbnails);
    page.resize(1000, 800);
    page.show();
    auto& model = page.model();
    // The panels hand these out in order, one per question, so the source has to be picked before
    // the library.
    scripted.answers = {QString::fromStdString(source), QString::fromStdString(library)};
    model.pickSource();
    model.pickOutput();
    ASSERT_TRUE(settleUntil([&] { return model.libraryLoaded() && !model.libraryLoading(); }));
    EXPECT_EQ(page.browse(), app::LibraryPage::Browse::empty);

    scan(page);
    EXPECT_FALSE(model.error());
    ASSERT_TRUE(model.summary());
    EXPECT_EQ(model.summary()->images(), 4);
    EXPECT_EQ(model.summary()->videos(), 1);
    ASSERT_TRUE(model.duplicates());
    ASSERT_EQ(model.duplicates()->groups.size(), 1u);
    EXPECT_EQ(model.duplicates()->groups[0].items.size(), 2u);
    // Each copy reads as its path below the source: two bare file names could be the same.
    ASSERT_TRUE(settleUntil([&] { return page.duplicatesCard(); }));
    QStringList shown;
    for (auto* label : page.duplicatesCard()->findChildren<design::TextLabel*>()) shown << label->text();
    EXPECT_TRUE(shown.contains(QStringLiteral("Backup/c-copy.jpg"))) << shown.join(" | ").toStdString();
    ASSERT_TRUE(model.preview());
    EXPECT_EQ(model.preview()->existingFolderCount(), 1); // 2024/05-May is there already
    EXPECT_EQ(tile(page, "Already in library"), -1);

    page.backupCard()->startButton()->click();
    ASSERT_TRUE(settleUntil([&] { return model.phase() == LibraryPhase::done; }));
    ASSERT_TRUE(model.result());
    EXPECT_EQ(model.result()->failed, 0);
    // Five files found, five accounted for. How they divide between copied and skipped is left
    // open.
    EXPECT_EQ(model.result()->copied + model.result()->skipped, 5);
    EXPECT_FALSE(model.syncNote());
    EXPECT_TRUE(fs::exists(library + "/2024/05-May/b.jpg"));
    EXPECT_TRUE(fs::exists(library + "/2023/07-July/a.jpg"));

    ASSERT_TRUE(settleUntil([&] { return !model.libraryLoading() && !model.libraryItems().empty(); }));
    const auto& all = model.sections(app::LibraryFilter::all);
    std::vector<int> months;
    for (const auto& section : all) months.push_back(section.id);
    // The photos by their capture month; the video, without one, by its file date.
    for (const int month : {202405, 202403, 202307})
        EXPECT_TRUE(std::find(months.begin(), months.end(), month) != months.end()) << month;
    // Read backwards the ids must rise, which means the newest month comes first: 202405, then
    // 202403, then 202307.
    EXPECT_TRUE(std::is_sorted(months.rbegin(), months.rend()));
    EXPECT_EQ(model.libraryVideoCount(), 1);
    EXPECT_EQ(page.browse(), app::LibraryPage::Browse::grid);

    scan(page);
    // The history now knows the five files, the duplicate too, so nothing is pending and the
    // button stays off.
    EXPECT_EQ(tile(page, "Already in library"), 5);
    EXPECT_EQ(page.backupCard()->previewLine()->text(), QStringLiteral("Everything found is already in this library."));
    EXPECT_FALSE(page.backupCard()->startButton()->isEnabled());
}

TEST_F(LibraryEndToEnd, AnUnreadableSourceIsReportedToTheUser) {
    ::chmod(source.c_str(), 0700);
    // The other user must be able to walk down to the source, or the refusal would come from a
    // parent folder. The climb stops once the path is shorter than the root: with the root /tmp/r
    // and the home /tmp/r/home it opens those two and ends at /tmp.
    for (std::string up = home.home(); up.size() >= home.root().size(); up = fs::path(up).parent_path().string())
        ::chmod(up.c_str(), 0755);
    EXPECT_TRUE(runAsUnprivileged([&] {
        app::LibraryModel model(app::LibraryEngine::standard(), filePanels);
        model.setSource(source);
        model.scan();
        // scan() leaves idle at once, so idle here means that the scan has come back refused.
        EXPECT_TRUE(settleUntil([&] { return model.phase() == LibraryPhase::idle; }));
        EXPECT_EQ(model.error(), "Your user may not read " + source + ".");
    }));
}

TEST_F(LibraryEndToEnd, AThumbnailWhoseHelperDiesStaysAPlaceholderAndTheNextLoads) {
    const std::string killer = home.path("crash-photo.jpg");
    const std::string good = home.path("good.jpg");
    writeFile(killer, photo(2024, 1, 50));
    writeFile(good, photo(2024, 1, 150));
    writeFile(home.path("clip.avi"), img::video(64, 32, 2, img::flat(220)));
    std::vector<QString> loaded;
    QObject::connect(&thumbnails, &app::ThumbnailService::loaded, [&](const QString& key) { loaded.push_back(key); });
    thumbnails.request(128, killer);
    thumbnails.request(128, good);
    thumbnails.request(128, home.path("clip.avi"));
    // Three requests, two signals: the photo whose helper dies sends none, and waiting for a third
    // would run into the time limit.
    ASSERT_TRUE(settleUntil([&] { return loaded.size() == 2; }));
    EXPECT_FALSE(thumbnails.cached(128, killer));
    ASSERT_TRUE(thumbnails.cached(128, good));
    EXPECT_LE(std::max(thumbnails.cached(128, good)->width(), thumbnails.cached(128, good)->height()), 256);
    EXPECT_TRUE(thumbnails.cached(128, home.path("clip.avi")));
}

} // namespace
} // namespace orvel::test
