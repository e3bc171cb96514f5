/*
 * Tests FacesModel with a real store file in a temporary home and a fake detector and embedding
 * engine, and after that the cache that turns stored data URLs into pictures. A test puts pictures
 * and their face vectors into the fixture, gives the model a folder, runs the index and compares
 * the overview, the notice and sometimes the file itself. Loads, runs and corrections finish
 * asynchronously, so results are awaited before they are read. The service and the defaults belong
 * to the fixture and outlive a model, which is how one test can replace the model in the middle of
 * a run.
 */
#include "app/pages/faces/faces_model.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QSignalSpy>

#include "app/pages/faces/face_thumb_cache.h"
#include "app/pages/faces/faces_fixture.h"
#include "core/organizer_settings.h"
#include "platform/byte_codec.h"

namespace orvel::app::faces {
namespace {

using test::FacesFixture;
using test::qt::drainWorkers;
using test::qt::waitUntil;

// By cosine the first two vectors are about 0.999 alike, while kBob is at right angles to kAnna
// and about 0.05 from kAnnaToo. The first two therefore form a group and a single Bob belongs to
// nobody.
const std::vector<double> kAnna{1, 0, 0, 0};
const std::vector<double> kAnnaToo{0.99, 0.05, 0, 0};
const std::vector<double> kBob{0, 1, 0, 0};

// loaded() also becomes true when the first load fails, so a caller that expects an error can use
// this too. The model refers to parts of the fixture and must be gone before it.
std::unique_ptr<FacesModel> loaded(FacesFixture& f) {
    auto model = f.model();
    model->reload();
    EXPECT_TRUE(waitUntil([&] { return model->loaded(); })) << "the first load";
    return model;
}

// Needs a folder set beforehand, since without one startIndexing() does nothing and the first
// check fails. A failed ASSERT leaves only this helper; the calling test carries on.
void indexed(FacesModel& model, bool reindex = false) {
    model.startIndexing(reindex);
    ASSERT_TRUE(model.indexing());
    ASSERT_TRUE(waitUntil([&] { return !model.indexing(); })) << "the run";
}

TEST(FacesModel, IndexesTheChosenFolderAndShowsWhatIsStored) {
    FacesFixture f;
    f.picture("Photos/a.jpg", Qt::red, {FacesFixture::face(kAnna)});
    f.picture("Photos/b.jpg", Qt::green, {FacesFixture::face(kAnnaToo)});
    f.picture("Photos/c.jpg", Qt::blue, {FacesFixture::face(kBob)});
    auto model = loaded(f);
    EXPECT_EQ(model->overview().counts.faces, 0);

    // Without a folder nothing starts and the notice stays.
    model->setNotice(QStringLiteral("earlier"));
    model->startIndexing(false);
    EXPECT_FALSE(model->indexing());
    EXPECT_EQ(model->notice(), QStringLiteral("earlier"));

    // A cancelled panel changes nothing; a chosen folder is kept, not indexed.
    model->chooseFolder();
    // nextFolder is still empty, which the scripted panel returns as a cancelled choice. That
    // request is recorded too, hence two requests below.
    EXPECT_FALSE(model->folder());
    f.nextFolder = QString::fromStdString(f.home.path("Photos"));
    model->chooseFolder();
    EXPECT_EQ(model->folder(), f.home.path("Photos"));
    ASSERT_EQ(f.folderRequests.size(), 2u);
    EXPECT_EQ(f.folderRequests[0].acceptLabel, QStringLiteral("Choose"));
    EXPECT_EQ(f.folderRequests[0].title, QStringLiteral("Choose a Photo Folder"));
    EXPECT_EQ(f.folderRequests[0].message, QStringLiteral("Choose a folder of photos to scan for faces. Nothing is "
                                                          "uploaded; analysis runs on this computer."));
    EXPECT_FALSE(model->indexing());

    // The spy is attached before the run starts, so that the first report is counted as well.
    QSignalSpy progress(model.get(), &FacesModel::progressChanged);
    indexed(*model);
    // All three faces are new. The two alike make the one new group; the third has no partner, so
    // it stays unassigned and gives no suggestion.
    EXPECT_EQ(model->notice(), QStringLiteral("3/3 images \u00B7 3 new faces \u00B7 1 new unreviewed group \u00B7 "
                                              "0 suggestions to review"));
    // Every report reached the model; the last one stays after the run.
    EXPECT_GE(progress.count(), 4);
    ASSERT_TRUE(model->progress());
    EXPECT_EQ(model->progress()->phase, engine::FaceIndexProgress::Phase::complete);
    // The overview was rebuilt before the run counted as over.
    EXPECT_EQ(model->overview().counts.faces, 3);
    EXPECT_EQ(model->overview().counts.files, 3);
    ASSERT_EQ(model->overview().people.size(), 1u);
    EXPECT_EQ(model->overview().people[0].faceCount, 2);
    EXPECT_EQ(model->overview().unassigned.size(), 1u);
}

TEST(FacesModel, StartsOneRunAtATimeAndCancelsCooperatively) {
    FacesFixture f;
    // These pictures get no faces in the table, so the file count at the end also shows that a
    // picture without a face is stored as analysed.
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) f.picture(std::string("P/") + name);
    auto model = loaded(f);

