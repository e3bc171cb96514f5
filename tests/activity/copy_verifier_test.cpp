/*
 * Exercises the two stages of a copy check: pairs turns an activity record, with an optional
 * journal lookup, into source and destination pairs, and verify compares those on disk and returns
 * a report. Most tests hand verify their own pairs over small trees in a temporary home; the one
 * with trashed originals runs both stages. Throughout, the expectations keep a proven problem
 * apart from a copy that could not be compared, a destination that is unavailable and a cancelled
 * run, so that none of these reads as a pass. Report wording is checked as well, since the text is
 * part of the result.
 */
#include "activity/copy_verifier.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/trash.h"
#include "support/temp_home.h"

namespace orvel::activity {
namespace {

namespace fs = std::filesystem;
using test::TempHome;
using test::writeFile;
using Mode = VerifyPair::Mode;

// Splits on newlines and keeps the last piece, so the result has at least one element and text[0]
// can be read without a size check. "a\nb" gives two lines, and a trailing newline would give an
// empty last one. At the last piece end is npos, and substr cuts the oversized length to what is
// left.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        result.push_back(text.substr(start, end - start));
        if (end == std::string::npos) return result;
        start = end + 1;
    }
}

// A pair with no recorded size and no root. What the destination is compared with must then come
// from the source on disk, if it is still there.
VerifyPair pair(std::optional<std::string> source, std::string destination, Mode mode = Mode::automatic) {
    return VerifyPair{std::move(source), std::move(destination), mode, std::nullopt, std::nullopt, std::nullopt};
}

// Fixes the source at /inbox and both counts at 1, so only the kind, result, destination and link
// decide which pairs come out.
ActivityRecord copyRecord(ActivityKind kind, ActivityResult result, std::optional<std::string> destination,
                          std::optional<Reversible> link = std::nullopt) {
    return ActivityRecord("R", "t", kind, 1, 1, "/inbox", std::move(destination), result, "", std::move(link));
}

TEST(CopyVerifierPairs, ComeFromTheRecordOrItsJournalEntry) {
    // Three records give nothing to check: a failed run, an empty destination and a cleanup. A
    // revert without a link still gives one pair, made of the record's own two folders.
    EXPECT_TRUE(CopyVerifier::pairs(copyRecord(ActivityKind::transfer, ActivityResult::failed, "/v")).empty());
    EXPECT_TRUE(CopyVerifier::pairs(copyRecord(ActivityKind::transfer, ActivityResult::ok, "")).empty());
    EXPECT_TRUE(CopyVerifier::pairs(copyRecord(ActivityKind::cleanup, ActivityResult::ok, "/v")).empty());
    EXPECT_EQ(CopyVerifier::pairs(copyRecord(ActivityKind::revert, ActivityResult::ok, "/v")),
              std::vector<VerifyPair>{pair("/inbox", "/v")});

    Reversible link{"orvel:revert-transfer", {{"E1"}}};
    JournalLookup lookup = [](const std::string& id) -> std::optional<std::vector<JournalledCopy>> {
        if (id != "E1") return std::nullopt;
        // One item for each rule. The file keeps its recorded size of 5, the folder becomes a
        // mirror pair without its total of 9, and b.txt is dropped because it is already reverted,
        // so three items give two pairs.
        return std::vector<JournalledCopy>{{"/in/a.txt", "/v/a.txt", 5, false, false, std::nullopt},
                                           {"/in/Album", "/v/Album", 9, true, false, std::nullopt},
                                           {"/in/b.txt", "/v/b.txt", 7, false, true, std::nullopt}};
    };
    auto pairs = CopyVerifier::pairs(copyRecord(ActivityKind::transfer, ActivityResult::ok, "/v", link), lookup);
    std::vector<VerifyPair> expected{{"/in/a.txt", "/v/a.txt", Mode::automatic, std::nullopt, 5, std::nullopt},
                                     {"/in/Album", "/v/Album", Mode::mirror, std::nullopt, std::nullopt, std::nullopt}};
    EXPECT_EQ(pairs, expected);
    // An entry that is gone from the journal falls back to the record.
    Reversible stale{"orvel:revert-transfer", {{"OLD"}}};
    EXPECT_EQ(CopyVerifier::pairs(copyRecord(ActivityKind::transfer, ActivityResult::ok, "/v", stale), lookup).size(),
              1u);
}

