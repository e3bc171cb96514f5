/*
 * Runs the whole indexing of a folder with real picture files and a real store, but with a fake
 * detector and a fake engine that answer from a shared table. A run lists the images, detects and
 * embeds faces, commits in batches, then groups them and reports through progress calls and a
 * final message. The tests look at the stored database afterwards and count detector calls and
 * writes, to show what was analysed again and when work was saved. They also cover cancelling,
 * unusable faces and files, store errors and the independence of groups from file order.
 */
#include "faces/face_indexer.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <map>
#include <set>

#include "faces/face_test_data.h"
#include "platform/durability.h"
#include "platform/store_io.h"
#include "support/face_fakes.h"
#include "support/temp_home.h"
#include "support_images/test_images.h"

namespace orvel::faces {
namespace {

namespace fs = std::filesystem;
using testdata::at;
using Phase = FaceIndexProgress::Phase;
using Vec = std::vector<double>;

const FaceBox kBox{0.3, 0.3, 0.3, 0.3}; // 60 pixels of a 200-pixel picture

// Pictures are registered by file name in table_, which the detector and the engine both read. A
// test calls picture first, then indexer, then run, and can run the same indexer again to see what
// is skipped.
class FaceIndexerTest : public ::testing::Test {
protected:
    FaceIndexerTest() { fs::create_directories(root()); }

    std::string root() const { return home_.path("Pictures"); }
    std::string file() const { return home_.supportFolder() + "/orvel-faces.json"; }

    // A 200 × 200 picture with the given faces.
    void picture(const std::string& name, std::vector<test::FakeFace> faces) {
        test::writeFile(root() + "/" + name, test::images::png(200, 200, test::images::flat(120)));
        table_->faces[name] = std::move(faces);
    }

    // Replaces store_, detector_ and engine_, so call counts read afterwards are those of the
    // newest fakes, and changes to a fake must be made after this call. table_ stays, so a second
    // indexer sees the same pictures. A read-only store is made on its own instead of being taken
    // from FaceStore::shared.
    FaceIndexer indexer(bool readOnly = false, std::string engineId = "fake-engine-r1") {
        store_ = readOnly ? std::make_shared<FaceStore>(file(), true) : FaceStore::shared(file());
        detector_ = std::make_shared<test::FakeFaceDetector>(table_);
        engine_ = std::make_shared<test::FakeEmbeddingEngine>(table_, std::move(engineId));
        return FaceIndexer(store_, detector_, engine_, FaceThresholds{});
    }

    FaceIndexResult run(FaceIndexer& ix, bool reindex = false, platform::CancelFlag cancel = {}) {
        // progress_ holds the reports of the latest run alone.
        progress_.clear();
        return ix.run(
            root(), reindex, {}, [&](const FaceIndexProgress& p) { progress_.push_back(p); }, cancel);
    }

