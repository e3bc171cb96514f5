/*
 * Checks the parts that exporters share: the option types, the text escaping, the context that
 * writes files into a run folder, and the time formatter. The context tests open a tiny backup,
 * build an ExportContext over a run folder and call directory() and then write(), looking both at
 * the disk and at the counters the context keeps. Existing files and links must survive untouched,
 * and nothing may land outside the run folder. The formatter is held against ICU's output.
 */
#include "iosbackup/export_context.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "iosbackup/errors.h"
#include "iosbackup/export_test_support.h"
#include "iosbackup/export_types.h"
#include "platform/enum_text.h"
#include "support/temp_home.h"

namespace orvel::iosbackup {
namespace {

namespace fs = std::filesystem;
using platform::fromRaw;

// Raw values match exactly, so "Messages" with a capital is no kind, and neither is the empty
// string. Cancelling twice is the same as cancelling once.
TEST(ExportTypes, RawValuesLabelsCountsAndTheStopFlag) {
    EXPECT_EQ(fromRaw<ExportKind>("Messages"), std::nullopt);
    EXPECT_EQ(fromRaw<ExportKind>(""), std::nullopt);
    EXPECT_EQ(fromRaw<ExportKind>("calls"), ExportKind::calls);
    EXPECT_EQ(label(ExportKind::calls), "Call History");
    EXPECT_EQ(fromRaw<NotesFormat>("both"), std::nullopt);
    EXPECT_EQ(fromRaw<ContactsFormat>("vcard"), ContactsFormat::vcard);

    ExportCounts none;
    for (auto kind : platform::all<ExportKind>()) EXPECT_EQ(none.count(kind), std::nullopt);
    ExportCounts counts{.conversations = 3, .contacts = 0, .events = 7};
    EXPECT_EQ(counts.count(ExportKind::calendar), 7);
    EXPECT_EQ(counts.count(ExportKind::messages), std::nullopt);
    // An unset count differs from zero: unset contacts and contacts of 0 compare unequal, so
    // callers can tell "not counted" from "none found".
    EXPECT_NE(counts, (ExportCounts{.conversations = 3, .events = 7}));
    EXPECT_EQ(counts, (ExportCounts{.conversations = 3, .contacts = 0, .events = 7}));

    ExportCancellation cancel;
    EXPECT_FALSE(cancel.isCancelled());
    cancel.cancel();
    cancel.cancel();
    EXPECT_TRUE(cancel.isCancelled());
}

TEST(ExportText, FileNames) {
    struct Case {
        std::string text, expected;
        size_t maxChars = 80;
    };
    // Separators become underscores, runs of blanks shrink to one space, and spaces and dots are
    // trimmed from both ends; if nothing is left, the fallback is used. Trimming also follows the
    // cut: seven characters of "abcde. fgh" are "abcde. ", which ends up as "abcde". The limit
    // counts characters, not bytes, so three "é" survive a limit of 3. CON is a reserved device
    // name on Windows, hence the underscore.
    const Case cases[] = {
        {"a/b:c", "a_b_c"},      {" . . ", "Fallback"},    {"\x01\x02\x7f", "Fallback"},
        {"a\t\tb   c", "a b c"}, {"  Trip  ", "Trip"},     {"abcde. fgh", "abcde", 7},
        {"ééééé", "ééé", 3},     {"..hidden..", "hidden"}, {"CON", "_CON"},
    };
    for (const auto& c : cases) EXPECT_EQ(ExportText::fileName(c.text, "Fallback", c.maxChars), c.expected) << c.text;
}

TEST(ExportText, HtmlCsvAndMarkdown) {
    // Text that already looks escaped is escaped again: "&amp;" becomes "&amp;amp;", so that a
    // browser shows what the user typed. Line breaks and "é" pass through.
    EXPECT_EQ(ExportText::html("a\"b&amp;c'<d>\né"), "a&quot;b&amp;amp;c&#39;&lt;d&gt;\né");
    // A missing value is an empty cell, so this row is nothing but its line end. The three leading
    // bytes are the UTF-8 byte order mark.
    EXPECT_EQ(ExportText::csv({"H"}, {{std::nullopt}}), "\xEF\xBB\xBFH\r\n\r\n");
    // Cells starting with "-", "=" or a tab get an apostrophe so that a spreadsheet does not run
    // them as formulas. Quoting is separate and happens for commas, quotes and line breaks. The
    // last row is shorter than the header and is not padded.
    EXPECT_EQ(ExportText::csv({"a", "b"}, {{"-1", "x,y"}, {"say \"hi\"", "=SUM(A1)"}, {"\ttab", "l1\nl2"}, {"ok"}}),
              "\xEF\xBB\xBF"
              "a,b\r\n'-1,\"x,y\"\r\n\"say \"\"hi\"\"\",'=SUM(A1)\r\n'\ttab,\"l1\nl2\"\r\nok\r\n");
    // Both rules apply to one cell: the leading carriage return earns the apostrophe and, being a
    // line break, the quotes too.
    EXPECT_EQ(ExportText::csv({"a"}, {{"\rx"}}), "\xEF\xBB\xBF"
                                                 "a\r\n\"'\rx\"\r\n");
    EXPECT_EQ(ExportText::escapeMarkdown("*"), "\\*");
    EXPECT_EQ(ExportText::escapeMarkdown(""), "");
    EXPECT_EQ(ExportText::escapeMarkdown("a\\b `c` _#<>[]"), "a\\\\b \\`c\\` \\_\\#\\<\\>\\[\\]");
}

// Gives each test a session, an existing run folder and a context over them. The context is built
// from references to the session and the cancel flag, so it is declared last and destroyed first;
// the temporary home is declared first and outlives them all.
class ExportContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        session_ = testing::openFixture(home_.path("backup"), {{.relativePath = "x", .content = "x"}});
        run_ = home_.path("out/run");
        fs::create_directories(run_);
        options_.timeZone = "Europe/Berlin";
        context_ = std::make_unique<ExportContext>(*session_, options_, run_, cancel_, nullptr);
    }
    // Reads in binary mode so that comparisons see the exact bytes on disk.
    static std::string read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    test::TempHome home_;
    std::shared_ptr<BackupSession> session_;
    std::string run_;
    ExportOptions options_;
    ExportCancellation cancel_;
    std::unique_ptr<ExportContext> context_;
};