// home must stay the first member, because the two paths below are initialised from it.
class CopyVerifierTest : public ::testing::Test {
protected:
    TempHome home;
    std::string in = home.path("in");
    std::string vault = home.path("vault");
};

TEST_F(CopyVerifierTest, ComparesFileSizes) {
    writeFile(in + "/a.txt", "12345");
    writeFile(vault + "/a.txt", "1234");
    writeFile(in + "/b.txt", "abc");
    writeFile(vault + "/Docs/b.txt", "abc");
    // The second destination is a folder while its source is a file, so automatic mode has to look
    // for b.txt inside Docs.
    auto report = CopyVerifier::verify({pair(in + "/a.txt", vault + "/a.txt"), pair(in + "/b.txt", vault + "/Docs")});
    EXPECT_EQ(report.result, VerifyResult::issues);
    EXPECT_EQ(report.checkedFiles, 2);
    // Both files count as checked, but only the matching one adds bytes: 3 for b.txt and none for
    // a.txt, whose sizes are 5 and 4.
    EXPECT_EQ(report.checkedBytes, 3);
    auto text = lines(report.text());
    EXPECT_EQ(text[0], "1 problem found (2 files checked).");
    EXPECT_EQ(text[1], "  - Different size: a.txt: expected 5 B, found 4 B");
    EXPECT_EQ(text.back(), "This check only reads files. It never changes or deletes anything.");
}

TEST_F(CopyVerifierTest, OkReportCountsFilesAndFolders) {
    writeFile(in + "/a.txt", "abc");
    writeFile(vault + "/a.txt", "abc");
    auto one = CopyVerifier::verify({pair(in + "/a.txt", vault + "/a.txt")});
    EXPECT_EQ(one.result, VerifyResult::ok);
    EXPECT_EQ(lines(one.text())[0], "Everything checked out. 1 file (3 bytes) present with the recorded size.");
    // An empty list counts as ok with zero files. It is not the notChecked result, which arises
    // when a pair exists but has nothing to be compared with.
    auto none = CopyVerifier::verify({});
    EXPECT_EQ(lines(none.text())[0], "Everything checked out. 0 files (Zero KB) present with the recorded size.");
}

// Neither source is ever written, so both originals are absent from the start.
TEST_F(CopyVerifierTest, VanishedOriginal) {
    writeFile(vault + "/gone.txt", "xy");
    writeFile(vault + "/cut.txt", "x");
    // Without a recorded size only presence can be checked; the note appears once.
    auto report = CopyVerifier::verify(
        {pair(in + "/gone.txt", vault + "/gone.txt"), pair(in + "/gone.txt", vault + "/gone.txt")});
    // Nothing was compared, so nothing passed.
    EXPECT_EQ(report.result, VerifyResult::notChecked);
    EXPECT_EQ(lines(report.text())[0],
              "Could not check the copy: nothing is left to compare it with. Nothing was judged missing.");
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_EQ(report.notes[0], "The original at " + in +
                                   "/gone.txt is no longer there, so only the destination's presence was checked.");
    // With the journalled size a truncated copy is still found.
    VerifyPair journalled{in + "/cut.txt", vault + "/cut.txt", Mode::automatic, std::nullopt, 10, std::nullopt};
    // The recorded 10 bytes take the place of the absent original, so the 1-byte copy is reported
    // and not merely noted as present.
    auto cut = CopyVerifier::verify({journalled});
    EXPECT_EQ(cut.result, VerifyResult::issues);
    EXPECT_EQ(lines(cut.text())[1], "  - Different size: cut.txt: expected 10 B, found 1 B");
}