    // Declared first and so destroyed last: the store and the fakes below are gone before the
    // folder is.
    test::TempHome home_;
    std::shared_ptr<test::FakeFaceTable> table_ = std::make_shared<test::FakeFaceTable>();
    std::shared_ptr<FaceStore> store_;
    std::shared_ptr<test::FakeFaceDetector> detector_;
    std::shared_ptr<test::FakeEmbeddingEngine> engine_;
    std::vector<FaceIndexProgress> progress_;
};

TEST_F(FaceIndexerTest, SixtyImagesCommitInBatchesThenGroupAndASecondRunAnalysesNothing) {
    for (int i = 0; i < 60; ++i) {
        // The zero padding makes the order by name the same as the order by number, so img00.png
        // is the first file reported.
        const std::string name = (i < 10 ? "img0" : "img") + std::to_string(i) + ".png";
        // The first thirty faces share one vector and the other thirty one at right angles to it,
        // which gives exactly two groups.
        picture(name, {{kBox, 0.9, i < 30 ? Vec{1, 0} : Vec{0, 1}}});
    }
    test::CountingDurability counting;
    platform::ScopedDurability scoped(counting);
    std::vector<int> analysedAtWrite;
    // Notes at each write how many pictures had been analysed by then, which shows the batch size.
    counting.onWrite = [&](int) { analysedAtWrite.push_back(detector_->calls); };

    FaceIndexer ix = indexer();
    const FaceIndexResult first = run(ix);
    // Batches of 25 are written at 25 and 50, the remaining ten at 60. The second 60 is the write
    // after grouping, when no further detection has taken place.
    EXPECT_EQ(analysedAtWrite, (std::vector<int>{25, 50, 60, 60}));
    EXPECT_EQ(first.filesProcessed, 60);
    EXPECT_EQ(first.facesFound, 60);
    EXPECT_EQ(first.newGroups, 2);
    EXPECT_FALSE(first.cancelled);
    EXPECT_EQ(first.message, "60/60 images · 60 new faces · 2 new unreviewed groups · 0 suggestions to review");

    // One report for listing, 60 for detecting, one for grouping and one for completion make 63.
    ASSERT_EQ(progress_.size(), 63u);
    EXPECT_EQ(progress_[0], (FaceIndexProgress{Phase::listing, 0, 0, 0, "", "Listing images…"}));
    EXPECT_EQ(progress_[1],
              (FaceIndexProgress{Phase::detecting, 0, 60, 0, root() + "/img00.png", "Looking for faces 1/60…"}));
    EXPECT_EQ(progress_[61].phase, Phase::grouping);
    EXPECT_EQ(progress_[62], (FaceIndexProgress{Phase::complete, 60, 60, 60, "", first.message}));

    const FaceDatabase db = FaceStore::read(file());
    ASSERT_EQ(db.faces.size(), 60u);
    ASSERT_EQ(db.files.size(), 60u);
    const FaceRecord& face = db.faces.front();
    EXPECT_EQ(face.source, "apple-vision");
    EXPECT_EQ(face.engine, "fake-engine-r1");
    EXPECT_EQ(face.box, kBox);
    EXPECT_TRUE(face.thumb && face.thumb->starts_with("data:image/jpeg;base64,"));
    EXPECT_FALSE(face.lowQuality);
    EXPECT_TRUE(face.grouped);
    EXPECT_EQ(face.assignment, "auto");
    // Entries are found by the key that FaceStore::fileKey derives from the path, not by the path
    // itself. The engine id is kept as the model version, so that a change of engine can be
    // noticed.
    const FileIndexEntry& entry = db.files.at(FaceStore::fileKey(face.filePath));
    EXPECT_EQ(entry.faces, 1);
    EXPECT_EQ(entry.modelVersion, "fake-engine-r1");
    EXPECT_EQ(entry.indexingVersion, 1);

    // Unchanged: nothing is analysed, grouping still runs.
    const int detected = detector_->calls;
    // Files found unchanged still count as processed. The fifth entry in analysedAtWrite is the
    // single write of this run.
    const FaceIndexResult second = run(ix);
    EXPECT_EQ(detector_->calls, detected);
    EXPECT_EQ(second.alreadyIndexed, 60);
    EXPECT_EQ(second.filesProcessed, 60);
    EXPECT_EQ(analysedAtWrite.size(), 5u);
    EXPECT_EQ(second.message,
              "60/60 images · 0 new faces · 0 new unreviewed groups · 0 suggestions to review · 60 already indexed");
    // People made by the first run keep their faces.
    EXPECT_EQ(FaceStore::read(file()).people.size(), 2u);

    // A touched file, reindex, or another engine analyse again.
    const auto touched = root() + "/img07.png";
    // Only the modification time changes, not the content, and that alone makes the file count as
    // new: 59 of the 60 remain.
    fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::seconds(5));
    EXPECT_EQ(run(ix).alreadyIndexed, 59);
    EXPECT_EQ(run(ix, true).alreadyIndexed, 0);
    // Same folder and same database, but the entries carry fake-engine-r1, so none of them counts
    // as indexed for r2.
    FaceIndexer other = indexer(false, "fake-engine-r2");
    EXPECT_EQ(run(other).alreadyIndexed, 0);
    // Re-analysed faces at the same place keep their people.
    EXPECT_EQ(FaceStore::read(file()).people.size(), 2u);
}

TEST_F(FaceIndexerTest, CancelledAfterTheFifthFileKeepsItsWork) {
    for (int i = 0; i < 10; ++i) picture("img" + std::to_string(i) + ".png", {{kBox, 0.9, Vec{1, 0}}});
    FaceIndexer ix = indexer();
    const auto cancel = platform::CancelFlag::make();
    // The flag is raised in the middle of the fifth detection. That file is still finished and
    // stored, but no longer counted as processed: hence 4/10 images beside 5 faces and 5 file
    // entries. run takes the flag by value, so copies must share one state.
    detector_->onDetect = [&](const std::string& name) {
        if (name == "img4.png") cancel.cancel();
    };
    const FaceIndexResult result = run(ix, false, cancel);
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.filesProcessed, 4);
    EXPECT_TRUE(result.message.starts_with("Cancelled; work done so far was saved. 4/10 images · 5 new faces"))
        << result.message;
    EXPECT_EQ(progress_.back().phase, Phase::cancelled);
    const FaceDatabase db = FaceStore::read(file());
    EXPECT_EQ(db.files.size(), 5u);
    EXPECT_EQ(db.people.size(), 1u); // grouping ran on what was analysed
}

