/*
 * Checks a JSON history of backups, kept per source, and the marks drawn from it that tell which
 * media items a library already holds. Most tests build records with record(), save them through
 * recordBackup() or save(), then read them back with load() or as raw JSON. Each step opens a new
 * SyncStore on the same path, so state passes between steps through the file alone. The tests also
 * cover hand-written files with odd or unreadable parts, saves cut off by a simulated crash, and
 * two threads saving at once. A copy has to be on disk before its record is made, because the
 * record takes the copy's modification time at that moment.
 */
#include "library/sync_store.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "platform/digest.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/store_io.h"
#include "support/crash_simulator.h"
#include "support/file_times.h"
#include "support/temp_home.h"

namespace orvel::library {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readFile;
using test::writeFile;

const TimePoint kNow = TimePoint(std::chrono::milliseconds(1740832496789)); // 2025-03-01T12:34:56.789Z

// A record as the backup run makes it, with the copy's time when the copy is there.
SyncedFileRecord record(const std::string& hash, const std::string& output, const std::string& destRelative,
                        int64_t size = 3) {
    // Stays empty when nothing is found at the joined path, as with the records whose copy no test
    // creates. Such a record is still stored, but without a time.
    std::optional<int64_t> modified;
    if (const auto info = platform::lstatPath(output + "/" + destRelative))
        modified = platform::nanosecondsOf(info->st_mtim);
    // The source path follows from the hash: "aaa" gives "DCIM/aaa.jpg". The default size of 3
    // equals the default length written by copyIn(), so a record and its copy agree unless a test
    // says otherwise.
    return {hash, "DCIM/" + hash + ".jpg", size, "2025-03-01T12:00:00.000Z", output, destRelative, modified};
}

// Needed where a test reaches the content comparison, which can succeed only if the record's hash
// is the real digest of the copy. Tests using made-up hashes such as "aaa" rely on size and time
// matching instead.
std::string sha256Of(const std::string& text) {
    platform::Sha256 digest;
    digest.update(text.data(), text.size());
    return digest.finishHex();
}

class SyncStoreTest : public ::testing::Test {
protected:
    std::string file() const { return home_.path("state/sync-state.json"); }
    // A new object for every call, so a result cannot come from something an earlier store still
    // held in memory.
    SyncStore store() const { return SyncStore(file()); }
    // The parse throws on broken JSON, so a test using this also fails when the file is not whole.
    json onDisk() const { return json::parse(readFile(file())); }

    // A copy in a library folder, `size` bytes long.
    std::string copyIn(const std::string& library, const std::string& relative, size_t size = 3) const {
        // The file is written while the arguments of record() are being evaluated, so it exists by
        // the time record() looks up its modification time. Returning the relative path is what
        // allows the two calls to be nested.
        writeFile(library + "/" + relative, std::string(size, 'c'));
        return relative;
    }

