/*
 * Runs the face store against real files in a temporary home and checks what lands on disk: path,
 * permissions, backup, refusals and crash behaviour. A typical test builds a store on file(),
 * which does not exist until a test or a first mutate creates it, changes the database through
 * mutate, and then checks the raw bytes or the static FaceStore::read, which takes only a path and
 * so does not lean on that store's state. The later tests cover sharing one store between pages
 * and threads, file keys, and the number of writes.
 */
#include "faces/face_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/durability.h"
#include "platform/fs_ops.h"
#include "platform/store_io.h"
#include "support/crash_simulator.h"
#include "support/face_fakes.h"
#include "support/temp_home.h"

namespace orvel::faces {
namespace {

namespace fs = std::filesystem;

// lstat does not follow links, so a symlink would report its own mode. The mask drops the file
// type bits, leaving values such as 0600 to compare.
mode_t modeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 0777;
}

// The name is the same for every id, so tests tell people apart by id or by how many there are.
FacePersonRecord person(const std::string& id) {
    FacePersonRecord p;
    p.id = id;
    p.name = "Person 1";
    p.origin = "auto";
    return p;
}

class FaceStoreTest : public ::testing::Test {
protected:
    // The fixture names this folder without creating it, which lets a test see whether the store
    // makes it.
    std::string folder() const { return home_.supportFolder(); }
    std::string file() const { return folder() + "/orvel-faces.json"; }
    std::string backup() const { return file() + ".pre-native.bak"; }
    test::TempHome home_;
};

TEST_F(FaceStoreTest, PathFromTheEnvironment) {
    EXPECT_EQ(FaceStore::resolvePath({}), platform::AppPaths::supportFolder() + "/orvel-faces.json");
    // An empty variable counts as unset, so the default path is used.
    EXPECT_EQ(FaceStore::resolvePath({{"ORVEL_FACES_FILE", ""}}),
              platform::AppPaths::supportFolder() + "/orvel-faces.json");
    // A leading ~ becomes the home folder.
    EXPECT_EQ(FaceStore::resolvePath({{"ORVEL_FACES_FILE", "~/faces/db.json"}}), home_.home() + "/faces/db.json");
}

TEST_F(FaceStoreTest, MissingFileReadsEmptyAndFirstWriteCreatesPrivateFolderAndFile) {
    FaceStore store(file());
    EXPECT_EQ(store.load(), FaceDatabase::empty());
    // Loading must leave no trace: the folder appears only with the first write.
    EXPECT_FALSE(fs::exists(folder()));

    store.mutate([](FaceDatabase& db) { db.people.push_back(person("p1")); });
    EXPECT_EQ(modeOf(folder()), 0700u);
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_FALSE(fs::exists(backup())); // there was no file to keep
    EXPECT_EQ(FaceStore::read(file()).people.size(), 1u);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(platform::folderNames(folder()), std::vector<std::string>{"orvel-faces.json"});
}

TEST_F(FaceStoreTest, BackupIsTakenOnceBeforeTheFirstOverwrite) {
    // "note" is a key the records have no field for. It has to survive rewriting, in extras.
    const std::string original = R"({"version": 2, "people": [], "note": "from elsewhere"})";
    test::writeFile(file(), original);
    {
        FaceStore store(file());
        store.mutate([](FaceDatabase& db) { db.people.push_back(person("p1")); });
        // The second write is what tests "once": a backup taken again here would hold p1 and no
        // longer match the original text.
        store.mutate([](FaceDatabase& db) { db.people.push_back(person("p2")); });
    }
    EXPECT_EQ(test::readFile(backup()), original);
    EXPECT_EQ(modeOf(backup()), 0600u);
    EXPECT_EQ(FaceStore::read(file()).extras.at("note"), "from elsewhere");

    // Deleted, the next write makes a new one from the file as it is then.
    fs::remove(backup());
    // By now the file holds p1 and p2, so a backup equal to this text cannot be the first one
    // restored.
    const std::string current = test::readFile(file());
    FaceStore store(file());
    store.mutate([](FaceDatabase& db) { db.nextPersonNumber = 5; });
    EXPECT_EQ(test::readFile(backup()), current);
}

TEST_F(FaceStoreTest, RefusedFilesStayByteForByte) {
    struct Case {
        std::string text;
        FaceStoreError::Kind kind;
        // Only the two ends of the message are compared, because the reason between the brackets
        // is free to vary.
        std::string start, end;
    };
    const Case cases[] = {
        {R"({"version": 3, "people": []})", FaceStoreError::Kind::unsupportedVersion,
         "The face database has schema version 3; only version 2 is supported.", "It was left untouched."},
        {"{", FaceStoreError::Kind::unreadable, "The face database could not be read (", "). It was left untouched."},
        {R"({"people": []})", FaceStoreError::Kind::unreadable, "The face database could not be read (",
         "). It was left untouched."},
    };
    for (const Case& c : cases) {
        test::writeFile(file(), c.text);
        FaceStore store(file());
        // Both attempts use one store: load first, then mutate. A failed load must not leave an
        // empty database behind that mutate would then write over the refused file.
        for (int attempt = 0; attempt < 2; ++attempt) {
            try {
                if (attempt == 0)
                    store.load();
                else
                    store.mutate([](FaceDatabase& db) { db.nextPersonNumber = 9; });
                ADD_FAILURE() << c.text;
            } catch (const FaceStoreError& e) {
                EXPECT_EQ(e.kind(), c.kind);
                EXPECT_TRUE(std::string(e.what()).starts_with(c.start)) << e.what();
                EXPECT_TRUE(std::string(e.what()).ends_with(c.end)) << e.what();
            }
        }
        EXPECT_EQ(test::readFile(file()), c.text);
        // The refusal comes before any write, so there is no overwrite to back up for.
        EXPECT_FALSE(fs::exists(backup()));
    }
}

TEST_F(FaceStoreTest, ReadOnlyRefusesBeforeReading) {
    // This text would be refused as unreadable if it were parsed, so getting the read-only error
    // shows that the mode is checked first.
    test::writeFile(file(), "{");
    FaceStore store(file(), true);
    try {
        store.mutate([](FaceDatabase&) {});
        FAIL();
    } catch (const FaceStoreError& e) {
        EXPECT_EQ(e, FaceStoreError::readOnly());
        EXPECT_STREQ(e.what(), "The face database is open read-only.");
    }
}

TEST_F(FaceStoreTest, FailedChangeOrWriteLeavesFileAndCache) {
    FaceStore store(file());
    store.mutate([](FaceDatabase& db) { db.people.push_back(person("p1")); });
    const std::string before = test::readFile(file());

    // The callback empties the list before it throws. Finding p1 again below shows that the
    // half-made change was dropped from memory as well as kept off the disk.
    EXPECT_THROW(store.mutate([](FaceDatabase& db) {
        db.people.clear();
        throw std::runtime_error("change failed");
    }),
                 std::runtime_error);
    // Here the callback succeeds and the failure comes later: NaN has no JSON form, so encoding
    // throws before the file is replaced.
    EXPECT_THROW(store.mutate([](FaceDatabase& db) {
        FaceRecord face;
        face.id = "f";
        face.filePath = "p";
        face.score = std::nan("");
        db.faces.push_back(face);
    }),
                 platform::JsonEncodeError);
    EXPECT_EQ(test::readFile(file()), before);
    EXPECT_EQ(store.load().people.size(), 1u);
    EXPECT_TRUE(store.load().faces.empty());
}

TEST_F(FaceStoreTest, ResultOfTheChangeComesBack) {
    FaceStore store(file());
    // mutate passes on the callback's return value. The counter starts at 1 in an empty database,
    // so the increment gives 2.
    const int64_t number = store.mutate([](FaceDatabase& db) { return ++db.nextPersonNumber; });
    EXPECT_EQ(number, 2);
}

TEST_F(FaceStoreTest, CallingTheStoreFromInsideAChangeIsRefused) {
    FaceStore store(file());
    // The error leaves through the outer mutate, which therefore writes nothing, and the next call
    // shows that the store is not left locked.
    EXPECT_THROW(store.mutate([&](FaceDatabase&) { store.load(); }), std::logic_error);
    EXPECT_FALSE(fs::exists(file()));
    // The store is usable afterwards.
    store.mutate([](FaceDatabase& db) { db.nextPersonNumber = 3; });
    EXPECT_EQ(store.load().nextPersonNumber, 3);
}

// Two pages made one after the other share one store, so neither undoes the other's writes.
TEST_F(FaceStoreTest, SharedStoreIsOnePerFile) {
    fs::create_directories(folder());
    auto first = FaceStore::shared(file());
    // The same file spelled with "/./" must give the same object, as must the path through a
    // linked folder below. The file itself does not exist yet at this point.
    auto second = FaceStore::shared(folder() + "/./orvel-faces.json");
    EXPECT_EQ(first, second);
    fs::create_symlink(folder(), home_.path("link"));
    EXPECT_EQ(FaceStore::shared(home_.path("link/orvel-faces.json")), first);
    EXPECT_NE(FaceStore::shared(home_.path("other.json")), first);

    // Each thread adds 1 twenty times, starting from 1: 1 + 20 + 20 = 41. An update lost between
    // reading and writing would leave a smaller number.
    std::thread a([&] {
        for (int i = 0; i < 20; ++i) first->mutate([](FaceDatabase& db) { ++db.nextPersonNumber; });
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i) second->mutate([](FaceDatabase& db) { ++db.nextPersonNumber; });
    });
    a.join();
    b.join();
    EXPECT_EQ(FaceStore::read(file()).nextPersonNumber, 41);
}