TEST_F(FaceIndexerTest, WeakFacesUnreadableFilesAndFailedDetections) {
    // Besides its good face, this picture has one for each way to be weak: too narrow, at 0.2 ×
    // 200 = 40 pixels; a score just below one half; and no vector from the engine. All three are
    // stored with a thumbnail, but without an embedding.
    picture("a.png", {{kBox, 0.9, Vec{1, 0}},
                      {{0.0, 0.0, 0.2, 0.3}, 0.9, Vec{1, 0}},      // 40 pixels wide
                      {{0.7, 0.0, 0.3, 0.3}, 0.49, Vec{1, 0}},     // scores below the limit
                      {{0.0, 0.7, 0.3, 0.3}, 0.9, std::nullopt}}); // the engine fails
    picture("b.png", {{kBox, 0.9, Vec{1, 0}}});
    // 0.7 is too far from the faces of a.png and b.png to join their group, yet close enough for
    // the one suggestion in the message.
    picture("c.png", {{kBox, 0.9, at(0.7)}});
    picture("d.png", {});
    picture("fails.png", {{kBox, 0.9, Vec{1, 0}}});
    table_->failingDetection.insert("fails.png");
    test::writeFile(root() + "/broken.jpg", "not a picture");

    FaceIndexer ix = indexer();
    const FaceIndexResult result = run(ix);
    EXPECT_EQ(result.skipped, 1);
    EXPECT_EQ(result.failed, 1);
    // Four faces from a.png and one each from b.png and c.png; weak faces are included in the
    // count.
    EXPECT_EQ(result.facesFound, 6);
    EXPECT_EQ(result.message, "6/6 images · 6 new faces · 1 new unreviewed group · 1 suggestion to review · "
                              "1 unreadable · 1 failed");

    const FaceDatabase db = FaceStore::read(file());
    EXPECT_EQ(db.files.size(), 4u); // a, b, c and d with no faces; not the broken or failed ones
    int weak = 0;
    for (const FaceRecord& face : db.faces) {
        // The good face of a.png is told from the weak ones by its box.
        if (face.filePath != root() + "/a.png" || face.box == kBox) continue;
        ++weak;
        EXPECT_TRUE(face.lowQuality);
        EXPECT_FALSE(face.embedding());
        EXPECT_TRUE(face.thumb);
    }
    EXPECT_EQ(weak, 3);
    // The weak faces were never given to the engine.
    EXPECT_EQ(engine_->calls, 4);

    // Failed and unreadable files are tried again; the others are not.
    EXPECT_EQ(run(ix).alreadyIndexed, 4);
}

// The boxes are large enough and the scores high, so the vector alone makes three of the faces low
// quality. One NaN or infinite value, of either sign, is enough to discard the whole vector, while
// the face itself is kept and counted.
TEST_F(FaceIndexerTest, AVectorOfNoNumbersIsNotStored) {
    const double inf = std::numeric_limits<double>::infinity();
    picture("a.png", {{kBox, 0.9, Vec{1, 0}},
                      {{0.0, 0.0, 0.3, 0.3}, 0.9, Vec{std::nan(""), 1}},
                      {{0.7, 0.0, 0.3, 0.3}, 0.9, Vec{inf, 0}},
                      {{0.0, 0.7, 0.3, 0.3}, 0.9, Vec{1, -inf}}});
    FaceIndexer ix = indexer();
    EXPECT_EQ(run(ix).facesFound, 4);
    const FaceDatabase db = FaceStore::read(file());
    ASSERT_EQ(db.faces.size(), 4u);
    for (const FaceRecord& face : db.faces) {
        const bool good = face.box == kBox;
        EXPECT_EQ(face.lowQuality, !good) << face.box.x << "," << face.box.y;
        EXPECT_EQ(face.embedding().has_value(), good) << face.box.x << "," << face.box.y;
        EXPECT_EQ(face.rawEmb().has_value(), good) << face.box.x << "," << face.box.y;
    }
}

TEST_F(FaceIndexerTest, StoreErrorsEndTheRun) {
    picture("a.png", {{kBox, 0.9, Vec{1, 0}}});
    FaceIndexer readOnly = indexer(true);
    // FAIL is reached only if run returns normally. The error has to leave run as an exception
    // rather than end up in the result message.
    try {
        run(readOnly);
        FAIL();
    } catch (const FaceStoreError& e) {
        EXPECT_EQ(e, FaceStoreError::readOnly());
    }
    EXPECT_FALSE(fs::exists(file()));

    test::CountingDurability failing;
    // The first failed write ends the run: it is not tried again, and no completion is reported.
    failing.failWrites = true;
    platform::ScopedDurability scoped(failing);
    FaceIndexer ix = indexer();
    EXPECT_THROW(run(ix), platform::StoreWriteError);
    EXPECT_EQ(failing.writes, 1);
    EXPECT_NE(progress_.back().phase, Phase::complete);
}