    // GoogleTest builds a new fixture object for each test, so every test starts with a home of
    // its own.
    test::TempHome home_;
};

// An empty variable counts as unset, and a leading "~" comes back as it was given, not expanded.
// The source key is pinned to an exact value because histories are filed under it: a different
// derivation would no longer find the entries already saved.
TEST(SyncStorePaths, DefaultFileAndSourceKey) {
    test::TempHome home;
    const std::string fallback = home.supportFolder() + "/sync-state.json";
    EXPECT_EQ(SyncStore::defaultFilePath({}), fallback);
    EXPECT_EQ(SyncStore::defaultFilePath({{"ORVEL_SYNC_FILE", ""}}), fallback);
    EXPECT_EQ(SyncStore::defaultFilePath({{"ORVEL_SYNC_FILE", "~/sync.json"}}), "~/sync.json");
    EXPECT_EQ(SyncStore::makeSourceKey("/media/anna/CARD", "CARD"), "378338dd1ea726d1");
}

// Follows two sources through two libraries, then changes the copies on disk to see the marks go.
TEST_F(SyncStoreTest, RecordsAreSavedPerSourceAndKeptAcrossLibraries) {
    const std::string oldLibrary = home_.path("Old"), newLibrary = home_.path("New");
    store().recordBackup("card", oldLibrary,
                         {record("aaa", oldLibrary, copyIn(oldLibrary, "2020/01-January/a.jpg")),
                          record("", oldLibrary, "x"), record("bbb", oldLibrary, "first"),
                          record("bbb", oldLibrary, copyIn(oldLibrary, "2020/01-January/b.jpg"))},
                         kNow);
    // A second backup of the same source adds to its records but moves its outputPath. "aaa" and
    // "bbb" stay from the old library and "ccc" joins them, which gives the three files expected
    // below.
    store().recordBackup("card", newLibrary, {record("ccc", newLibrary, copyIn(newLibrary, "2021/c.jpg"))}, kNow);
    store().recordBackup("phone", newLibrary, {record("ddd", newLibrary, "d.jpg")}, kNow);

    const SyncState state = store().load("card");
    EXPECT_EQ(state.outputPath, newLibrary);
    EXPECT_EQ(state.lastBackupAt, "2025-03-01T12:34:56.789Z");
    EXPECT_EQ(state.version, 1);
    ASSERT_EQ(state.files.size(), 3u); // the empty hash is never stored; the later bbb wins
    EXPECT_EQ(state.files.at("bbb").destRelative, "2020/01-January/b.jpg");
    EXPECT_EQ(store().knownSourceKeys(), (std::vector<std::string>{"card", "phone"}));

    auto item = [](const std::string& hash) {
        // The last argument is the item's hash. The item added after the list leaves it out, so no
        // record can match it and its mark stays false in every check.
        return MediaItem::make("/card/" + hash, hash, MediaKind::image, 3, {}, 2020, 1, false, false, hash);
    };
    std::vector<MediaItem> items = {item("aaa"), item("ccc"), item("zzz"), item("bbb")};
    items.push_back(MediaItem::make("/card/none", "none", MediaKind::image, 3, {}, 2020, 1, false, false));
    auto marks = [](const std::vector<MediaItem>& marked) {
        std::vector<bool> out;
        for (const auto& i : marked) out.push_back(i.alreadyBackedUp);
        return out;
    };
    // Only records whose copy lies in the library asked about count. The items are aaa, ccc, zzz,
    // bbb and none, so the new library marks position 1 and the old one positions 0 and 3.
    EXPECT_EQ(marks(store().markAlreadyBackedUp(items, "card", newLibrary)),
              (std::vector<bool>{false, true, false, false, false}));
    // This also shows that the earlier call left its input alone: had it marked ccc in place,
    // position 1 would still be true here.
    EXPECT_EQ(marks(store().markAlreadyBackedUp(items, "card", oldLibrary)),
              (std::vector<bool>{true, false, false, true, false}));
    // Records belong to one source: "phone" knows only ddd, so the copies recorded for "card" give
    // it no marks.
    EXPECT_EQ(marks(store().markAlreadyBackedUp(items, "phone", oldLibrary)), (std::vector<bool>(5, false)));

    // A copy of another size, or one that became a folder, is no longer there.
    writeFile(oldLibrary + "/2020/01-January/a.jpg", "longer now");
    // The folder made next takes the very path of the removed copy, so a check for mere existence
    // would still succeed.
    fs::remove(oldLibrary + "/2020/01-January/b.jpg");
    fs::create_directories(oldLibrary + "/2020/01-January/b.jpg");
    EXPECT_EQ(marks(store().markAlreadyBackedUp(items, "card", oldLibrary)), (std::vector<bool>(5, false)));
    // A mark is never cleared.
    items[0].alreadyBackedUp = true;
    // The copy of "aaa" is now 10 bytes instead of 3 and would earn no mark, yet the one set
    // beforehand stays.
    EXPECT_TRUE(store().markAlreadyBackedUp(items, "card", oldLibrary)[0].alreadyBackedUp);
}

// Takes one good record and breaks one condition at a time.
TEST_F(SyncStoreTest, RecordIsCurrent) {
    const std::string library = home_.path("Lib");
    const auto present = record("h", library, copyIn(library, "2021/p.jpg"));
    // Without a library to compare with, the copy alone decides.
    EXPECT_TRUE(SyncStore::isRecordCurrent(present, std::nullopt));
    EXPECT_TRUE(SyncStore::isRecordCurrent(present, library));
    // The library is compared as text, so a trailing slash makes it a different one even though
    // the folder is the same.
    EXPECT_FALSE(SyncStore::isRecordCurrent(present, library + "/"));
    EXPECT_FALSE(SyncStore::isRecordCurrent(std::nullopt, std::nullopt));
    auto withoutDest = present;
    withoutDest.destRelative.reset();
    EXPECT_FALSE(SyncStore::isRecordCurrent(withoutDest, std::nullopt));
    fs::create_symlink(library + "/2021/p.jpg", library + "/link.jpg");
    // A link does not count as the copy, even when it points to a file that would.
    EXPECT_FALSE(SyncStore::isRecordCurrent(record("h", library, "link.jpg"), std::nullopt));
}

// A mark means the recorded copy still holds what was copied: the size and time
// recorded with it say so at a glance; when the time differs, or was not
// recorded, only the same content does.
TEST_F(SyncStoreTest, AMarkNeedsTheCopyToHoldTheRecordedContent) {
    // Both texts are 11 bytes long, so size alone cannot tell the replaced copy from the original.
    const std::string library = home_.path("Lib"), photo = "photo bytes", other = "other bytes";
    const std::string copy = library + "/2021/07-July/p.jpg";
    // A fixed moment in 2020. When a case writes the copy again, the file gets the current time,
    // so the recorded time no longer matches and the content has to be compared.
    const auto then = std::chrono::system_clock::time_point(std::chrono::seconds(1600000000));
    // Each case changes the copy after it was recorded. "written again with the same bytes" is the
    // one where the time differs but the content still earns the mark.
    const struct {
        const char* name;
        bool timeRecorded;
        std::function<void()> change;
        bool marked;
    } cases[] = {
        {"untouched", true, [] {}, true},
        {"replaced by another file of the same size", true, [&] { writeFile(copy, other); }, false},
        {"written again with the same bytes", true, [&] { writeFile(copy, photo); }, true},
        {"recorded without a time, same content", false, [] {}, true},
        {"recorded without a time, another file of the same size", false, [&] { writeFile(copy, other); }, false},
    };
    for (const auto& c : cases) {
        // Drops the history of the case before, since all cases use the same source and hash.
        fs::remove_all(home_.path("state"));
        writeFile(copy, photo);
        // Must come before record(), which reads the time from the file; afterwards the record
        // would hold the time of the write.
        test::setModified(copy, then);
        SyncedFileRecord made = record(sha256Of(photo), library, "2021/07-July/p.jpg", int64_t(photo.size()));
        if (!c.timeRecorded) made.destModified.reset();
        store().recordBackup("card", library, {made}, kNow);
        c.change();
        const auto item = MediaItem::make("/card/p.jpg", "p.jpg", MediaKind::image, int64_t(photo.size()), {}, 2021, 7,
                                          false, false, sha256Of(photo));
        EXPECT_EQ(store().markAlreadyBackedUp({item}, "card", library)[0].alreadyBackedUp, c.marked) << c.name;
        // Marking and the direct record check have to agree. at() throws if the record was not
        // stored, so a lost record cannot pass as an unmarked one.
        EXPECT_EQ(SyncStore::isRecordCurrent(store().load("card").files.at(made.hash), library), c.marked) << c.name;
    }
    // The last case was recorded without a time, so the member is left out of the file, not
    // written as null.
    EXPECT_EQ(onDisk()["sources"]["card"]["files"].begin()->contains("destModified"), false);
    test::setModified(copy, then);
    store().recordBackup("card", library, {record(sha256Of(photo), library, "2021/07-July/p.jpg", 11)}, kNow);
    // The time is stored as whole nanoseconds: 1,600,000,000 s times 10^9 is 1.6e18, which fits a
    // signed 64-bit integer. The fallback of 0 makes a missing member fail the comparison.
    EXPECT_EQ(onDisk()["sources"]["card"]["files"].begin()->value("destModified", int64_t(0)),
              int64_t(1600000000) * 1'000'000'000);
}

// A save replaces the entry of its own source and leaves unknown members and other sources alone,
// even those whose shape it would not write itself.
TEST_F(SyncStoreTest, FileFormatKeepsWhatItDoesNotKnow) {
    // The entry for "card" is a number, not an object. It does not block the save but is replaced
    // by a proper entry.
    writeFile(file(), R"({"note": {"kept": [1, 2]}, "sources": {"other": {"anything": true}, "card": 7}})");
    SyncState state;
    state.sourceKey = "card";
    state.files["h1"] = {"h1", "DCIM/a.jpg", 12, "2025-03-01T12:00:00.000Z", std::nullopt, std::nullopt, std::nullopt};
    store().save(state);

    const json saved = onDisk();
    EXPECT_EQ(saved["note"], json::parse(R"({"kept": [1, 2]})"));
    EXPECT_EQ(saved["sources"]["other"], json::parse(R"({"anything": true})"));
    // The two levels treat empty values differently: a record leaves its missing outputPath,
    // destRelative and destModified out, while the source writes lastBackupAt and outputPath as
    // null.
    const json expected = json::parse(R"({"files": {"h1": {"backedUpAt": "2025-03-01T12:00:00.000Z", "hash": "h1",
        "relativePath": "DCIM/a.jpg", "sizeBytes": 12}}, "lastBackupAt": null, "outputPath": null,
        "sourceKey": "card", "version": 1})");
    EXPECT_EQ(saved["sources"]["card"], expected);
    EXPECT_EQ(store().load("card"), state);
    // Pretty, sorted keys, "/" not escaped.
    const std::string text = readFile(file());
    EXPECT_NE(text.find("\n"), std::string::npos);
    EXPECT_NE(text.find("DCIM/a.jpg"), std::string::npos);
    EXPECT_LT(text.find("\"note\""), text.find("\"sources\""));

    // A "sources" of the wrong type is replaced, and the save goes through. That differs from a
    // file whose top level is no object, which is refused.
    writeFile(file(), R"({"sources": []})");
    store().save(state);
    EXPECT_EQ(onDisk()["sources"].size(), 1u);
}

