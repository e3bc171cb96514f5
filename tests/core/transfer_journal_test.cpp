/*
 * Drives a journal of transfer entries, kept as one JSON file, through real files in a temporary
 * home, and checks both what the journal returns and the bytes it leaves on disk. Tests build
 * entries with one deterministic helper, hand them to append or update, then read back through
 * all() or entry(). Several bring in a second party between two calls: another journal on the same
 * path, a damaged file, a denied read or a simulated crash. Fingerprints of files, folders and
 * links are checked against modification times set by hand.
 */
#include "core/transfer_journal.h"

#include <cstdlib>
#include <filesystem>

#include <functional>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

#include "support/crash_simulator.h"
#include "support/file_times.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::core {
namespace {

namespace fs = std::filesystem;
using test::TempHome;

// Nothing here depends on the clock or on chance, so two calls with the same arguments give equal
// entries. Tests use that to compare whole entries, and even whole files, instead of field by
// field. With items = 0 the item list stays empty.
TransferJournalEntry entry(const std::string& id, int items = 1) {
    TransferJournalEntry result{id, "2024-01-01T00:00:00.000Z", "/vault", {}, std::nullopt};
    for (int i = 0; i < items; ++i)
        result.items.push_back({"/in/f" + std::to_string(i),
                                "/vault/Docs/f" + std::to_string(i),
                                10,
                                false,
                                false,
                                false,
                                std::nullopt,
                                {10, 5, 0},
                                std::nullopt});
    return result;
}

// Keeps the stored order, so comparing the result checks position as well as membership.
std::vector<std::string> ids(const std::vector<TransferJournalEntry>& entries) {
    std::vector<std::string> result;
    for (const auto& e : entries) result.push_back(e.id);
    return result;
}

class TransferJournalTest : public ::testing::Test {
protected:
    // Must be declared before file, whose initializer calls home.path(); members are initialized
    // in declaration order.
    TempHome home;
    std::string file = home.path("j/orvel-transfers.json");
};

TEST_F(TransferJournalTest, KeepsTheNewestEntriesUpToItsCap) {
    TransferJournal journal(file, 500);
    // 501 appends meet a cap of 500, so exactly the oldest entry, E0, drops out and E1 becomes the
    // front.
    for (int i = 0; i < 501; ++i) ASSERT_TRUE(journal.append(entry("E" + std::to_string(i), 0)));
    auto all = journal.all();
    ASSERT_EQ(all.size(), 500u);
    EXPECT_EQ(all.front().id, "E1");
    EXPECT_EQ(all.back().id, "E500");

    // A negative cap acts as a cap of one: appending B pushes A out, but the newest entry is still
    // kept.
    TransferJournal tiny(home.path("t.json"), -3);
    tiny.append(entry("A"));
    tiny.append(entry("B"));
    EXPECT_EQ(ids(tiny.all()), std::vector<std::string>{"B"});
}

TEST_F(TransferJournalTest, WritesCompactSortedAndPlainSlashes) {
    TransferJournal journal(file);
    ASSERT_TRUE(journal.append(entry("A")));
    auto text = test::readFile(file);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find(R"("destination":"/vault/Docs/f0")"), std::string::npos);
    // Optional fields without a value leave their key out altogether instead of writing null.
    EXPECT_EQ(text.find("revertedAt"), std::string::npos);
    EXPECT_EQ(text.find("originalTrashURL"), std::string::npos);
    // rfind with position 0 can match at the very start alone, so this is a "starts with" check.
    // It also pins the key order: "at" is the first key inside an entry, ahead of "id".
    EXPECT_EQ(text.rfind(R"({"entries":[{"at":)", 0), 0u);
    EXPECT_EQ(journal.entry("A"), entry("A"));
}

