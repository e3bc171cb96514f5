// The faces page on the Library screen, over a database made for it and the
// face engine's stand-ins, in each of its states.
//   faces_page_demo --screenshots DIR   one PNG per state
#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

#include <filesystem>
#include <iostream>
#include <thread>

#include "app/pages/faces/faces_fixture.h"
#include "app/pages/faces/faces_page.h"
#include "app/pages/faces/faces_popover.h"
#include "app/pages/faces/faces_sections.h"
#include "app/pages/faces/index_card.h"
#include "app/pages/faces/person_tile.h"
#include "app/pages/page_body.h"
#include "app_demo/demo_support.h"
#include "design/page_header.h"
#include "design/palette.h"
#include "design/theme_environment.h"
#include "platform/byte_codec.h"
#include "platform/imaging/image_helper.h"

using namespace orvel;
namespace fs = std::filesystem;
namespace engine = orvel::faces;
using app::faces::FacesPage;
using test::demo::spin;

namespace {

// Builds the Library screen with its faces page over throwaway stores and saves a picture of the
// page in a series of states. The run is a row of blocks, each with a store file of its own: a
// block prepares the store, opens a fresh screen on it, waits for the model and then takes its
// pictures. States that would pass too quickly are held by a gate, which is shut before the work
// starts and opened after the picture. Faces are drawn in code and carry short made-up vectors, so
// no real portraits are needed.
constexpr const char* kEngine = "fake-engine-r1";

// A drawn face: skin, hair and eyes over a background, as a stored thumbnail.
std::string faceThumb(int seed) {
    // The seed picks each colour by a different division, so neighbouring seeds differ in some
    // parts and share others. Seed 7 takes background 3, hair 7 / 2 = 3, skin 7 / 3 = 2, and moves
    // the face right by 7 % 3 = 1 pixel. Seeds must not be negative, as the remainder is used as
    // an array index.
    QImage image(96, 96, QImage::Format_RGB32);
    const QColor backgrounds[] = {QColor(120, 160, 200), QColor(200, 170, 120), QColor(140, 190, 140),
                                  QColor(190, 140, 170)};
    const QColor skins[] = {QColor(240, 200, 170), QColor(200, 150, 110), QColor(150, 100, 70), QColor(230, 180, 150)};
    const QColor hairs[] = {QColor(60, 40, 20), QColor(200, 160, 80), QColor(20, 20, 20), QColor(140, 60, 30)};
    image.fill(backgrounds[seed % 4]);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(hairs[(seed / 2) % 4]);
    painter.drawEllipse(QRectF(18, 8, 60, 62));
    painter.setBrush(skins[(seed / 3) % 4]);
    painter.drawEllipse(QRectF(24 + seed % 3, 20, 48, 58));
    painter.setBrush(QColor(40, 30, 30));
    painter.drawEllipse(QRectF(36, 42, 6, 6));
    painter.drawEllipse(QRectF(54, 42, 6, 6));
    painter.setPen(QPen(QColor(150, 70, 70), 2));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock. Starting
    // at 200 and sweeping 140 degrees passes through the bottom of the oval, which gives a smile.
    painter.drawArc(QRectF(40, 52, 16, 12), 200 * 16, 140 * 16);
    // Painting has to be finished before the image is encoded below.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 80);
    return "data:image/jpeg;base64," + platform::encodeBase64(std::string_view(bytes.constData(), bytes.size()));
}

// Holds one screen at a time. The raw page pointer belongs to the widget tree under screen, so
// each call of open() makes earlier page, tile and popover pointers invalid.
struct Demo : test::FacesFixture {
    std::string dir;
    std::unique_ptr<QWidget> screen;
    FacesPage* page = nullptr;
    int face = 0;

    // The Library screen as the app builds it: the photo library's place, then the faces page.
    void open(const std::string& store, QSize size, const design::Palette& palette = design::Palette::light()) {
        // Set before model() is called further down, so that the model is made for this store and
        // not for the previous one.
        storePath = store;
        screen = std::make_unique<QWidget>();
        QVBoxLayout* column = app::scrollingColumn(screen.get());
        column->setSpacing(32);
        // The scroll area comes from scrollingColumn(), so it can be looked up only after that
        // call. Its content widget becomes the parent of the header and the page.
        auto* scroll = screen->findChild<QScrollArea*>();
        column->addWidget(new design::PageHeader(
            QStringLiteral("Library"), QStringLiteral("Your photos, backed up and kept private."), scroll->widget()));
        // release() gives up the model's ownership to the page; nothing in this struct deletes it.
        page = new FacesPage(model().release(), scroll, scroll->widget());
        column->addWidget(page);
        column->addStretch(1);
        design::setEnvironmentPalette(screen.get(), palette);
        screen->resize(size);
        screen->show();
    }
    void loaded() {
        spin([&] { return page->model().loaded(); });
    }
    // Scrolls the faces page to the top of the screen.
    void scrollToFaces() {
        // The page's y is measured within the scrolled content, which makes it the scroll value
        // that brings its top edge to the top of the view. The scroll bar limits a value beyond
        // its maximum.
        auto* scroll = screen->findChild<QScrollArea*>();
        scroll->verticalScrollBar()->setValue(page->y());
    }
    void shot(QWidget& widget, const char* name) { test::demo::shot(widget, QString::fromStdString(dir), name, 700); }
    // What the screen shows, popups included.
    void screenShot(const char* name) {
        // A condition that is never true turns spin() into a plain wait, here to let popups appear
        // before the grab.
        spin([] { return false; }, 700);
        QApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(dir) + "/" + name + ".png");
        std::cout << name << "\n";
    }