// A file as this and earlier Orvels wrote it is written again byte for byte
// when a save changes nothing: pretty, keys sorted, each source's version
// among its members.
TEST_F(SyncStoreTest, ASaveOfWhatWasReadKeepsTheBytes) {
    // The layout is part of the check: a space on both sides of the colon, an empty object as "{}"
    // and no newline at the end. Version 2 has to come back as 2, so a save writes the version it
    // loaded.
    const std::string text = R"({
  "sources" : {
    "card" : {
      "files" : {
        "h1" : {
          "backedUpAt" : "2025-03-01T12:00:00.000Z",
          "destModified" : 1600000000000000000,
          "destRelative" : "2021/07-July/a.jpg",
          "hash" : "h1",
          "outputPath" : "/lib",
          "relativePath" : "DCIM/a.jpg",
          "sizeBytes" : 12
        }
      },
      "lastBackupAt" : "2025-03-01T12:34:56.789Z",
      "outputPath" : "/lib",
      "sourceKey" : "card",
      "version" : 2
    },
    "phone" : {
      "files" : {},
      "lastBackupAt" : null,
      "outputPath" : null,
      "sourceKey" : "phone",
      "version" : 1
    }
  }
})";
    writeFile(file(), text);
    // Each save rewrites the whole file, so saving one source must also reproduce the bytes of the
    // other.
    for (const char* key : {"card", "phone"}) store().save(store().load(key));
    EXPECT_EQ(readFile(file()), text);
}