TEST_F(CopyVerifierTest, UnreachableRootIsNeverMissing) {
    VerifyPair offline = pair(std::nullopt, "/x/Vault/a.txt");
    // This folder is never created. An absent root makes the result unavailable, where the absent
    // file alone would have been a missing copy.
    offline.root = home.path("unplugged");
    auto report = CopyVerifier::verify({offline});
    EXPECT_EQ(report.result, VerifyResult::unavailable);
    EXPECT_EQ(report.checkedFiles, 0);
    EXPECT_EQ(lines(report.text())[0], "Could not check the copy: the destination is not available. Nothing was "
                                       "judged missing. Reconnect the drive and check again.");
    // One file that is truly missing outweighs the unreachable one, so the whole report becomes
    // issues.
    auto mixed = CopyVerifier::verify({offline, pair(std::nullopt, vault + "/missing.txt")});
    EXPECT_EQ(mixed.result, VerifyResult::issues);

    // A drive folder under /mnt that nothing is mounted on.
    std::string unmounted = "/mnt/orvel-test-XXXXXX";
    // mkdtemp replaces the X characters in place and creates the folder, so unmounted holds the
    // real name afterwards. Where /mnt is absent or not writable, this part is skipped.
    if (::access("/mnt", W_OK) == 0 && ::mkdtemp(unmounted.data())) {
        auto stale = CopyVerifier::verify({pair(std::nullopt, unmounted + "/Vault/a.txt")});
        // Removed before the expectations, because std::get throws if the status holds another
        // alternative and the folder would then stay behind.
        fs::remove(unmounted);
        EXPECT_EQ(stale.result, VerifyResult::unavailable);
        EXPECT_EQ(std::get<VerifyStatus::Unavailable>(stale.items[0].status.value).message,
                  unmounted + " is not available. If it is on a drive, reconnect the drive.");
    }
}

TEST_F(CopyVerifierTest, MirrorWalk) {
    writeFile(in + "/Trip/a.jpg", "aaaa");
    writeFile(in + "/Trip/sub/b.jpg", "bb");
    writeFile(vault + "/Trip/a.jpg", "aaaa");
    // A plain file where the second pair needs a parent folder, so nothing below it can be looked
    // up.
    writeFile(home.path("blocker"), "file");
    fs::create_directories(in + "/Empty/sub");
    // Empty holds only a subfolder and a symbolic link. Neither counts as a file to compare, so
    // this pair yields the note.
    fs::create_symlink(in + "/Trip/a.jpg", in + "/Empty/link");
    auto report = CopyVerifier::verify({pair(in + "/Trip", vault + "/Trip", Mode::mirror),
                                        pair(in + "/Trip", home.path("blocker/Trip"), Mode::mirror),
                                        pair(in + "/Empty", vault + "/Empty", Mode::mirror)});
    // Trip has two files and is walked by two pairs, and Empty adds none: 2 + 2 + 0 = 4. The
    // issues are sub/b.jpg in the first pair and both files behind the blocker, 1 + 2 = 3. The
    // vault has no Empty folder, and that adds no issue.
    EXPECT_EQ(report.checkedFiles, 4);
    EXPECT_EQ(report.issueCount, 3);
    auto text = report.text();
    EXPECT_NE(text.find("  - Missing: sub/b.jpg"), std::string::npos);
    EXPECT_NE(text.find("  - Could not be read: a.jpg: a parent is not a folder"), std::string::npos);
    EXPECT_EQ(report.notes, std::vector<std::string>{"The original folder has no files to compare."});
}