// A database that cannot be parsed acts as a tripwire: the run has to return its message without
// reading the file, and must leave the single brace in place.
TEST_F(FaceIndexerTest, NothingToListTouchesNoDatabase) {
    struct Case {
        std::vector<std::string> protectedPaths;
        std::string message;
        size_t skippedDirs;
    };
    for (const Case& c : {Case{{}, "No images found in that folder.", 0},
                          Case{{root()}, "That folder is protected, so it was not scanned.", 1}}) {
        test::writeFile(file(), "{"); // would fail any read
        FaceIndexer ix = indexer();
        const FaceIndexResult result = ix.run(root(), false, c.protectedPaths, nullptr);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.skippedDirs.size(), c.skippedDirs);
        EXPECT_EQ(test::readFile(file()), "{");
    }

    // An engine without its model analyses nothing.
    picture("a.png", {{kBox, 0.9, Vec{1, 0}}});
    // The broken database goes first, so that the last check can show that no new one was written.
    fs::remove(file());
    FaceIndexer ix = indexer();
    // Set after indexer, which makes a new engine. The picture exists, so the message cannot come
    // from an empty folder.
    engine_->setProblem("The model is missing.");
    EXPECT_EQ(run(ix).message, "The model is missing.");
    EXPECT_EQ(detector_->calls, 0);
    EXPECT_FALSE(fs::exists(file()));
}

// Three faces in a chain: each close to the next, the two ends apart. Which
// two form a group depends on which the clustering meets first.
TEST(FaceIndexerOrderTest, TheSamePicturesInAnotherOrderGiveTheSameGroups) {
    // The vectors lie at 0, 36 and 72 degrees. Neighbours have a cosine of 0.809 and the ends
    // 0.309. Once a and b are joined, their centroid lies at 18 degrees and c is 54 degrees away,
    // a cosine of 0.588, so c stays out; starting from c and b would leave out a instead.
    const std::map<std::string, Vec> faces{{"a", {1, 0}},
                                           {"b", {std::cos(0.2 * M_PI), std::sin(0.2 * M_PI)}},
                                           {"c", {std::cos(0.4 * M_PI), std::sin(0.4 * M_PI)}}};
    // The groups as the letters of their faces, and the letters left unassigned.
    auto index = [&](const std::vector<std::string>& order) {
        // Each call gets its own home and thus an empty database, so no people are carried over
        // from the order before.
        test::TempHome home;
        auto table = std::make_shared<test::FakeFaceTable>();
        for (size_t i = 0; i < order.size(); ++i) {
            // Named by position, so another order puts the same vectors under other file names.
            const std::string name = std::to_string(i) + ".png";
            test::writeFile(home.path("Pictures/" + name), test::images::png(200, 200, test::images::flat(120)));
            table->faces[name] = {{kBox, 0.9, faces.at(order[i])}};
        }
        const std::string file = home.supportFolder() + "/orvel-faces.json";
        FaceIndexer ix(FaceStore::shared(file), std::make_shared<test::FakeFaceDetector>(table),
                       std::make_shared<test::FakeEmbeddingEngine>(table), FaceThresholds{});
        ix.run(home.path("Pictures"), false, {}, nullptr);
        const FaceDatabase db = FaceStore::read(file);
        std::map<std::string, std::string> byPerson; // person id ("" for none) → letters
        for (const FaceRecord& face : db.faces)
            for (const auto& [letter, vector] : faces)
                if (FaceMath::similarity(*face.embedding(), vector) > 0.999)
                    byPerson[face.personId.value_or("")] += letter;
        std::set<std::string> groups;
        for (auto& [person, letters] : byPerson) {
            // Letters are gathered in database order, which can differ between runs. Sorting them,
            // and leaving the person ids out, makes the results comparable.
            std::sort(letters.begin(), letters.end());
            groups.insert(person.empty() ? "alone: " + letters : letters);
        }
        return groups;
    };
    const auto first = index({"a", "b", "c"});
    // Which pair wins is left open; the other orders must simply agree with this first result.
    EXPECT_EQ(first.size(), 2u); // one group of two, one face alone
    for (const auto& order : {std::vector<std::string>{"c", "b", "a"}, std::vector<std::string>{"b", "c", "a"},
                              std::vector<std::string>{"a", "c", "b"}})
        EXPECT_EQ(index(order), first) << order[0] << order[1] << order[2];
}

// A total of 0 gives 0 instead of a division by zero, and 12 of 10 is held at 1.
TEST(FaceIndexProgressTest, Fraction) {
    EXPECT_EQ((FaceIndexProgress{Phase::detecting, 5, 0, 0, "", ""}).fraction(), 0);
    EXPECT_EQ((FaceIndexProgress{Phase::detecting, 5, 10, 0, "", ""}).fraction(), 0.5);
    EXPECT_EQ((FaceIndexProgress{Phase::detecting, 12, 10, 0, "", ""}).fraction(), 1);
}

} // namespace
} // namespace orvel::faces
