/*
 * Exercises the duplicate journal against a real JSON file in a temporary home. The tests build
 * batches with batch(), append them through a journal object, then check either what the object
 * reads back or the raw text on disk. Some of them edit that text between calls, so they also show
 * that reads follow the file as it stands now. The last tests cover sharing one object per path,
 * waiting on the lock file and choosing the default location.
 */
#include "duplicates/duplicate_journal.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <future>

#include <nlohmann/json.hpp>

#include "platform/file_lock.h"
#include "platform/iso_time.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

namespace orvel::duplicates {
namespace {

// A whole second on purpose: the file keeps no fractions, so a finer time would break the equality
// checks on batches read back.
const TimePoint kAt = *platform::parseIso("2026-03-01T10:00:00Z");

// With a single entry, the restored flag alone decides whether the batch counts as put back whole.
// Paths derive from the id, so two calls with the same arguments compare equal.
JournalBatch batch(const std::string& id, bool restored = false) {
    return {id, kAt, {{"/p/" + id, "/t/" + id, 7, restored, ""}}, {"/p/keeper"}};
}

class JournalTest : public ::testing::Test {
protected:
    std::string path() const { return home_.path("journal.json"); }
    std::shared_ptr<DuplicateJournal> journal() { return DuplicateJournal::open(path(), {}); }
    test::TempHome home_;
};

TEST_F(JournalTest, KeepsTheNewestTwentyOldestFirst) {
    auto j = journal();
    // One more than is kept: B0 to B20 are written, and B0 drops out.
    for (int i = 0; i < 21; ++i) j->append(batch("B" + std::to_string(i)));
    const auto all = j->batches();
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all.front().id, "B1");
    EXPECT_EQ(all.back().id, "B20");
    EXPECT_EQ(all.back(), batch("B20"));

    // The file's form: pretty, sorted keys, slashes as they are, whole seconds.
    const std::string text = test::readFile(path());
    EXPECT_NE(text.find("\"original\" : \"/p/B20\""), std::string::npos);
    EXPECT_NE(text.find("\"at\" : \"2026-03-01T10:00:00Z\""), std::string::npos);
    EXPECT_NE(text.find("\"version\" : 1"), std::string::npos);
}

TEST_F(JournalTest, LastRestorablePassesOverBatchesPutBackWhole) {
    auto j = journal();
    EXPECT_FALSE(j->lastRestorable());
    j->append(batch("old"));
    // The newest batch has nothing left to restore, so the lookup must go on to the older one.
    j->append(batch("new", true));
    EXPECT_EQ(j->lastRestorable()->id, "old");
    auto old = batch("old");
    old.entries[0].restored = true;
    j->update(old);
    EXPECT_FALSE(j->lastRestorable());
    // One batch left also shows that update() replaced "old" by its id; had it appended, two would
    // remain.
    j->remove("new");
    EXPECT_EQ(j->batches().size(), 1u);
}

TEST_F(JournalTest, ReadingIsStrictAndAcceptsAnyVersion) {
    auto j = journal();
    j->append(batch("A"));
    auto text = test::readFile(path());
    // 13 is the length of the text replaced, up to and including the digit.
    text.replace(text.find("\"version\" : 1"), 13, "\"version\" : 2");
    test::writeFile(path(), text);
    EXPECT_EQ(j->batches().size(), 1u);

    // The 19 characters include the comma, so the text is still well-formed JSON and only a field
    // is missing. One incomplete entry empties the whole result.
    text.replace(text.find("\"restored\" : false,"), 19, "");
    test::writeFile(path(), text);
    EXPECT_TRUE(j->batches().empty());
    EXPECT_FALSE(j->lastRestorable());
    EXPECT_EQ(test::readFile(path()), text) << "reading never changes the file";

    // A fraction of a second does not survive: the batch read back differs.
    auto fine = batch("F");
    fine.at += std::chrono::milliseconds(250);
    // Without the damaged file the append starts a fresh journal, and front() is the batch just
    // written.
    std::filesystem::remove(path());
    j->append(fine);
    EXPECT_NE(j->batches().front(), fine);
    EXPECT_EQ(j->batches().front().at, kAt);
}

TEST_F(JournalTest, ADamagedJournalIsSetAsideBeforeItIsWrittenAndAnUnreadableOneIsNeverWrittenOver) {
    auto j = journal();
    j->append(batch("A"));
    auto text = test::readFile(path());
    text.replace(text.find("\"restored\" : false,"), 19, "");
    test::writeFile(path(), text);
    j->append(batch("B"));
    EXPECT_EQ(j->batches().size(), 1u);
    // The suffix after "corrupt-" is not fixed here, so the copy is found by its prefix and its
    // content.
    bool keptAside = false;
    for (const auto& item : std::filesystem::directory_iterator(home_.home()))
        if (item.path().filename().string().starts_with("journal.json.corrupt-"))
            keptAside = test::readFile(item.path().string()) == text;
    EXPECT_TRUE(keptAside) << "the damaged batches are kept beside the new file";

    // The folders are opened up and only the file stays closed to others. Replacing it through the
    // folder would be possible, so the refusal has to come from the journal.
    ASSERT_EQ(::chmod(home_.root().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(home_.home().c_str(), 0777), 0);
    ASSERT_EQ(::chmod(path().c_str(), 0600), 0);
    const auto before = test::readFile(path());
    EXPECT_TRUE(test::runAsUnprivileged([&] {
        auto mine = DuplicateJournal::open(path(), {});
        EXPECT_TRUE(mine->batches().empty());
        EXPECT_THROW(mine->append(batch("C")), std::exception);
    }));
    EXPECT_EQ(test::readFile(path()), before);
}

TEST_F(JournalTest, OneObjectPerPath) {
    auto a = journal();
    // The "./" spelling names the same file, so the lookup must not depend on the raw string.
    auto b = DuplicateJournal::open(home_.path("./journal.json"), {});
    EXPECT_EQ(a.get(), b.get());
    EXPECT_NE(a.get(), DuplicateJournal::open(home_.path("other.json"), {}).get());
}

TEST_F(JournalTest, AnotherProcessHoldingTheLockIsWaitedFor) {
    journal()->append(batch("A"));
    std::optional<platform::FileLock> other = platform::FileLock::acquire(path() + ".lock");
    auto writing = std::async(std::launch::async, [&] { journal()->append(batch("B")); });
    // A timeout here means the append is still blocked. The lock is released before get(), which
    // waits for the append to end.
    EXPECT_EQ(writing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
    other.reset();
    writing.get();
    EXPECT_EQ(journal()->batches().size(), 2u);
}

TEST_F(JournalTest, WhereTheJournalLives) {
    const std::string home = home_.home();
    // The order of choice: an explicit file, with "~" taken from the HOME passed in; then the
    // folder of the activity file, an empty value counting as unset; then the support folder.
    EXPECT_EQ(DuplicateJournal::defaultFileURL({{"ORVEL_DUP_JOURNAL_FILE", "~/j.json"}, {"HOME", home}}),
              home + "/j.json");
    EXPECT_EQ(DuplicateJournal::defaultFileURL({{"ORVEL_DUP_JOURNAL_FILE", ""}, {"ORVEL_ACTIVITY_FILE", "/x/a.json"}}),
              "/x/orvel-duplicates-journal.json");
    EXPECT_EQ(DuplicateJournal::defaultFileURL({}), home_.supportFolder() + "/orvel-duplicates-journal.json");
}

} // namespace
} // namespace orvel::duplicates