TEST_F(TransferJournalTest, UpdateReplacesInPlaceOrRefuses) {
    TransferJournal journal(file);
    for (auto id : {"A", "B", "C"}) journal.append(entry(id));
    auto before = test::readFile(file);
    // An update with an unknown id is refused rather than turned into an append, and the file
    // keeps its exact bytes.
    EXPECT_FALSE(journal.update(entry("X")));
    EXPECT_EQ(test::readFile(file), before);

    auto changed = entry("B", 2);
    // One of the two items is now reverted, so one is still pending and the entry as a whole is
    // not fully reverted.
    changed.items[0].revertedAt = "2024-02-02T00:00:00.000Z";
    EXPECT_FALSE(changed.isFullyReverted());
    EXPECT_EQ(changed.pendingItems().size(), 1u);
    // With no items there is nothing left to revert, so an empty entry counts as fully reverted.
    EXPECT_TRUE(entry("E", 0).isFullyReverted());
    ASSERT_TRUE(journal.update(changed));
    auto all = journal.all();
    EXPECT_EQ(ids(all), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(all[1], changed);
}

TEST_F(TransferJournalTest, StrictReading) {
    // The sound document that the cases start from: one entry with one item. Optional keys such as
    // "identity" are absent, which by itself must not make it unreadable.
    auto valid = nlohmann::json::parse(R"({"version":2,"entries":[{"id":"A","at":"t","vault":"/v","items":[
        {"source":"/s","destination":"/v/d","sizeBytes":1,"cloned":false,"isDirectory":false,
         "originalTrashed":true,"originalTrashURL":"/T/d","fingerprint":{"size":1,"mtimeMs":2,"entries":0}}]}]})");
    struct Case {
        const char* name;
        // Edits a fresh copy of the valid document in place, so damage from one case does not
        // carry over into the next.
        std::function<void(nlohmann::json&)> damage;
        bool readable;
    };
    const Case cases[] = {
        {"version 2 reads like 1", [](nlohmann::json&) {}, true},
        {"a copy's identity", [](nlohmann::json& j) { j["entries"][0]["items"][0]["identity"] = "1:2:b3:s1"; }, true},
        {"identity as a number", [](nlohmann::json& j) { j["entries"][0]["items"][0]["identity"] = 1; }, false},
        {"unknown key ignored", [](nlohmann::json& j) { j["entries"][0]["extra"] = 1; }, true},
        {"item without fingerprint", [](nlohmann::json& j) { j["entries"][0]["items"][0].erase("fingerprint"); },
         false},
        {"size as text", [](nlohmann::json& j) { j["entries"][0]["items"][0]["sizeBytes"] = "1"; }, false},
        {"no version", [](nlohmann::json& j) { j.erase("version"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears files set aside by an earlier case, which would otherwise be counted again below.
        fs::remove_all(home.path("j"));
        auto json = valid;
        c.damage(json);
        test::writeFile(file, json.dump());
        TransferJournal journal(file);
        // Reading is all or nothing: a fault in a single item yields no entries at all, not an
        // entry with that item missing.
        EXPECT_EQ(journal.all().size(), c.readable ? 1u : 0u);
        // A readable file stays where it is; an unreadable one has left its name by the time all()
        // has returned.
        EXPECT_EQ(fs::exists(file), c.readable);
        if (c.readable) continue;
        // Set aside untouched; the next append starts a fresh file.
        int setAside = 0;
        for (const auto& item : fs::directory_iterator(home.path("j")))
            if (item.path().filename().string().starts_with("orvel-transfers.json.corrupt-")) {
                ++setAside;
                EXPECT_EQ(test::readFile(item.path().string()), json.dump());
            }
        EXPECT_EQ(setAside, 1);
        ASSERT_TRUE(journal.append(entry("N")));
        EXPECT_EQ(ids(journal.all()), std::vector<std::string>{"N"});
    }
}

// Only "does not exist" is empty: a journal that cannot be read must never be
// replaced by a file holding just the new entry.
TEST_F(TransferJournalTest, AJournalThatCannotBeReadIsNeverWrittenOver) {
    TransferJournal journal(file);
    ASSERT_TRUE(journal.append(entry("A")));
    const std::string before = test::readFile(file);
    ::chmod(home.root().c_str(), 0711);
    ::chmod(home.home().c_str(), 0777);
    ::chmod(home.path("j").c_str(), 0777);
    ::chmod(file.c_str(), 0);
    // Root can read a file of mode 0, so the check has to run without privileges. The folder modes
    // let any user reach and write into "j", leaving the file's own mode as the one obstacle.
    // Since the folder is writable, putting a new file in place would be possible, and the refusal
    // has to come from the journal.
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        TransferJournal denied(file);
        auto appended = denied.append(entry("B"));
        EXPECT_FALSE(appended);
        // append reports the failed read in its result, with errno, path and text, whereas all()
        // below returns a plain list and so has to throw.
        EXPECT_EQ(appended.error(), EACCES);
        EXPECT_EQ(appended.path(), file);
        EXPECT_EQ(appended.message(), "Permission denied: " + file);
        EXPECT_FALSE(denied.update(entry("A")));
        EXPECT_THROW(denied.all(), platform::StoreReadError);
    }));
    ::chmod(file.c_str(), 0644);
    EXPECT_EQ(test::readFile(file), before);
}