    // Cancelling with no run ever started only says so.
    model->cancelIndexing();
    EXPECT_EQ(model->notice(), QStringLiteral("Cancelling\u2026 work done so far is saved."));
    EXPECT_FALSE(model->indexing());

    model->setFolder(f.home.path("P"));
    f.gate->holdAt("b.jpg");
    model->startIndexing(false);
    EXPECT_FALSE(model->notice()) << "a start clears the notice";
    ASSERT_TRUE(waitUntil([&] { return f.gate->reached(); }));
    // Taken while the run stands at b.jpg. The count must be the same at the end, which proves
    // that c.jpg and d.jpg were not looked at.
    const int detections = f.detector->calls;

    // A second start while the first runs changes nothing.
    model->startIndexing(true);
    EXPECT_TRUE(model->indexing());
    // The service refuses a second run by itself, even when it is asked directly and not through
    // the model.
    EXPECT_FALSE(f.service->start({engine::FaceStore::shared(f.storePath), f.home.path("P"), true, {}}));

    model->cancelIndexing();
    EXPECT_EQ(model->notice(), QStringLiteral("Cancelling\u2026 work done so far is saved."));
    EXPECT_TRUE(model->indexing()) << "the run ends by itself";
    // Opened only after the cancel, so the run finds the request as soon as b.jpg is done. The
    // notice then counts 1 of 4, while the overview has 2 files, because b.jpg was still stored.
    f.gate->open();
    ASSERT_TRUE(waitUntil([&] { return !model->indexing(); }));
    EXPECT_TRUE(model->notice()->startsWith(QStringLiteral("Cancelled; work done so far was saved. 1/4 images")))
        << model->notice()->toStdString();
    EXPECT_EQ(f.detector->calls, detections) << "no picture after the cancelled one";
    EXPECT_EQ(model->overview().counts.files, 2) << "the pictures analysed so far were kept";
}

TEST(FacesModel, AFailedRunSaysWhyAndEnds) {
    FacesFixture f;
    f.picture("P/a.jpg");
    // A lone brace is not complete JSON, so the store cannot be read. The model is not loaded
    // first, and the message therefore comes from the run.
    test::writeFile(f.storePath, "{");
    auto model = f.model();
    model->setFolder(f.home.path("P"));
    indexed(*model);
    ASSERT_TRUE(model->notice());
    EXPECT_TRUE(model->notice()->startsWith(QStringLiteral("Indexing stopped: The face database could not be read (")))
        << model->notice()->toStdString();
    EXPECT_EQ(test::readFile(f.storePath), "{") << "the unreadable file is left alone";
}

TEST(FacesModel, LeavesOutTheProtectedFoldersOfTheSettings) {
    FacesFixture f;
    f.picture("P/open.jpg", Qt::red, {FacesFixture::face(kAnna)});
    f.picture("P/Private/secret.jpg", Qt::green, {FacesFixture::face(kBob)});
    // The folder is added to the organizer's settings and saved before the run starts, as the run
    // has to find it there.
    auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
    settings.protectedPaths.push_back(f.home.path("P/Private"));
    settings.save(core::OrganizerSettings::defaultFileURL());

    auto model = f.model();
    model->setFolder(f.home.path("P"));
    indexed(*model);
    EXPECT_EQ(model->overview().counts.faces, 1);
    // Searches the raw file, so not even the name of a picture from the protected folder may have
    // been written.
    EXPECT_EQ(test::readFile(f.storePath).find("secret.jpg"), std::string::npos);
    EXPECT_NE(model->notice()->indexOf(QStringLiteral("1 protected/private folder(s) skipped")), -1)
        << model->notice()->toStdString();
}

TEST(FacesModel, APageBuiltAnewDuringARunTakesItOver) {
    FacesFixture f;
    f.picture("P/a.jpg", Qt::red, {FacesFixture::face(kAnna)});
    f.picture("P/b.jpg", Qt::green, {FacesFixture::face(kBob)});
    f.picture("P/c.jpg", Qt::blue, {FacesFixture::face(kBob)});
    auto first = loaded(f);
    first->setFolder(f.home.path("P"));
    f.gate->holdAt("b.jpg");
    first->startIndexing(false);
    // Waits for the gate and for a progress report, because the second model is expected to show
    // progress from the beginning.
    ASSERT_TRUE(waitUntil([&] { return f.gate->reached() && f.service->progress(); }));
    first.reset(); // the page went away

    auto second = loaded(f);
    EXPECT_TRUE(second->indexing());
    ASSERT_TRUE(second->progress());
    // The two values can be compared only because the run stands at the gate and reports nothing
    // in between.
    EXPECT_EQ(second->progress(), f.service->progress());
    // No second run over the same folder, and Cancel reaches the first.
    second->setFolder(f.home.path("P"));
    second->startIndexing(true);
    second->cancelIndexing();
    f.gate->open();
    ASSERT_TRUE(waitUntil([&] { return !second->indexing(); }));
    EXPECT_TRUE(second->notice()->startsWith(QStringLiteral("Cancelled; work done so far was saved.")))
        << second->notice()->toStdString();
    // a.jpg and b.jpg give a face each. The cancel came while b.jpg was held, so c.jpg was not
    // reached.
    EXPECT_EQ(second->overview().counts.faces, 2);
}

// After a run, and on a page built anew (every visit builds one), the folder
// is still there and "Index faces" can run it again.
TEST(FacesModel, TheChosenFolderStaysForTheNextRunAndTheNextPage) {
    FacesFixture f;
    f.picture("P/a.jpg", Qt::red, {FacesFixture::face(kAnna)});
    auto first = loaded(f);
    f.nextFolder = QString::fromStdString(f.home.path("P"));
    first->chooseFolder();
    indexed(*first);
    EXPECT_EQ(first->folder(), f.home.path("P"));
    // The first model is destroyed, so the folder found below can only come from what the fixture
    // keeps between models.
    first.reset();

    auto second = loaded(f);
    EXPECT_EQ(second->folder(), f.home.path("P"));
    // Added after the first run, so the second face proves that the new model really indexes the
    // remembered folder.
    f.picture("P/b.jpg", Qt::green, {FacesFixture::face(kBob)});
    indexed(*second);
    EXPECT_EQ(second->overview().counts.faces, 2);
}

TEST(FacesModel, CorrectionsReportTheirOutcomeAndReload) {
    FacesFixture f;
    f.picture("P/a.jpg", Qt::red, {FacesFixture::face(kAnna)});
    f.picture("P/b.jpg", Qt::green, {FacesFixture::face(kAnnaToo)});
    auto model = loaded(f);
    model->setFolder(f.home.path("P"));
    indexed(*model);
    ASSERT_EQ(model->overview().people.size(), 1u);
    const std::string person = model->overview().people[0].id;

    // A refused action still shows its message.
    model->perform(engine::action::Approve{{"no-such-face"}});
    // The action runs asynchronously, so the test waits for the text itself.
    ASSERT_TRUE(waitUntil([&] { return model->notice() == QStringLiteral("Nothing to approve."); }));

    // saveName without a typed name does nothing.
    model->setNotice(std::nullopt);
    model->saveName(person);
    // Nothing is supposed to happen, so there is no state to wait for. Letting the workers finish
    // makes sure a stray action would have shown itself.
    ASSERT_TRUE(drainWorkers());
    EXPECT_FALSE(model->notice());

    // With one, the entry goes at once and the rename lands.
    model->setDraft(person, QStringLiteral("Anna"));
    model->saveName(person);
    // The typed name is gone right after the call, before the rename has been stored; the wait
    // below covers the store.
    EXPECT_FALSE(model->draft(person));
    // The check for an empty list protects the index, as the overview is replaced when the model
    // reloads.
    ASSERT_TRUE(waitUntil([&] { return !model->overview().people.empty() && model->overview().people[0].named; }));
    EXPECT_EQ(model->overview().people[0].name, "Anna");
    EXPECT_TRUE(model->notice());

    model->recomputeSuggestions();
    ASSERT_TRUE(waitUntil([&] {
        return model->notice() ==
               QStringLiteral("Suggestions recomputed with the current thresholds. Nobody was assigned.");
    }));
}

TEST(FacesModel, AFailedFirstLoadIsShownUntilAReloadSucceeds) {
    FacesFixture f;
    // This is valid JSON, but its schema version is one the store refuses, so the failure differs
    // from that of a damaged file.
    test::writeFile(f.storePath, R"({"version": 3})");
    auto model = loaded(f);
    ASSERT_TRUE(model->loadError());
    EXPECT_NE(model->loadError()->indexOf(QStringLiteral("schema version 3")), -1);
    EXPECT_EQ(model->overview(), engine::FaceOverview());

    // A missing file is no error: it loads as an empty store, which is what lets the reload
    // succeed.
    std::filesystem::remove(f.storePath);
    // Attached after the first load, so it would record only a later change of loaded(), and there
    // must be none.
    QSignalSpy loadedSpy(model.get(), &FacesModel::loadedChanged);
    model->reload();
    ASSERT_TRUE(waitUntil([&] { return !model->loadError(); }));
    EXPECT_TRUE(model->loaded());
    EXPECT_EQ(loadedSpy.count(), 0) << "loaded never goes back";
}

TEST(FacesModel, ThresholdsAreSavedOnEveryAssignmentAndSignalOnlyChanges) {
    FacesFixture f;
    auto model = f.model();
    EXPECT_EQ(model->thresholds(), engine::FaceThresholds::defaults);
    QSignalSpy changed(model.get(), &FacesModel::thresholdsChanged);

    // The same value again is written again, without a signal.
    f.defaults.remove(FacesModel::thresholdsKey);
    model->setThresholds(engine::FaceThresholds::defaults);
    // The key was removed just before, so finding it again proves that an unchanged value was
    // written and not skipped.
    EXPECT_TRUE(f.defaults.stringValue(FacesModel::thresholdsKey));
    EXPECT_EQ(changed.count(), 0);

    auto tuned = engine::FaceThresholds::defaults;
    tuned.high = 0.8;
    tuned.minGroupSize = 3;
    model->setThresholds(tuned);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(f.model()->thresholds(), tuned) << "a new model reads them back";

    // A value JSON cannot hold removes the stored one.
    tuned.medium = std::nan("");
    model->setThresholds(tuned);
    // NaN has no form in JSON, so the old text is removed and not left behind as if it were still
    // current.
    EXPECT_FALSE(f.defaults.stringValue(FacesModel::thresholdsKey));
}

TEST(FacesModel, StoredThresholdsThatDoNotDecodeGiveTheDefaultsWhole) {
    // The first three values are strings, since the thresholds are stored as JSON text. A text
    // that lacks keys is not merged with the defaults: the 0.8 in the first case is dropped with
    // the rest.
    const std::vector<std::pair<const char*, nlohmann::json>> cases = {
        {"one key only", R"({"high":0.8})"},
        {"not JSON", "{high"},
        {"a whole number as a fraction",
         R"({"high":0.8,"medium":0.6,"minDetectionScore":0.5,"minFacePx":48,"minGroupSize":2.5,"carryOverIoU":0.5})"},
        {"another type", 42},
    };
    for (const auto& [label, stored] : cases) {
        FacesFixture f;
        f.defaults.set(FacesModel::thresholdsKey, stored);
        EXPECT_EQ(f.model()->thresholds(), engine::FaceThresholds::defaults) << label;
        // Reading must not repair or delete what it cannot decode, so building a model leaves the
        // stored value as it was.
        EXPECT_EQ(f.defaults.jsonValue(FacesModel::thresholdsKey).value, stored) << label << ": left in place";
    }
}

// A data URL of a small picture.
std::string dataURL(QColor colour, QSize size = {8, 8}, const char* format = "PNG") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    // The length is passed on explicitly because picture data can contain zero bytes, which would
    // end a plain C string early.
    return "data:image/png;base64," + platform::encodeBase64(std::string_view(bytes.constData(), bytes.size()));
}

