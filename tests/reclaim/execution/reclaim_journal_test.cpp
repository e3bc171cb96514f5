/*
 * Drives the receipt journal against real files in a temporary home and compares what it returns
 * with what is left on disk. A change goes through mutate, which hands the stored list to a
 * callback and writes it back, or through a ReceiptWriter, which saves one receipt repeatedly;
 * both return an error text on failure and nothing on success. load gives a plain list, so an
 * unusable file looks empty there, and the tests also check file bytes and set-aside files. Later
 * tests put two objects, threads or processes on one path, where the file is the state they share.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/fs_ops.h"
#include "platform/iso_time.h"
#include "reclaim/execution/reclaim_journal.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

using namespace orvel::reclaim;
using orvel::test::asideFiles;
using orvel::test::readFile;
using orvel::test::TempHome;
using orvel::test::writeFile;

namespace {

// The date is fixed, so receipts made here differ by id alone unless a test changes the notes.
// Dereferencing the parse result relies on this literal being valid.
ReclaimReceipt receipt(const std::string& id) {
    ReclaimReceipt r;
    r.id = id;
    r.date = *orvel::platform::parseIso("2026-03-01T10:00:00Z");
    r.notes = {"note"};
    return r;
}

// Keeps the stored order, so comparing two results checks order as well as content.
std::vector<std::string> ids(const std::vector<ReclaimReceipt>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.id);
    return out;
}

TEST(ReclaimJournal, DefaultPathFollowsTheVariable) {
    TempHome home;
    EXPECT_EQ(ReclaimJournal::defaultPath(), home.supportFolder() + "/orvel-reclaim-receipts.json");
    setenv("ORVEL_RECLAIM_FILE", "~/x.json", 1);
    EXPECT_EQ(ReclaimJournal::defaultPath(), "~/x.json"); // used whole, no tilde expansion
}

TEST(ReclaimJournal, AppendsCreatesFolderAndKeepsTheNewest200) {
    TempHome home;
    ReclaimJournal journal(home.root() + "/deep/folder/receipts.json");
    EXPECT_TRUE(journal.load().empty());
    // mutate returns an error or nothing, so ASSERT_FALSE here means the write succeeded.
    ASSERT_FALSE(journal.mutate([](auto& list) { list.push_back(receipt("R0")); }));
    auto file = nlohmann::json::parse(readFile(journal.path()));
    EXPECT_EQ(file["version"], 1);
    ASSERT_EQ(file["receipts"].size(), 1u);
    // Pretty, sorted keys, escaped slashes, whole-second dates.
    const std::string text = readFile(journal.path());
    // Checked on the raw text because parsing would hide key order and spacing. The space before
    // the colon below belongs to the file form; nlohmann's own dump does not write it.
    EXPECT_LT(text.find("\"receipts\""), text.find("\"version\""));
    EXPECT_NE(text.find("\"date\" : \"2026-03-01T10:00:00Z\""), std::string::npos);

    // R0 is already stored, so this makes 201 appends. With room for 200 the oldest goes, leaving
    // R1 to R200.
    for (int i = 1; i <= 200; ++i)
        ASSERT_FALSE(journal.mutate([i](auto& list) { list.push_back(receipt("R" + std::to_string(i))); }));
    auto list = journal.load();
    ASSERT_EQ(list.size(), 200u);
    EXPECT_EQ(list.front().id, "R1");
    EXPECT_EQ(list.back().id, "R200");
}

TEST(ReclaimJournal, BadFilesAreSetAsideVersionZeroIsRead) {
    TempHome home;
    const std::string folder = home.root() + "/j";
    const std::string path = folder + "/receipts.json";
    const std::string good =
        nlohmann::json{
            {"id", "G"},      {"date", "2026-03-01T10:00:00Z"}, {"results", nlohmann::json::array()}, {"freeBefore", 0},
            {"freeAfter", 0}, {"bytesFreedEstimate", 0},        {"notes", nlohmann::json::array()}}
            .dump();
    std::string fractional = good;
    // Swaps the nine characters of 10:00:00Z for 10:00:00.5Z, so the date differs from the good
    // one by its fraction alone.
    fractional.replace(fractional.find("10:00:00Z"), 9, "10:00:00.5Z");
    struct Case {
        std::string text;
        bool setAside;
    };
    // The version 0 and version 2 cases wrap the same good receipt, so the version alone decides
    // between them. One receipt with a bad date or missing fields is enough to set the whole file
    // aside.
    const Case cases[] = {
        {R"({"version":0,"receipts":[)" + good + "]}", false},
        {R"({"version":2,"receipts":[)" + good + "]}", true},
        {R"({"version":1})", true},
        {"not json", true},
        {R"({"version":1,"receipts":[)" + fractional + "]}", true},
        {R"({"version":1,"receipts":[{"skipped":1}]})", true},
    };
    for (const auto& c : cases) {
        // Starting from no folder keeps a file set aside by the previous case out of this case's
        // count.
        std::filesystem::remove_all(folder);
        writeFile(path, c.text);
        ReclaimJournal journal(path);
        auto list = journal.load();
        EXPECT_EQ(asideFiles(folder).size(), c.setAside ? 1u : 0u) << c.text;
        EXPECT_EQ(list.size(), c.setAside ? 0u : 1u) << c.text;
        if (c.setAside) {
            const std::string name = asideFiles(folder)[0];
            // receipts.json.corrupt-<seconds>-<six upper-case hex characters>
            EXPECT_TRUE(name.starts_with("receipts.json.corrupt-")) << name;
            // The last dash separates the seconds from the suffix, so the length measured is that
            // of the suffix alone.
            const std::string tail = name.substr(name.rfind('-') + 1);
            EXPECT_EQ(tail.size(), 6u) << name;
        }
    }
}

TEST(ReclaimJournal, AnUnreadableFileIsNeverReplaced) {
    TempHome home;
    const std::string folder = home.root() + "/open";
    ASSERT_EQ(::mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(home.root().c_str(), 0755), 0);
    // mkdir's mode is cut down by the umask, so it is set again here. With the folder writable by
    // everyone, a replacement by rename would be permitted, and an unchanged file shows that the
    // journal itself held back.
    ASSERT_EQ(::chmod(folder.c_str(), 0777), 0);
    const std::string path = folder + "/receipts.json";
    const std::string original = R"({"version":1,"receipts":[]})";
    writeFile(path, original);
    // Write-only for the owner. Root ignores mode bits, which is why the checks run as an
    // unprivileged user.
    ASSERT_EQ(::chmod(path.c_str(), 0200), 0);
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        ReclaimJournal journal(path);
        EXPECT_TRUE(journal.load().empty());
        // load has just given an empty list, as it does for a missing file. If mutate treated the
        // two alike, it would write a list holding just X over the existing file.
        auto error = journal.mutate([](auto& list) { list.push_back(receipt("X")); });
        ASSERT_TRUE(error);
        EXPECT_NE(error->find(path), std::string::npos) << *error;
    }));
    ::chmod(path.c_str(), 0600);
    EXPECT_EQ(readFile(path), original);
    EXPECT_TRUE(asideFiles(folder).empty());
}

TEST(ReclaimJournal, AFolderThatCannotBeMadeReportsTheReason) {
    TempHome home;
    // A regular file stands where the parent folder should be, so creating the folder fails even
    // for root.
    writeFile(home.root() + "/file", "x");
    ReclaimJournal journal(home.root() + "/file/receipts.json");
    auto error = journal.mutate([](auto& list) { list.push_back(receipt("X")); });
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->empty());
}

TEST(ReclaimJournal, TwoJournalsOverOneFileNeverLoseAnAppend) {
    TempHome home;
    const std::string path = home.root() + "/receipts.json";
    // Two objects, so a lock held inside one of them would not protect the other's read, change
    // and write.
    ReclaimJournal a(path);
    ReclaimJournal b(path);
    auto append = [](const ReclaimJournal& journal, const std::string& prefix) {
        for (int i = 0; i < 40; ++i)
            journal.mutate([&](auto& list) { list.push_back(receipt(prefix + std::to_string(i))); });
    };
    std::thread first(append, std::cref(a), "a");
    std::thread second(append, std::cref(b), "b");
    first.join();
    second.join();
    auto stored = ids(a.load());
    // 2 × 40 = 80 stays under the limit of 200, so no receipt is dropped for age. The set ignores
    // the order in which the threads interleaved and would expose a lost append as a smaller
    // count.
    EXPECT_EQ(std::set<std::string>(stored.begin(), stored.end()).size(), 80u);
}

// However many large receipts it holds, the journal reads back what it wrote:
// a save past the size cap is refused with the reason and changes nothing, and
// a file over the cap is kept and never replaced.
TEST(ReclaimJournal, ALargeJournalIsNeverSetAsideOrReplaced) {
    TempHome home;
    const std::string folder = home.root() + "/j";
    const std::string path = folder + "/receipts.json";
    ReclaimJournal small(path, 4096);
    std::vector<std::string> saved;
    std::optional<std::string> refused;
    for (int i = 0; i < 100 && !refused; ++i) {
        const std::string id = "R" + std::to_string(i);
        refused = small.mutate([&](auto& list) { list.push_back(receipt(id)); });
        // Records just the ids whose save succeeded, so the later comparison shows that the
        // refused one left no trace.
        if (!refused) saved.push_back(id);
    }
    ASSERT_TRUE(refused) << "the cap was never reached";
    EXPECT_NE(refused->find("File too large"), std::string::npos) << *refused;
    EXPECT_EQ(ids(small.load()), saved);

    const std::string whole = readFile(path);
    ReclaimJournal::ReceiptWriter writer(small);
    ReclaimReceipt run = receipt("run");
    // 20 notes of 200 characters are 4000 bytes before quotes, other fields and the receipts
    // already stored, which takes the file well past 4096.
    run.notes.assign(20, std::string(200, 'n'));
    auto error = writer.save(run);
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("File too large"), std::string::npos) << *error;
    EXPECT_EQ(readFile(path), whole);

    // Written under a larger cap, read under a smaller one: unreadable, not damaged.
    ReclaimJournal large(path, 1 << 20);
    // The id "more" is longer than the refused one, an R with at most two digits, so this append
    // takes the file past the small cap.
    ASSERT_FALSE(large.mutate([](auto& list) { list.push_back(receipt("more")); }));
    const std::string grown = readFile(path);
    EXPECT_TRUE(small.load().empty());
    // The small journal sees an empty list here, so both ways of writing must report an error;
    // saving from that list would wipe the stored receipts.
    EXPECT_TRUE(small.mutate([](auto& list) { list.push_back(receipt("X")); }));
    EXPECT_TRUE(ReclaimJournal::ReceiptWriter(small).save(receipt("Y")));
    EXPECT_EQ(readFile(path), grown);
    EXPECT_TRUE(asideFiles(folder).empty());
    EXPECT_EQ(large.load().size(), saved.size() + 1);
}

// A run rewrites its receipt many times from pieces it keeps: the result must
// be what a whole rewrite gives, and a write by anyone else in between is kept.
TEST(ReclaimJournal, AReceiptWriterKeepsOtherWritesAndTheFileForm) {
    TempHome home;
    const std::string path = home.root() + "/receipts.json";
    ReclaimJournal journal(path);
    ReclaimJournal other(path);
    // Stops one short of 200: the run's receipt fills the last place, and "between" then pushes R0
    // out.
    for (int i = 0; i < 199; ++i)
        ASSERT_FALSE(journal.mutate([&](auto& list) { list.push_back(receipt("R" + std::to_string(i))); }));

    ReclaimJournal::ReceiptWriter writer(journal);
    ReclaimReceipt run = receipt("run");
    ASSERT_FALSE(writer.save(run));
    // Changes the file behind the writer's back. A next save built from the pieces it kept earlier
    // would lose this receipt.
    ASSERT_FALSE(other.mutate([](auto& list) { list.push_back(receipt("between")); }));
    run.notes = {"second"};
    ASSERT_FALSE(writer.save(run));
    run.notes = {"third"};
    // Nobody else has written since the previous save, so this covers repeated saving without
    // interference.
    ASSERT_FALSE(writer.save(run));

    auto stored = journal.load();
    ASSERT_EQ(stored.size(), ReclaimJournal::maxReceipts);
    EXPECT_EQ(stored.front().id, "R1"); // R0 dropped when "between" came
    EXPECT_EQ(ids(stored).back(), "between");
    // Saving again replaces the receipt where it stands instead of moving it to the end, so it
    // stays just before "between".
    EXPECT_EQ(stored[stored.size() - 2].notes, std::vector<std::string>{"third"});
    const std::string written = readFile(path);
    // An empty change still rewrites the whole file, so equal bytes show that the writer's pieces
    // join into the same form.
    ASSERT_FALSE(journal.mutate([](auto&) {}));
    EXPECT_EQ(readFile(path), written);
}

} // namespace

namespace {

// Two clean-ups in two processes keep their receipts up to date in one
// journal at the same time: each finds its own receipt, in its last state.
TEST(ReclaimJournal, TwoProcessesKeepEachOthersReceipts) {
    TempHome home;
    const std::string path = home.root() + "/receipts.json";
    constexpr int kSaves = 40;
    for (int round = 0; round < 3; ++round) {
        std::vector<pid_t> children;
        for (const std::string& id : {"A" + std::to_string(round), "B" + std::to_string(round)}) {
            // Separate processes share no memory, so an in-process mutex could not keep their
            // writes apart.
            const pid_t child = ::fork();
            if (child == 0) {
                ReclaimJournal journal(path);
                ReclaimJournal::ReceiptWriter writer(journal);
                ReclaimReceipt mine = receipt(id);
                for (int save = 1; save <= kSaves; ++save) {
                    // The number of notes equals the save number, so a receipt left in an older
                    // state shows up as fewer than 40 notes.
                    mine.notes.assign(static_cast<size_t>(save), "step");
                    // The exit code carries the failure to the parent, which would not see a gtest
                    // failure recorded in the child. _exit also skips the exit handlers and
                    // buffered output inherited from the parent.
                    if (writer.save(mine)) ::_exit(1);
                }
                ::_exit(0);
            }
            children.push_back(child);
        }
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            // The exit status has meaning only after a normal exit, so that is tested first.
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const auto stored = ReclaimJournal(path).load();
        // The file is kept across rounds, so the count goes 2, 4, 6; a lost receipt or one stored
        // twice would break it.
        ASSERT_EQ(stored.size(), static_cast<size_t>(2 * (round + 1))) << "round " << round;
        for (const auto& r : stored) EXPECT_EQ(r.notes.size(), static_cast<size_t>(kSaves)) << r.id;
    }
}

} // namespace