    // Returns a reference into the people list. Use it before adding another person, since growth
    // may move the records.
    engine::FacePersonRecord& person(engine::FaceDatabase& db, const std::string& id, const std::string& name,
                                     bool named) {
        engine::FacePersonRecord record;
        record.id = id;
        record.name = name;
        record.named = named;
        record.origin = named ? "user" : "auto";
        db.people.push_back(record);
        return db.people.back();
    }
    // The counter gives each face its own id and picture, so the first is face-1 in IMG_4101.jpg,
    // and no two faces share an entry in db.files. It runs on for the life of the Demo. Callers
    // adjust the returned record in the same statement, before another face is added.
    engine::FaceRecord& addFace(engine::FaceDatabase& db, std::optional<std::string> personId, int look,
                                std::optional<std::vector<double>> vector = std::nullopt,
                                const std::string& source = "apple-vision") {
        engine::FaceRecord record;
        record.id = "face-" + std::to_string(++face);
        record.filePath = "/home/demo/Pictures/IMG_" + std::to_string(4100 + face) + ".jpg";
        record.source = source;
        record.score = 0.9;
        record.personId = std::move(personId);
        // Tests the record's copy, because the parameter has just been moved from. Faces with a
        // person count as placed by the user unless the caller overwrites this with "auto".
        if (record.personId) record.assignment = "user";
        // Faces from the earlier source keep an empty thumbnail and engine, which is what sets the
        // "p-old" group apart from the others.
        if (source != "legacy-faceapi") {
            record.thumb = faceThumb(look);
            record.engine = kEngine;
        }
        if (vector) record.setEmbedding(*vector);
        db.faces.push_back(record);
        db.files[record.filePath] = engine::FileIndexEntry{record.filePath, 0, 0, 1, kEngine, 1, kEngine};
        return db.faces.back();
    }

    // Strong and review suggestions, a merge, named, unnamed, unreviewed and
    // earlier-engine groups, and unassigned faces, some of low quality.
    engine::FaceDatabase richDatabase() {
        auto db = engine::FaceDatabase::empty();
        person(db, "p-ada", "Ada Lovelace", true);
        person(db, "p-grace", "Grace", true);
        person(db, "p-3", "Person 3", false);
        person(db, "p-4", "Person 4", false);
        person(db, "p-old", "Person 5", false);
        // The vectors decide which groups look alike. The first person lies along the first axis,
        // the second along the second. "p-3" at (0.98, 0.1, 0.05) has a cosine of about 0.99 with
        // the first axis, close enough to be offered as a merge, while "p-4" has about 0.2 with
        // the second axis and stands apart.
        for (int i = 0; i < 5; ++i) addFace(db, "p-ada", 0, std::vector<double>{1, 0.02 * i, 0});
        for (int i = 0; i < 3; ++i) addFace(db, "p-grace", 5, std::vector<double>{0, 1, 0.01 * i});
        for (int i = 0; i < 4; ++i) addFace(db, "p-3", 6, std::vector<double>{0.98, 0.1, 0.05}).assignment = "auto";
        for (int i = 0; i < 2; ++i) addFace(db, "p-4", 11, std::vector<double>{0, 0.2, 1}).assignment = "auto";
        addFace(db, "p-old", 2, std::nullopt, "legacy-faceapi");
        addFace(db, "p-old", 2, std::nullopt, "legacy-faceapi");
        const double strong[] = {0.93, 0.88, 0.81};
        // Suggestions are written straight into the records, score and level both, so nothing here
        // computes them from vectors; these faces have none.
        for (int i = 0; i < 3; ++i)
            addFace(db, std::nullopt, 0).suggestion = {"p-ada", strong[i], engine::SuggestionLevel::high};
        addFace(db, std::nullopt, 5).suggestion = {"p-grace", 0.8349, engine::SuggestionLevel::high};
        addFace(db, std::nullopt, 6).suggestion = {"p-3", 0.66, engine::SuggestionLevel::medium};
        addFace(db, std::nullopt, 9).suggestion = {"p-grace", 0.61, engine::SuggestionLevel::medium};
        // Looks 7 to 20, with every fourth face of low quality: i = 3, 7 and 11, so three of the
        // fourteen.
        for (int i = 0; i < 14; ++i) addFace(db, std::nullopt, 7 + i).lowQuality = i % 4 == 3;
        // One past the highest number already used in a name, "Person 5", so a new group does not
        // repeat a name.
        db.nextPersonNumber = 6;
        return db;
    }
};