// A copy run that moved its originals to the Trash, checked later from its record.
TEST_F(CopyVerifierTest, TheCheckRoadNeverPassesWhatItCannotSee) {
    writeFile(in + "/Trip/a.jpg", std::string(300, 'a'));
    writeFile(in + "/Trip/raw/b.jpg", std::string(800, 'b'));
    writeFile(vault + "/Photos/Trip/a.jpg", std::string(300, 'a'));
    writeFile(vault + "/Photos/Trip/raw/b.jpg", std::string(100, 'b')); // cut short
    writeFile(in + "/deleted.pdf", "pdf");
    fs::create_directories(vault + "/Docs");
    platform::Trash trash;
    // The paths inside the Trash are kept for the lookup, because after these moves the originals
    // no longer exist under in.
    std::string tripInTrash = trash.moveToTrash(in + "/Trip").trashedPath;
    std::string pdfInTrash = trash.moveToTrash(in + "/deleted.pdf").trashedPath;

    JournalLookup lookup = [&](const std::string& id) -> std::optional<std::vector<JournalledCopy>> {
        if (id != "E1") return std::nullopt; // older entries aged out of the journal
        // The folder's recorded size is 300 + 800 = 1100, and the PDF's 3 bytes bring the record's
        // total to 1103.
        return std::vector<JournalledCopy>{
            {in + "/Trip", vault + "/Photos/Trip", 1100, true, false, tripInTrash},
            {in + "/deleted.pdf", vault + "/Docs/deleted.pdf", 3, false, false, pdfInTrash}};
    };
    // An empty entry id builds a record with no link at all, unlike "OLD", which has a link the
    // lookup cannot resolve.
    auto record = [&](ActivityKind kind, const std::string& entry) {
        std::optional<Reversible> link;
        if (!entry.empty()) link = Reversible{"orvel:revert-transfer", {{entry}}};
        return ActivityRecord("R", "t", kind, 2, 1103, in, vault + "/Photos", ActivityResult::ok, "", link);
    };

    auto journalled = CopyVerifier::verify(CopyVerifier::pairs(record(ActivityKind::transfer, "E1"), lookup));
    EXPECT_EQ(journalled.result, VerifyResult::issues);
    auto text = journalled.text();
    // The journal holds only the folder's total, so the expected 800 B for this one file has to
    // come from the original in the Trash. The PDF was never written to Docs, so it is reported as
    // missing.
    EXPECT_NE(text.find("  - Different size: raw/b.jpg: expected 800 B, found 100 B"), std::string::npos) << text;
    EXPECT_NE(text.find("  - Missing: deleted.pdf"), std::string::npos) << text;

    struct Case {
        const char* what;
        ActivityRecord record;
    };
    // Three ways to lose the list of copied files. The Photos folder exists in each case, yet its
    // presence alone must not give ok, above all as raw/b.jpg in it is known to be cut short.
    for (const auto& c :
         {Case{"aged out", record(ActivityKind::transfer, "OLD")}, Case{"no link", record(ActivityKind::transfer, "")},
          Case{"reverted", record(ActivityKind::revert, "")}}) {
        auto report = CopyVerifier::verify(CopyVerifier::pairs(c.record, lookup));
        EXPECT_EQ(report.result, VerifyResult::notChecked) << c.what;
        EXPECT_EQ(report.notes, std::vector<std::string>{"Which files were copied into " + vault +
                                                         "/Photos is no longer recorded, so only the folder's "
                                                         "presence was checked."})
            << c.what;
    }
    // A record whose folder is gone is still a missing copy.
    fs::remove_all(vault + "/Photos");
    // Presence is the one thing still checked without a file list, so a folder that is gone has to
    // count as an issue.
    EXPECT_EQ(CopyVerifier::verify(CopyVerifier::pairs(record(ActivityKind::transfer, "OLD"), lookup)).result,
              VerifyResult::issues);
}

TEST_F(CopyVerifierTest, CancellationAndBoundedItems) {
    const auto flag = platform::CancelFlag::make();
    // Cancelled before verify starts, so the count of 0 files does not depend on timing.
    flag.cancel();
    auto cancelled = CopyVerifier::verify({pair(std::nullopt, vault)}, flag);
    EXPECT_EQ(cancelled.result, VerifyResult::cancelled);
    EXPECT_EQ(lines(cancelled.text())[0], "Check was cancelled after 0 files. Problems found so far: 0.");

    for (int i = 0; i < 700; ++i) writeFile(in + "/Many/f" + std::to_string(i), "x");
    fs::create_directories(vault + "/Many");
    auto many = CopyVerifier::verify({pair(in + "/Many", vault + "/Many", Mode::mirror)});
    // The count covers all 700 absent files, while the items kept stop at 500. Totals must
    // therefore be read from issueCount and not from the size of items.
    EXPECT_EQ(many.issueCount, 700);
    EXPECT_EQ(many.items.size(), 500u);
    // The text is cut further than the items: a heading, 25 problems and one last line, 27 in all.
    EXPECT_EQ(lines(many.text()).size(), 1u + 25u + 1u);
}

} // namespace
} // namespace orvel::activity