TEST(FaceThumbCache, DecodesStrictBase64OnceAndCachesOnlySuccess) {
    // The cache is shared by the whole process, so pictures left by another test would spoil the
    // byte counts.
    FaceThumbCache::clear();
    const std::string good = dataURL(Qt::red);
    // The same picture with a trailing byte or two, so its Base64 needs padding, written without.
    std::string unpadded = good;
    {
        // Base64 needs padding only when the length is not a multiple of 3. From 75 bytes the loop
        // goes to 76, which leaves 1 over and would end in two padding signs; those are then left
        // out.
        auto bytes = *platform::decodeBase64(good.substr(good.find(',') + 1));
        while (bytes.size() % 3 == 0) bytes.push_back(0);
        unpadded = "data:image/png;base64," + platform::encodeBase64(bytes.data(), bytes.size(),
                                                                     platform::Base64Alphabet::standard,
                                                                     platform::Base64Padding::none);
    }
    // The last case is a proper picture, but its 4000 × 4000 = 16,000,000 pixels are over the
    // limit.
    const std::vector<std::pair<const char*, std::optional<std::string>>> refused = {
        {"no text", std::nullopt},
        {"no comma", "data:image/png;base64"},
        {"a line break", good.substr(0, 40) + "\n" + good.substr(40)},
        {"padding missing", unpadded},
        {"not a picture", "data:image/png;base64," + platform::encodeBase64(std::string_view("hello"))},
        {"too many pixels", dataURL(Qt::red, {4000, 4000})},
    };
    for (const auto& [label, text] : refused) EXPECT_TRUE(FaceThumbCache::image(text).isNull()) << label;
    EXPECT_EQ(FaceThumbCache::heldBytes(), 0) << "failures are not kept";

    const QImage first = FaceThumbCache::image(good);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first.pixelColor(0, 0), QColor(Qt::red));
    EXPECT_GT(FaceThumbCache::heldBytes(), 0);

    // The key is the last 64 characters and the length: a text that agrees on
    // both is served the cached picture without decoding its own start.
    std::string twin = good;
    // The four characters replaced are not Base64, so this text cannot be decoded. They lie before
    // the last 64 characters and the length is unchanged, so the key stays the same.
    twin.replace(good.find(',') + 1, 4, "!!!!");
    EXPECT_EQ(FaceThumbCache::key(twin), FaceThumbCache::key(good));
    // Equal cache keys mean that both images share the same data, which is stronger than having
    // equal pixels.
    EXPECT_EQ(FaceThumbCache::image(twin).cacheKey(), first.cacheKey());
    EXPECT_TRUE(FaceThumbCache::decode(twin).isNull());
    EXPECT_NE(FaceThumbCache::key(good + "A"), FaceThumbCache::key(good));
}

TEST(FaceThumbCache, StaysWithinItsBound) {
    FaceThumbCache::clear();
    // 512 × 512 × 4 bytes = 1 MB each; 100 of them would be 100 MB.
    for (int i = 0; i < 100; ++i)
        ASSERT_FALSE(FaceThumbCache::image(dataURL(QColor(i, 0, 0), {512, 512})).isNull()) << i;
    // Every picture has its own shade of red and so its own entry, and together they go past the
    // bound. The second check shows that making room drops some pictures and does not empty the
    // cache.
    EXPECT_LE(FaceThumbCache::heldBytes(), FaceThumbCache::maxBytes);
    EXPECT_GT(FaceThumbCache::heldBytes(), FaceThumbCache::maxBytes / 2);
}

} // namespace
} // namespace orvel::app::faces