TEST_F(ExportContextTest, WritesExclusivelyUnderTheNextFreeName) {
    // Two names are taken beforehand, one by a file and one by a link whose target does not exist.
    // A plain existence check that follows links would call the second one free.
    const std::string dir = context_->directory("Messages");
    { std::ofstream(dir + "/Chat.html") << "mine"; }
    ::symlink((home_.path("target")).c_str(), (dir + "/Chat (2).html").c_str());
    EXPECT_EQ(context_->write("new", dir, "Chat.html", std::nullopt), dir + "/Chat (3).html");
    EXPECT_EQ(read(dir + "/Chat.html"), "mine");
    EXPECT_FALSE(fs::exists(home_.path("target"))); // the link was neither followed nor replaced
    EXPECT_TRUE(fs::is_symlink(dir + "/Chat (2).html"));

    EXPECT_EQ(context_->write("a", dir, "archive.tar.gz", std::nullopt), dir + "/archive.tar.gz");
    // The number goes before the last extension only, giving "archive.tar (2).gz"; a name without
    // an extension gets it at the end.
    EXPECT_EQ(context_->write("b", dir, "archive.tar.gz", std::nullopt), dir + "/archive.tar (2).gz");
    EXPECT_EQ(context_->write("c", dir, "README", std::nullopt), dir + "/README");
    EXPECT_EQ(context_->write("d", dir, "README", std::nullopt), dir + "/README (2)");

    // The given time must end up as the file's modification time, even for a file with no content.
    const auto modified = platform::TimePoint(std::chrono::seconds(1'600'000'000));
    const std::string empty = context_->write("", dir, "empty.csv", modified);
    EXPECT_EQ(fs::file_size(empty), 0u);
    struct stat st {};
    ::stat(empty.c_str(), &st);
    EXPECT_EQ(st.st_mtim.tv_sec, 1'600'000'000);
    // The mode must be 0644 less the process umask. umask() can only be read by setting it, so the
    // lambda sets 0 and puts the old value back at once.
    EXPECT_EQ(
        st.st_mode & 0777, 0644 & ~[] {
            mode_t m = umask(0);
            umask(m);
            return m;
        }());

    // Six writes succeeded: the chat, two archives, two READMEs and the empty file. Their bytes
    // are 3 for "new", 1 each for "a" to "d" and 0 for the last, which makes 7.
    EXPECT_EQ(context_->filesWritten, 6);
    EXPECT_EQ(context_->bytesWritten, 7);
    EXPECT_EQ(context_->currentFiles.size(), 6u);
    EXPECT_EQ(context_->currentFiles.front(), dir + "/Chat (3).html");
}

TEST_F(ExportContextTest, StopsBeforeWritingAndRefusesOutsideTheRun) {
    const std::string dir = context_->directory("Notes/Sub");
    EXPECT_TRUE(fs::is_directory(dir));
    // The folder exists but is the parent of the run folder, so the write is refused with a reader
    // error.
    EXPECT_THROW(context_->write("x", home_.path("out"), "escape.txt", std::nullopt), IOSBackupError);
    cancel_.cancel();
    // The flag is looked at before the file is created, so a stopped run leaves no empty or
    // partial file and the counter stays at 0.
    EXPECT_THROW(context_->write("x", dir, "a.md", std::nullopt), ExportCancelled);
    EXPECT_FALSE(fs::exists(dir + "/a.md"));
    EXPECT_EQ(context_->filesWritten, 0);
}

TEST_F(ExportContextTest, AFolderLinkInsideTheRunIsNotFollowed) {
    fs::create_directories(home_.path("elsewhere"));
    ::symlink(home_.path("elsewhere").c_str(), (run_ + "/Contacts").c_str());
    // Both ways in are tried, since write() takes a folder path directly and cannot rely on
    // directory() having checked it.
    EXPECT_ANY_THROW(context_->directory("Contacts"));
    EXPECT_ANY_THROW(context_->write("x", run_ + "/Contacts", "c.vcf", std::nullopt));
    EXPECT_TRUE(fs::is_empty(home_.path("elsewhere")));
}

TEST(ExportContext, UniqueNamesIgnoreCaseAndAlwaysBuildOnTheGivenName) {
    std::set<std::string> used;
    EXPECT_EQ(ExportContext::uniqueName("Trip", used), "Trip");
    EXPECT_EQ(ExportContext::uniqueName("TRIP", used), "TRIP (2)");
    EXPECT_EQ(ExportContext::uniqueName("trip", used), "trip (3)");
    // "TRIP (2)" already took this name, as case is ignored. The new number is appended to the
    // full given name; the "(2)" in it is not read as a counter and raised.
    EXPECT_EQ(ExportContext::uniqueName("Trip (2)", used), "Trip (2) (2)");
}

TEST(TimeFormatter, FormatsInTheRunsZone) {
    TimeFormatter time("Europe/Berlin");
    const auto moment = platform::TimePoint(std::chrono::seconds(1'688'000'000)); // 2023-06-29 00:53:20 UTC
    // Berlin is two hours ahead of UTC in June, so 00:53:20 becomes 02:53:20.
    EXPECT_EQ(time.df(moment), "2023-06-29 02:53:20");
    EXPECT_EQ(time.day(moment), "2023-06-29");

    // The fields are laid out without ICU's formatter: they must match it across zones with
    // half-hour, seconds (Monrovia before 1972) and summer-time offsets, fractions of a second,
    // moments before 1970, and years where ICU's own rules take over again.
    using std::chrono::milliseconds;
    // Values are milliseconds since 1970. The small negative ones matter because they must round
    // down: -1 belongs to 23:59:59 of the day before in UTC, whereas a division that truncates
    // towards zero would give midnight.
    const int64_t moments[] = {0,
                               -1,
                               -500,
                               1'688'000'000'999,
                               1'679'792'399'000, // just before summer time starts in Berlin
                               1'679'792'400'000,
                               1'698'541'199'500,  // the hour Berlin repeats
                               63'072'000'000,     // 1972-01-01
                               -157'766'400'000,   // 1965
                               -2'208'988'801'000, // the last second of 1899
                               4'102'444'799'000,  // 2099-12-31 23:59:59
                               -9'000'000'000'000};
    for (const char* zone :
         {"UTC", "Europe/Berlin", "Asia/Kolkata", "Africa/Monrovia", "America/St_Johns", "Pacific/Kiritimati"}) {
        TimeFormatter fast(zone);
        // ICU serves as the reference here, so no expected strings have to be kept for the 72
        // pairs of zone and moment.
        platform::PatternDateFormatter icu("yyyy-MM-dd HH:mm:ss", zone);
        for (int64_t ms : moments) {
            const platform::TimePoint at{milliseconds(ms)};
            EXPECT_EQ(fast.df(at), icu.format(at)) << zone << " " << ms;
        }
    }
}

} // namespace
} // namespace orvel::iosbackup
