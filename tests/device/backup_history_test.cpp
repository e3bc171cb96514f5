/*
 * Exercises a store that keeps backup records in one JSON file. Each test works under its own
 * temporary home and looks at results two ways: through the store's own list and lookup calls, and
 * by parsing the raw file, since the written format matters as well. Cases about older or damaged
 * histories write the file by hand first, then let a store read it and add to it. The last test
 * checks only how the default path is chosen.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "device/backup_history.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

using namespace orvel::device;
using orvel::test::readFile;
using orvel::test::TempHome;
using orvel::test::writeFile;

namespace {

// Every field not passed in is fixed, so a test can compare whole records and names only what
// matters to it. Fields not set here, such as reason and verified, stay without a value.
BackupRecord record(std::string id, std::string udid = "abcdef12", BackupResult result = BackupResult::complete) {
    BackupRecord r;
    r.id = std::move(id);
    r.udid = std::move(udid);
    r.deviceName = "Ann";
    r.model = "iPhone 13";
    r.startedAt = "2026-01-02T03:04:05.678Z";
    r.finishedAt = "2026-01-02T04:04:05.678Z";
    r.bytes = 123;
    r.full = true;
    r.result = result;
    r.message = "Backup complete.";
    // Read from r.udid because the parameter was moved from above. The default gives
    // "/media/ann/Backups/abcdef12".
    r.path = "/media/ann/Backups/" + r.udid;
    return r;
}

// Keeps the order of the records, so comparing the result checks sorting as well as membership.
std::vector<std::string> ids(const std::vector<BackupRecord>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(r.id);
    return out;
}

} // namespace

TEST(BackupHistoryStore, NoFileStartsANewCompactHistory) {
    TempHome home;
    // The test does not make deep/folder itself, so add() has to cope with missing parent folders.
    BackupHistoryStore store(home.path("deep/folder/history.json"));
    EXPECT_TRUE(store.list().empty());
    EXPECT_EQ(store.lastComplete("abcdef12"), std::nullopt);
    BackupRecord first = record("A");
    first.iosVersion = "17.4";
    first.verified = true;
    ASSERT_TRUE(store.add(first));
    const std::string text = readFile(store.fileURL());
    // Compact means the whole file is one line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("\\/media\\/ann"), std::string::npos); // "/" written escaped
    // Optional fields without a value are left out rather than written as null; reason is the one
    // checked by name below.
    EXPECT_EQ(text.find("null"), std::string::npos);
    const auto json = nlohmann::json::parse(text);
    EXPECT_EQ(json["version"], 1);
    ASSERT_EQ(json["records"].size(), 1u);
    EXPECT_FALSE(json["records"][0].contains("reason"));
    // The full round trip: the record read back equals the one added, with its optional fields.
    EXPECT_EQ(store.list(), std::vector<BackupRecord>{first});
}

TEST(BackupHistoryStore, BadRecordsAreSkippedAndDroppedAtTheNextAdd) {
    TempHome home;
    const std::string path = home.path("h.json");
    nlohmann::json good = toJson(record("good"));
    good["reason"] = nullptr; // null reads as no value
    good.erase("verified");
    good["extra"] = "ignored";
    // Changes one key of an otherwise valid record, so that key alone can cause the rejection. A
    // discarded value is the signal to remove the key instead of setting it.
    auto bad = [&](const char* key, nlohmann::json value) {
        nlohmann::json r = toJson(record("bad"));
        if (value.is_discarded())
            r.erase(key);
        else
            r[key] = value;
        return r;
    };
    // Eleven entries, of which one is usable. 18446744073709551615 is the largest unsigned 64-bit
    // number and does not fit a signed one.
    nlohmann::json records = {good,
                              bad("result", "done"),
                              bad("bytes", 1.5),
                              bad("bytes", "12"),
                              bad("bytes", 18446744073709551615ull),
                              bad("full", 1),
                              bad("files", "3"),
                              bad("encrypted", "yes"),
                              bad("udid", 5),
                              bad("path", nlohmann::json::value_t::discarded),
                              "not an object"};
    // Version 7 does not stop the records from being read; the next add() writes version 1 again.
    writeFile(path, nlohmann::json{{"version", 7}, {"records", records}}.dump());
    BackupHistoryStore store(path);
    ASSERT_EQ(ids(store.list()), std::vector<std::string>{"good"});
    EXPECT_EQ(store.list()[0].reason, std::nullopt);
    ASSERT_TRUE(store.add(record("next")));
    const auto json = nlohmann::json::parse(readFile(path));
    EXPECT_EQ(json["version"], 1);
    // "good" and "next". The ten bad entries leave the file only now, because add() writes back
    // just what it could read.
    EXPECT_EQ(json["records"].size(), 2u);
    EXPECT_FALSE(json["records"][0].contains("reason"));
}

TEST(BackupHistoryStore, KeepsTheNewest500) {
    TempHome home;
    nlohmann::json records = nlohmann::json::array();
    for (int i = 0; i < 500; ++i) records.push_back(toJson(record(std::to_string(i))));
    // The file holds the oldest record first, and here it has no version key at all.
    writeFile(home.path("h.json"), nlohmann::json{{"records", records}}.dump());
    BackupHistoryStore store(home.path("h.json"));
    ASSERT_TRUE(store.add(record("new")));
    auto list = store.list();
    ASSERT_EQ(list.size(), 500u);
    EXPECT_EQ(list.front().id, "new");
    // Adding to 500 makes 501, so the oldest, "0", goes. The list then runs from "new" through
    // "499" down to "1".
    EXPECT_EQ(list.back().id, "1");
}

TEST(BackupHistoryStore, ListsByDeviceNewestFirst) {
    TempHome home;
    BackupHistoryStore store(home.path("h.json"));
    store.add(record("a1", "aaaaaaaa"));
    store.add(record("b1", "bbbbbbbb"));
    store.add(record("a2", "aaaaaaaa", BackupResult::failed));
    EXPECT_EQ(ids(store.list("aaaaaaaa")), (std::vector<std::string>{"a2", "a1"}));
    EXPECT_EQ(ids(store.list()), (std::vector<std::string>{"a2", "b1", "a1"}));
    // Device ids are compared with case, so the upper-case form finds nothing.
    EXPECT_TRUE(store.list("AAAAAAAA").empty());
    // a2 is newer but failed, so the lookup passes over it.
    EXPECT_EQ(store.lastComplete("aaaaaaaa")->id, "a1");
    // Another instance on the same file sees the changes at once.
    BackupHistoryStore other(home.path("h.json"));
    EXPECT_EQ(other.list().size(), 3u);
}

// A history that exists but cannot be read is never replaced: up to 500
// records would be lost. A damaged one is set aside whole before the next add.
TEST(BackupHistoryStore, DamagedHistoryIsSetAsideAndUnreadableIsLeftAlone) {
    TempHome home;
    const std::string path = home.path("h.json");
    // Text that is no JSON, an object without records, records of the wrong type, a top-level
    // array, and 100,000 unclosed brackets, a depth at which a parser that recurses could run out
    // of stack.
    for (const std::string& contents :
         {std::string("not json"), std::string("{\"version\":1}"), std::string("{\"records\":{}}"),
          std::string("[1,2]"), "{\"records\":" + std::string(100'000, '[')}) {
        SCOPED_TRACE(contents);
        // Emptied on every pass, so a copy kept from an earlier case cannot be counted.
        std::filesystem::remove_all(home.path("aside"));
        std::filesystem::create_directories(home.path("aside"));
        const std::string damaged = home.path("aside/h.json");
        writeFile(damaged, contents);
        BackupHistoryStore store(damaged);
        EXPECT_TRUE(store.list().empty());
        EXPECT_TRUE(store.add(record("x")));
        EXPECT_EQ(ids(store.list()), std::vector<std::string>{"x"});
        // Looks for a neighbouring file with exactly the damaged bytes. Its name is left open;
        // there must be one copy, no more.
        size_t kept = 0;
        for (const auto& entry : std::filesystem::directory_iterator(home.path("aside")))
            if (entry.path() != damaged && readFile(entry.path().string()) == contents) ++kept;
        EXPECT_EQ(kept, 1u);
    }
    // Present but not readable by this user.
    nlohmann::json kept = {{"version", 1}, {"records", {toJson(record("kept"))}}};
    // The modes below let others write to the folder but not read the file. A store could
    // therefore still replace it by renaming, and only its own refusal keeps the record.
    writeFile(path, kept.dump());
    ::chmod(home.root().c_str(), 0755);
    ::chmod(home.home().c_str(), 0777);
    ::chmod(path.c_str(), 0600);
    const bool ran = orvel::test::runAsUnprivileged([&] {
        BackupHistoryStore store(path);
        EXPECT_TRUE(store.list().empty());
        EXPECT_FALSE(store.add(record("x")));
    });
    EXPECT_TRUE(ran);
    EXPECT_EQ(nlohmann::json::parse(readFile(path)), kept);
}

TEST(BackupHistoryStore, DefaultLocation) {
    TempHome home;
    using Env = BackupHistoryStore::Environment;
    // A leading "~" is expanded to the home folder. An empty variable counts the same as one that
    // is not set.
    EXPECT_EQ(BackupHistoryStore::defaultFileURL(Env{{"ORVEL_DEVICE_HISTORY_FILE", "~/x/h.json"}}),
              home.home() + "/x/h.json");
    EXPECT_EQ(BackupHistoryStore::defaultFileURL(Env{{"ORVEL_DEVICE_HISTORY_FILE", ""}}),
              home.supportFolder() + "/orvel-device-backups.json");
    EXPECT_EQ(BackupHistoryStore::defaultFileURL({}), home.supportFolder() + "/orvel-device-backups.json");
}