// A journal rewrites the entries it keeps in memory only while the file is as
// it left it: whatever anyone else wrote since is read back first, and a write
// a crash cut short is never trusted.
TEST_F(TransferJournalTest, AnUpdateKeepsWhatAnotherWriterAddedMeanwhile) {
    // Each writer returns void because ASSERT macros need that; a failed one leaves just the
    // lambda, not the test around it.
    const std::vector<std::pair<std::string, std::function<void()>>> otherWriters = {
        {"another journal", [&] { ASSERT_TRUE(TransferJournal(file).append(entry("B"))); }},
        {"in place, same file", [&] {
             TransferJournal other(file);
             ASSERT_TRUE(other.append(entry("B")));
             const std::string text = test::readFile(file);
             // O_TRUNC without O_CREAT refills the existing file, so its inode stays the same,
             // unlike a write that renames a new file into place.
             const int fd = ::open(file.c_str(), O_WRONLY | O_TRUNC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
             ::close(fd);
         }},
    };
    for (const auto& [name, write] : otherWriters) {
        SCOPED_TRACE(name);
        fs::remove_all(home.path("j"));
        TransferJournal journal(file);
        ASSERT_TRUE(journal.append(entry("A")));
        // After this update the journal has its own view of the file, holding A alone; that view
        // goes stale when write() runs.
        ASSERT_TRUE(journal.update(entry("A", 2)));
        const std::string ours = test::readFile(file);
        write();
        // The in-place case leaves the file's inode; keep it from matching by size alone.
        ASSERT_NE(test::readFile(file), ours);
        // Writing from the stale view would drop B. Getting both ids back, with A at three items,
        // shows the file was read again before the change was applied.
        ASSERT_TRUE(journal.update(entry("A", 3)));
        EXPECT_EQ(ids(journal.all()), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(journal.entry("A")->items.size(), 3u);
    }
}

TEST_F(TransferJournalTest, ACrashDuringAnUpdateIsReadBackBeforeTheNextOne) {
    TransferJournal journal(file);
    ASSERT_TRUE(journal.append(entry("A")));
    ASSERT_TRUE(journal.append(entry("B")));
    {
        // Both objects live for this block alone, so the calls after it run without the simulator.
        test::CrashSimulator layer(home.path("j"), 1);
        platform::ScopedDurability scoped(layer);
        EXPECT_THROW(journal.update(entry("A", 2)), test::SimulatedCrash);
        layer.crash();
    }
    // The cut left the old file: the next update starts from it, not from memory.
    EXPECT_EQ(journal.entry("A")->items.size(), 1u);
    // Updating B rewrites the whole file, so a two-item A left over in memory from the interrupted
    // update would surface here. A must still have its one item.
    ASSERT_TRUE(journal.update(entry("B", 4)));
    EXPECT_EQ(journal.entry("A")->items.size(), 1u);
    EXPECT_EQ(journal.entry("B")->items.size(), 4u);
}

TEST_F(TransferJournalTest, ACrashAtAnyStepOfAnAppendLeavesTheOldOrTheNewJournal) {
    // The two texts a crash may leave behind. They can be compared byte for byte because entry()
    // gives the same content on each run.
    std::string before;
    std::string after;
    {
        TransferJournal journal(file);
        journal.append(entry("A"));
        before = test::readFile(file);
        journal.append(entry("B"));
        after = test::readFile(file);
    }
    // The three callbacks restore the starting file, perform the append, and judge what is on disk
    // afterwards. Removing the folder first also clears leftovers of the previous round.
    const int steps = test::crashAtEveryStep(
        home.path("j"),
        [&] {
            fs::remove_all(home.path("j"));
            test::writeFile(file, before);
        },
        [&] { TransferJournal(file).append(entry("B")); },
        [&](int step) {
            SCOPED_TRACE(step);
            const std::string now = test::readFile(file);
            EXPECT_TRUE(now == before || now == after) << now;
            // Both permitted texts contain A, so a reopened journal can't be empty; this also
            // shows that the remaining file still parses.
            EXPECT_FALSE(TransferJournal(file).all().empty());
        });
    // Pins the number of steps in an append. Adding or removing one changes this count even if the
    // checks above still pass.
    EXPECT_EQ(steps, 3);
}

TEST_F(TransferJournalTest, LocationFollowsTheEnvironment) {
    EXPECT_EQ(TransferJournal::defaultFileURL(), home.supportFolder() + "/orvel-transfers.json");
    ::setenv("ORVEL_TRANSFERS_FILE", "", 1);
    ::setenv("ORVEL_ACTIVITY_FILE", "~/x/a.json", 1);
    // The activity file lends its folder and the journal keeps its own name: ~/x/a.json leads to
    // x/orvel-transfers.json under the home folder.
    EXPECT_EQ(TransferJournal::defaultFileURL(), home.home() + "/x/orvel-transfers.json");
    ::setenv("ORVEL_TRANSFERS_FILE", "~/t.json", 1);
    // ORVEL_ACTIVITY_FILE is still set here, so the journal's own variable takes precedence.
    EXPECT_EQ(TransferJournal::defaultFileURL(), home.home() + "/t.json");
}

// The two parts are added, so times before 1970 take a negative sec with a positive nsec: -1 and
// 997500000 make -2.5 ms.
void setTime(const std::string& path, int64_t sec, long nsec) {
    test::setModified(
        path, std::chrono::system_clock::time_point(std::chrono::seconds(sec) + std::chrono::nanoseconds(nsec)));
}

TEST_F(TransferJournalTest, FingerprintOfFilesFoldersAndLinks) {
    std::string folder = home.path("F");
    test::writeFile(folder + "/a", std::string(10, 'a'));
    test::writeFile(folder + "/b", std::string(20, 'b'));
    fs::create_directories(folder + "/empty");
    setTime(folder + "/a", 1000, 0);
    setTime(folder + "/b", 3000, 0);
    setTime(folder + "/empty", 2000, 0);
    // Has to follow the creation of the children, since adding an entry to a folder sets the
    // folder's modification time to now.
    setTime(folder, 1500, 0);
    // Size is 10 + 20 = 30, the time is the newest one found, 3000 s from "b", and the three
    // entries are a, b and the empty folder.
    EXPECT_EQ(Fingerprint::of(folder), (Fingerprint{30, 3000000, 3}));

    fs::create_directory_symlink(folder, home.path("link"));
    // The link gets a time of its own, so the checks can tell it from its target: a followed link
    // would report 3 entries and 3000000 ms.
    setTime(home.path("link"), 7, 0);
    auto link = Fingerprint::of(home.path("link"));
    ASSERT_TRUE(link);
    EXPECT_EQ(link->entries, 0);
    EXPECT_EQ(link->mtimeMs, 7000);
    EXPECT_EQ(Fingerprint::of(home.path("missing")), std::nullopt);

    struct Case {
        int64_t sec;
        long nsec;
        int64_t ms;
    };
    // Halves round away from zero: 2.5 ms gives 3 and -2.5 ms gives -3, while 2.4 ms gives 2.
    for (auto c : {Case{0, 2500000, 3}, Case{0, 2400000, 2}, Case{-1, 997500000, -3}}) {
        setTime(folder + "/a", c.sec, c.nsec);
        EXPECT_EQ(Fingerprint::of(folder + "/a")->mtimeMs, c.ms) << c.sec << "." << c.nsec;
    }
}

// A run encodes its items as they land and the journal splices them into
// the entry: the file must hold the very bytes a plain update writes, whatever
// the strings hold, with other entries around it.
TEST_F(TransferJournalTest, AnUpdateWithEncodedItemsWritesTheSameBytes) {
    TransferJournalEntry awkward = entry("B", 3);
    // These strings contain the text of an empty item list. "at" is written before "items" and
    // "vault" after it, so a splice that merely searched for that text could land inside a string
    // from either side.
    awkward.vault = "/v/\"items\":[]/\u00e9\\";
    awkward.at = "\"items\":[]";
    awkward.revertedAt = "2024-02-02T00:00:00.000Z";
    awkward.items[0].source = "/in/\"items\":[],\n\t\u2028";
    awkward.items[1].originalTrashURL = "file:///trash/x";
    awkward.items[1].revertedAt = "2024-03-03T00:00:00.000Z";
    awkward.items[1].originalTrashed = true;
    awkward.items[2].isDirectory = true;
    awkward.items[2].cloned = true;
    awkward.items[2].fingerprint = {-1, -1700000000123, 4};
    awkward.items[2].identity = platform::FileIdentity{2049, 77, platform::FileIdentity::Stamp::birth, 9, 42};
    // The stored B has one item, so the cases shrink it to none, grow it to two, and replace it
    // with three awkward ones.
    for (const auto& changed : {entry("B", 0), entry("B", 2), awkward}) {
        std::string bytes[2];
        // Way 0 is the plain update and way 1 passes the encoded items. Both start from a new file
        // with the same three entries, so differing bytes can come from the update alone.
        for (int way = 0; way < 2; ++way) {
            fs::remove(file);
            TransferJournal journal(file);
            ASSERT_TRUE(journal.append(entry("A")));
            ASSERT_TRUE(journal.append(entry("B", 1)));
            ASSERT_TRUE(journal.append(entry("C")));
            std::vector<std::string> texts;
            for (const auto& item : changed.items) texts.push_back(*journal.encodeItem(item));
            // The views point into texts, so they are made once it is full; a later push_back
            // could move the strings and leave the views dangling.
            const std::vector<std::string_view> encoded(texts.begin(), texts.end());
            ASSERT_TRUE(way == 0 ? journal.update(changed) : journal.update(changed, encoded));
            bytes[way] = test::readFile(file);
            EXPECT_EQ(journal.entry("B"), changed);
        }
        EXPECT_EQ(bytes[1], bytes[0]);
    }
    // A name that is no UTF-8 has no text; the journal then writes the items itself.
    TransferJournalItem unnamed = entry("B").items[0];
    unnamed.destination = "/vault/\xff";
    EXPECT_FALSE(TransferJournal(file).encodeItem(unnamed));
}

} // namespace
} // namespace orvel::core