// A member of the wrong type costs only itself. In "card" the version falls back to 1, the
// sourceKey to the key asked for and the files to none, while the valid lastBackupAt is kept.
TEST_F(SyncStoreTest, FieldsFallBackOneByOne) {
    writeFile(file(), R"({"sources": {"card": {"version": "two", "sourceKey": 5, "outputPath": ["x"],
        "lastBackupAt": "2024-01-01T00:00:00.000Z", "files": "none"},
        "phone": {"version": 3, "outputPath": "/lib", "files": {"h": {"hash": "h", "relativePath": "a",
        "sizeBytes": 1.0, "backedUpAt": "t", "destRelative": "2021/a.jpg"}}}}})");
    const SyncState card = store().load("card");
    EXPECT_EQ(card.version, 1);
    EXPECT_EQ(card.sourceKey, "card");
    EXPECT_EQ(card.outputPath, std::nullopt);
    EXPECT_EQ(card.lastBackupAt, "2024-01-01T00:00:00.000Z");
    EXPECT_TRUE(card.files.empty());
    const SyncState phone = store().load("phone");
    EXPECT_EQ(phone.version, 3);
    // A size written as 1.0 is accepted as the integer 1.
    EXPECT_EQ(phone.files.at("h").sizeBytes, 1);
    EXPECT_EQ(phone.files.at("h").outputPath, std::nullopt);
    // An unknown source gives an empty state carrying the requested key, not an error.
    EXPECT_EQ(store().load("missing"), (SyncState{1, "missing", std::nullopt, std::nullopt, {}}));
}