TEST_F(FaceStoreTest, FileKeyIsTheStartOfTheSha1OfThePathBytes) {
    const std::string path = "/home/ada/Pictures/IMG 0001.jpg";
    std::string expected;
    {
        // printf '%s' adds no newline, which would change the hash, and the quotes protect the
        // space in the path.
        const std::string command = "printf '%s' '" + path + "' | sha1sum";
        FILE* pipe = ::popen(command.c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char buffer[64] = {};
        ASSERT_NE(std::fgets(buffer, sizeof buffer, pipe), nullptr);
        ::pclose(pipe);
        // sha1sum prints 40 hex digits first; the key is the first 20 of them.
        expected = std::string(buffer, 20);
    }
    EXPECT_EQ(FaceStore::fileKey(path), expected);
    // Keys come from the bytes as given: a doubled slash is not folded, and é as one character
    // differs from e with a combining accent.
    EXPECT_NE(FaceStore::fileKey("/a//b.jpg"), FaceStore::fileKey("/a/b.jpg"));
    EXPECT_NE(FaceStore::fileKey("/a/\xC3\xA9.jpg"), FaceStore::fileKey("/a/e\xCC\x81.jpg"));
}

TEST_F(FaceStoreTest, CrashAtEveryStepLeavesTheOldOrTheNewFileWhole) {
    const std::string before = R"({"version": 2, "nextPersonNumber": 4})";
    const int steps = test::crashAtEveryStep(
        folder(), [&] { test::writeFile(file(), before); },
        [&] {
            FaceStore store(file());
            store.mutate([](FaceDatabase& db) { db.nextPersonNumber = 7; });
        },
        [&](int) {
            // Either number is right, since the crash may fall before or after the new file takes
            // the old one's place. Any other value, or a failed read, means a torn file.
            const FaceDatabase db = FaceStore::read(file());
            EXPECT_TRUE(db.nextPersonNumber == 4 || db.nextPersonNumber == 7) << db.nextPersonNumber;
        });
    // Guards against a simulation that interrupts nothing and so passes without testing.
    EXPECT_GE(steps, 3);
    EXPECT_EQ(FaceStore::read(file()).nextPersonNumber, 7);
}

TEST_F(FaceStoreTest, EveryMutationWritesOnce) {
    test::CountingDurability counting;
    platform::ScopedDurability scoped(counting);
    FaceStore store(file());
    store.load();
    // A change that alters nothing is still written, so two calls count as 2, while load adds
    // none.
    store.mutate([](FaceDatabase&) {});
    store.mutate([](FaceDatabase&) {});
    EXPECT_EQ(counting.writes, 2);
}

} // namespace
} // namespace orvel::faces