int screenshots(const std::string& dir) {
    fs::create_directories(dir);
    Demo demo;
    demo.dir = dir;
    const std::string support = demo.home.supportFolder();
    const QSize window(1180, 900);

    // Loading: the store is busy, so the first load waits.
    {
        const std::string store = support + "/loading/orvel-faces.json";
        auto gate = std::make_shared<test::RunGate>();
        gate->holdAt("hold");
        // The thread sits inside mutate() until the gate opens, which keeps the store busy. It
        // captures store and gate by reference, so it must be joined before this block ends.
        std::thread busy(
            [&] { engine::FaceStore::shared(store)->mutate([&](engine::FaceDatabase&) { gate->pass("hold"); }); });
        // Gives the thread a head start, so that it holds the store before the page asks for its
        // load.
        spin([] { return false; }, 200);
        demo.open(store, window);
        demo.scrollToFaces();
        demo.shot(*demo.screen, "01-loading");
        // The gate must open before the join; the other way round, the join would wait forever.
        // The callback changes nothing, so the load then finds an empty store.
        gate->open();
        busy.join();
        demo.loaded();
        demo.shot(*demo.screen, "02-empty");
    }
    // A database that cannot be read.
    {
        const std::string store = support + "/broken/orvel-faces.json";
        // Well-formed JSON with a version and an empty people list but no faces; the page is
        // expected to report it as a load error.
        test::writeFile(store, R"({"version": 3, "people": []})");
        demo.open(store, window);
        demo.loaded();
        demo.scrollToFaces();
        demo.shot(*demo.screen, "03-load-error");
    }
    // A run under way, then the thresholds.
    {
        const std::vector<double> ada{1, 0, 0};
        // Six pictures with the same face vector, so the run has one person to find.
        for (int i = 0; i < 6; ++i)
            demo.picture("Pictures/Trip/IMG_" + std::to_string(200 + i) + ".jpg", QColor(40 * i, 120, 160),
                         {test::FacesFixture::face(ada)});
        demo.open(support + "/run/orvel-faces.json", window);
        demo.loaded();
        demo.page->model().setFolder(demo.home.path("Pictures/Trip"));
        // The hold is set before indexing starts, otherwise the run could get past this picture
        // before the gate is in place. Once reached() is true the run stands still and can be
        // photographed.
        demo.gate->holdAt("IMG_204.jpg");
        demo.page->model().startIndexing(false);
        spin([&] { return demo.gate->reached(); });
        demo.scrollToFaces();
        demo.shot(*demo.screen, "04-indexing");
        demo.gate->open();
        spin([&] { return !demo.page->model().indexing(); });
        demo.page->indexCard()->setThresholdsShown(true);
        demo.scrollToFaces();
        demo.shot(*demo.screen, "05-indexed-thresholds-open");
    }
    // The rich database, light and dark, with its popovers and the dissolve question.
    {
        const std::string store = support + "/rich/orvel-faces.json";
        const auto db = demo.richDatabase();
        // Fills the store through the same shared instance before any page opens on it, replacing
        // whatever it held.
        engine::FaceStore::shared(store)->mutate([&](engine::FaceDatabase& stored) { stored = db; });
        demo.open(store, QSize(1180, 2300));
        demo.loaded();
        demo.scrollToFaces();
        demo.shot(*demo.screen, "06-groups-and-suggestions");
        demo.open(store, QSize(1180, 2300), design::Palette::dark());
        demo.loaded();
        demo.scrollToFaces();
        demo.shot(*demo.screen, "07-groups-and-suggestions-dark");

        demo.open(store, window);
        demo.loaded();
        demo.scrollToFaces();
        demo.page->toggleEnginePanel();
        demo.screenShot("08-engine-panel");
        demo.page->enginePanel()->close();
        auto* people = demo.page->peopleSection();
        demo.screen->findChild<QScrollArea*>()->ensureWidgetVisible(people, 0, 300);
        // Tiles appear some time after the load, so wait until this one exists. It is looked up
        // again for each step and not kept.
        spin([&] { return people->tile("p-3"); });
        people->tile("p-3")->showFaces();
        demo.screenShot("09-group-faces");
        people->tile("p-3")->facesPopover()->close();
        people->tile("p-3")->askToDissolve();
        // The question is waited for as a dialog pointer, then turned down after the picture, so
        // the group stays.
        spin([&] { return demo.page->dissolveDialog(); });
        demo.screenShot("10-dissolve-question");
        demo.page->dissolveDialog()->reject();
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    // The program may be started again as its own image helper. That case is settled first, and
    // leaves with the helper's status before any QApplication exists.
    if (auto status = platform::imaging::runImageHelperIfAsked(argc, argv)) return *status;
    QApplication application(argc, argv);
    if (argc == 3 && std::string(argv[1]) == "--screenshots") return screenshots(argv[2]);
    std::cerr << "usage: faces_page_demo --screenshots DIR\n";
    return 2;
}