// One record this program cannot read does not cost the source its other
// records, and it goes back into the file as it was.
TEST_F(SyncStoreTest, ABadRecordSurvivesASave) {
    // One member of the wrong type, the size, is enough to make a whole record unreadable, unlike
    // the members of a source.
    const json bad = json::parse(R"({"hash": "bad", "relativePath": "a", "sizeBytes": "huge", "backedUpAt": "t"})");
    // nlohmann::json turns a braced list into an object when each element is a pair starting with
    // a string, so the nesting here decides between objects and arrays.
    json top = {{"sources",
                 {{"card",
                   {{"files",
                     {{"bad", bad},
                      {"good", {{"hash", "good"}, {"relativePath", "b"}, {"sizeBytes", 2}, {"backedUpAt", "t"}}},
                      {"worse", "not even an object"}}},
                    {"sourceKey", "card"},
                    {"version", 1}}}}}};
    writeFile(file(), top.dump());
    const SyncState loaded = store().load("card");
    EXPECT_EQ(loaded.files.size(), 1u);
    EXPECT_TRUE(loaded.files.contains("good"));

    // This save starts from a loaded state that lacks both odd records, so the store has to carry
    // them over from the file itself.
    store().recordBackup("card", "/lib", {record("new", "/lib", "n.jpg")}, kNow);
    json files = onDisk()["sources"]["card"]["files"];
    EXPECT_EQ(files["bad"], bad);
    EXPECT_EQ(files["worse"], "not even an object");
    EXPECT_TRUE(files.contains("good"));
    EXPECT_TRUE(files.contains("new"));

    // A record of the same hash replaces it.
    store().recordBackup("card", "/lib", {record("bad", "/lib", "b.jpg")}, kNow);
    EXPECT_EQ(onDisk()["sources"]["card"]["files"]["bad"]["destRelative"], "b.jpg");
}

// Reading and writing treat such a file differently: load() and knownSourceKeys() act as if there
// were no history, while a save throws and leaves the bytes alone, so the old contents can still
// be rescued.
TEST_F(SyncStoreTest, AnUnreadableFileIsNeverReplaced) {
    // The array and the string are valid JSON. They are refused because the top level has to be an
    // object.
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"zero bytes", ""}, {"an array", "[1, 2]"}, {"not JSON", "{\"sources\": "}, {"a string", "\"text\""}};
    for (const auto& [what, bytes] : cases) {
        writeFile(file(), bytes);
        try {
            store().recordBackup("card", "/lib", {record("h", "/lib", "h.jpg")}, kNow);
            ADD_FAILURE() << what << ": saved over it";
        } catch (const SyncStoreError& error) {
            EXPECT_EQ(std::string(error.what()),
                      "The sync history at " + file() + " could not be read, so it was left untouched.");
            EXPECT_EQ(error.path(), file());
        }
        EXPECT_EQ(readFile(file()), bytes) << what;
        EXPECT_EQ(store().load("card"), (SyncState{1, "card", std::nullopt, std::nullopt, {}})) << what;
        EXPECT_TRUE(store().knownSourceKeys().empty()) << what;
    }
    fs::remove(file());
    // A folder at the file's path cannot be read as a history either, and save() reports it with
    // the same error type.
    fs::create_directories(file());
    EXPECT_THROW(store().save({}), SyncStoreError);
}

TEST_F(SyncStoreTest, ACrashAtAnyStepOfASaveLeavesTheOldOrTheNewFile) {
    const std::string before = R"({"sources": {"card": {"files": {}, "sourceKey": "card", "version": 1}}})";
    std::string after;
    test::crashAtEveryStep(
        platform::parentPath(file()),
        [&] {
            // Puts back the same starting point, including removal of anything else left in the
            // folder.
            fs::remove_all(platform::parentPath(file()));
            writeFile(file(), before);
        },
        [&] { store().recordBackup("card", "/lib", {record("h", "/lib", "h.jpg")}, kNow); },
        [&](int step) {
            const std::string now = readFile(file());
            // Any other content must be the finished new file. A half-written one would make the
            // parse inside onDisk() throw.
            if (now == before) return;
            EXPECT_TRUE(onDisk()["sources"]["card"]["files"].contains("h")) << "step " << step << ": " << now;
        });
}

// Saves from two runs at once never drop each other's records.
TEST_F(SyncStoreTest, OverlappingSavesKeepEveryRecord) {
    // The two threads share nothing but the file. Reading, adding and writing must therefore be
    // one step as seen by the other store: if both read the same old file, the later write would
    // drop the earlier record.
    auto writer = [&](const std::string& prefix) {
        for (int i = 0; i < 40; ++i)
            SyncStore(file()).recordBackup("card", "/lib", {record(prefix + std::to_string(i), "/lib", "x")}, kNow);
    };
    std::thread a(writer, "a"), b(writer, "b");
    a.join();
    b.join();
    // The prefixes keep the hashes apart, a0 to a39 and b0 to b39, so every lost save lowers the
    // count below 80.
    EXPECT_EQ(store().load("card").files.size(), 80u);
}

} // namespace
} // namespace orvel::library
