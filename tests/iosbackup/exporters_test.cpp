/*
 * Runs the exporters over small fixture databases and compares the files they write with exact
 * expected text. A test stores a session with backup(), creates a run folder and context with
 * context(), hands that context to an exporter's exportKind() and then reads the files below run_.
 * The returned result carries the count, groups and error, while the context gathers skipped items
 * and notes. Most databases are written as SQL inside the test, so the tables and columns given
 * there are all that the exporter can rely on.
 */
#include "iosbackup/exporters.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "iosbackup/backup_exporter.h"
#include "iosbackup/device_decoders.h"
#include "iosbackup/export_test_support.h"
#include "iosbackup_fixture/export_fixture.h"
#include "platform/text.h"
#include "support/temp_home.h"

namespace orvel::iosbackup {
namespace {

namespace fs = std::filesystem;
namespace ios = test::ios;

// Reads raw bytes, because the checks cover byte order marks and carriage returns.
std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// One exporter over one database, in a fresh run folder.
class ExporterTest : public ::testing::Test {
protected:
    // Replaces the current session. A context made earlier was built on the old session, so call
    // context() again before exporting from the new backup.
    std::shared_ptr<BackupSession> backup(std::vector<ios::FixtureFile> files) {
        session_ = testing::openFixture(home_.path("backup" + std::to_string(++count_)), files);
        return session_;
    }
    std::string db(const std::string& sql) { return ios::databaseBytes(home_.path("scratch"), sql); }
    // Needs a session, so backup() must come first. It replaces the previous context and run
    // folder, which ends the life of any reference returned before. The zone is forced to UTC so
    // that expected times do not depend on the machine.
    ExportContext& context(ExportOptions options = {}) {
        run_ = home_.path("run" + std::to_string(++count_));
        fs::create_directories(run_);
        options.timeZone = "UTC";
        context_ = std::make_unique<ExportContext>(*session_, options, run_, cancel_, nullptr);
        return *context_;
    }

    test::TempHome home_;
    std::shared_ptr<BackupSession> session_;
    std::unique_ptr<ExportContext> context_;
    ExportCancellation cancel_;
    std::string run_;
    // Shared by backup() and context() and raised on each use, so no folder name comes up twice
    // within a test.
    int count_ = 0;
};

TEST_F(ExporterTest, MessagesConversationsReactionsAndFormats) {
    backup({{.relativePath = "Library/SMS/sms.db", .content = db(ios::smsSql())}});
    auto& ctx = context({.messagesFormat = MessagesFormat::both});
    const auto result = MessagesExporter::exportKind(ctx);
    // Four entries in the one-to-one chat and two in the group make six. The message without
    // readable text is not among them and is tallied under skipped.
    EXPECT_EQ(result.count, 6);
    EXPECT_EQ(result.groups, 2);
    EXPECT_EQ(result.error, std::nullopt);
    EXPECT_EQ(ctx.skipped, (std::map<std::string, int64_t>{{"Message with no readable text", 1}}));

    const std::string page = read(run_ + "/Messages/+15551234.html");
    // The page carries a policy that permits inline styles and nothing else, so message text could
    // not load or run anything even if it slipped through as markup.
    EXPECT_TRUE(contains(page, "content=\"default-src 'none'; style-src 'unsafe-inline'\""));
    EXPECT_TRUE(contains(page, "<div class=\"note\">You loved “See you at 5” · 09:31</div>"));
    EXPECT_TRUE(
        contains(page, "<div class=\"text\">From the body &amp; more</div><div class=\"time\">09:32 · SMS</div>"));
    EXPECT_TRUE(contains(page, "<div class=\"att\">[Attachment: IMG_0001.HEIC]</div>"));
    EXPECT_TRUE(contains(page, "<div class=\"day\">2023-05-06</div>"));
    // Sender names appear only in group pages; with one other person they would add nothing.
    EXPECT_FALSE(contains(page, "class=\"who\"")); // not a group
    EXPECT_TRUE(contains(page, "<p class=\"sub\">+15551234 · 4 entries</p>"));

    const std::string group = read(run_ + "/Messages/Trip _planning_.html");
    // The same title is treated in two ways: the file name swaps the angle brackets for
    // underscores, while the page keeps them as escaped text.
    EXPECT_TRUE(contains(group, "<title>Trip &lt;planning&gt;</title>"));
    EXPECT_TRUE(contains(group, "bo@example.com named the conversation “Trip”"));
    EXPECT_TRUE(contains(group, "<div class=\"who\">bo@example.com</div><div class=\"text\">=1+1 &lt;script&gt;"));
    EXPECT_FALSE(contains(group, "<script"));

    const std::string csv = read(run_ + "/Messages/Trip _planning_.csv");
    // The message "=1+1 <script>" gets the apostrophe only here, as the HTML page has no formulas
    // to guard against. In turn the angle brackets stay as they are in CSV.
    EXPECT_EQ(csv,
              "\xEF\xBB\xBF"
              "Date,From,Type,Service,Text,Attachments\r\n"
              "2023-05-07 00:00:00,bo@example.com,update,iMessage,bo@example.com named the conversation “Trip”,\r\n"
              "2023-05-07 00:01:00,bo@example.com,message,iMessage,'=1+1 <script>,\r\n");
    struct stat st {};
    ::stat((run_ + "/Messages/Trip _planning_.csv").c_str(), &st);
    // 978'307'200 is the number of seconds from 1970 to 2001, where the database's dates begin.
    // The sum is 2023-05-07 00:01:00 UTC, the time in the last CSV row.
    EXPECT_EQ(st.st_mtim.tv_sec, 705'110'460 + 978'307'200); // the last entry's date
}

// Covers how a reaction row turns into a sentence: who reacted, how, and to which quoted message.
// The rows vary the prefix of the target's guid, the type number and whether the target exists at
// all.
TEST_F(ExporterTest, MessageReactionSentences) {
    const std::string ns = "000000000000"; // thousands of seconds, in nanoseconds
    const std::string long61(61, 'x');
    // Rows 1 to 3 are the targets and rows 4 to 8 point at a guid. Row 9 has neither a date nor
    // text, only an item type. No row has a handle, so the sender is either the owner or unknown.
    backup({{.relativePath = "Library/SMS/sms.db",
             .content =
                 db("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid, text, handle_id, date, is_from_me, "
                    "associated_message_guid, associated_message_type, associated_message_emoji, item_type);"
                    "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, display_name);"
                    "CREATE TABLE chat_message_join (chat_id, message_id);"
                    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id);"
                    "INSERT INTO chat VALUES (1, 'C');"
                    "INSERT INTO message VALUES (1, 'A', 'See you at 5', 0, 1" +
                    ns +
                    ", 0, NULL, NULL, NULL, 0),"
                    "(2, 'B', '" +
                    long61 + "', 0, 2" + ns +
                    ", 0, NULL, NULL, NULL, 0),"
                    "(3, 'C', 'two\n  lines', 0, 3" +
                    ns +
                    ", 0, NULL, NULL, NULL, 0),"
                    "(4, 'r1', NULL, 0, 4" +
                    ns +
                    ", 0, 'p:0/A', 3001, NULL, 0),"
                    "(5, 'r2', NULL, 0, 5" +
                    ns +
                    ", 1, 'bp:B', 2006, '🎉', 0),"
                    "(6, 'r3', NULL, 0, 6" +
                    ns +
                    ", 1, 'C', 1000, NULL, 0),"
                    "(7, 'r4', NULL, 0, 7" +
                    ns +
                    ", 1, 'missing', 2003, NULL, 0),"
                    "(8, 'r5', 'not a reaction', 0, 8" +
                    ns +
                    ", 1, 'A', 2008, NULL, 0),"
                    "(9, 'r6', NULL, 0, NULL, 0, NULL, NULL, NULL, 5);"
                    "INSERT INTO chat_message_join VALUES (1,1),(1,2),(1,3),(1,4),(1,5),(1,6),(1,7),(1,8),(1,9);")}});
    auto& ctx = context({.messagesFormat = MessagesFormat::csv});
    // All nine rows count as entries, including the removed reaction and the one whose target is
    // missing.
    EXPECT_EQ(MessagesExporter::exportKind(ctx).count, 9);
    EXPECT_FALSE(fs::exists(run_ + "/Messages/C.html"));
    const std::string csv = read(run_ + "/Messages/C.csv");
    // 1 followed by twelve zeros is 1000 seconds in nanoseconds, hence 00:16:40 on the first day
    // of 2001. The From cell is empty because the message is neither the owner's nor tied to a
    // handle.
    EXPECT_TRUE(contains(csv, "\r\n,,update,,The conversation changed (people or name).,\r\n"
                              "2001-01-01 00:16:40,,message,,See you at 5,\r\n"))
        << csv; // undated first
    // With no known sender the sentence falls back to "Someone".
    EXPECT_TRUE(contains(csv, "Someone removed a reaction (liked) from “See you at 5”"));
    // The target has 61 characters; a quote keeps 60 and marks the cut with an ellipsis. The "bp:"
    // prefix was removed to find it.
    EXPECT_TRUE(contains(csv, "You reacted 🎉 to “" + std::string(60, 'x') + "…”"));
    // The line break and the spaces after it become a single space, so a quote stays on one line.
    EXPECT_TRUE(contains(csv, "You put a sticker on “two lines”"));
    // No message has the guid "missing", so the sentence names no text instead of dropping the
    // entry.
    EXPECT_TRUE(contains(csv, "You laughed at a message"));
    // Type 2008 is not turned into a reaction sentence, so the row is exported as an ordinary
    // message with its own text.
    EXPECT_TRUE(contains(csv, "Me,message,,not a reaction"));
    EXPECT_EQ(MessagesExporter::reactionTarget(std::string("p:0/GUID")), "GUID");
    // Nothing follows the slash, so there is no target, which differs from an empty guid.
    EXPECT_EQ(MessagesExporter::reactionTarget(std::string("x/")), std::nullopt);
}

// A text larger than the exporter keeps in memory is read again and written
// piece by piece: the same cleaning (repaired UTF-8, no U+FFFC, trimmed), the
// same escaping and CSV quoting, and a reaction quotes its start.
TEST_F(ExporterTest, AHugeMessageIsWrittenAsTheSameTextPieceByPiece) {
    std::string body;
    while (body.size() < 5 * 1024 * 1024) body += "a,\"b\" <&> ";
    // Damage and a replacement character where the first piece of 1 MiB ends.
    body.insert((1 << 20) - 2, "\xE2\x82\xEF\xBF\xBC");
    const std::string raw = "  \xEF\xBF\xBC" + body + " \n";
    // The expected text is made from the whole string in one go. Any difference in the output
    // therefore comes from the way the exporter joins its pieces.
    std::string expected = platform::Text::sanitizeUtf8(raw);
    for (size_t at; (at = expected.find("\xEF\xBF\xBC")) != std::string::npos;) expected.erase(at, 3);
    expected = platform::Text::trimmed(expected);
    // Keeps the test honest: if the in-memory limit were raised above this size, the piecewise
    // path would no longer be taken and the checks below would prove nothing about it.
    ASSERT_GT(raw.size(), MessagesExporter::keepBytes);

    const std::string ns = "000000000";
    // The text is stored as a blob literal cast to TEXT, so its broken bytes reach the column as
    // they are. The second row is a reaction to the first, which needs the start of a text that is
    // not kept whole.
    backup({{.relativePath = "Library/SMS/sms.db",
             .content = db("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, guid, text, handle_id, date, is_from_me, "
                           "associated_message_guid, associated_message_type);"
                           "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, display_name);"
                           "CREATE TABLE chat_message_join (chat_id, message_id);"
                           "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id);"
                           "INSERT INTO chat VALUES (1, 'Big');"
                           "INSERT INTO message VALUES (1, 'G1', CAST(" +
                           ios::blobLiteral(raw) + " AS TEXT), 0, 700000000" + ns +
                           ", 0, NULL, NULL),"
                           "(2, 'G2', NULL, 0, 700000060" +
                           ns +
                           ", 1, 'p:0/G1', 2000);"
                           "INSERT INTO chat_message_join VALUES (1, 1), (1, 2);")}});
    auto& ctx = context({.messagesFormat = MessagesFormat::both});
    EXPECT_EQ(MessagesExporter::exportKind(ctx).count, 2);

    const std::string page = read(run_ + "/Messages/Big.html");
    EXPECT_TRUE(contains(page, "<div class=\"text\">" + ExportText::html(expected) + "</div>"));
    // The cut to 60 comes before the escaping; otherwise entities such as "&lt;" would use up the
    // length or be cut in half. The start is plain ASCII, so bytes and characters agree here.
    EXPECT_TRUE(contains(page, "You loved “" + ExportText::html(expected.substr(0, 60)) + "…”"));
    // Builds the CSV cell by hand: quotes around the whole and each inner quote doubled. The text
    // starts with "a", so no apostrophe is due.
    std::string cell = "\"";
    for (char c : expected) cell += c == '"' ? std::string("\"\"") : std::string(1, c);
    cell += "\"";
    EXPECT_TRUE(contains(read(run_ + "/Messages/Big.csv"), ",message,," + cell + ",\r\n"));
}

// Uses a message table with few columns, which must still export. The four chats cover titles made
// from people, a chat with neither name nor people, and two names that differ only in case.
TEST_F(ExporterTest, MessagesTitlesLayoutsAndCounts) {
    backup({{.relativePath = "Library/SMS/sms.db",
             .content = db("CREATE TABLE message (ROWID INTEGER PRIMARY KEY, text, date, handle_id);"
                           "CREATE TABLE chat (ROWID INTEGER PRIMARY KEY, chat_identifier, display_name, style);"
                           "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id);"
                           "CREATE TABLE chat_handle_join (chat_id, handle_id);"
                           "CREATE TABLE chat_message_join (chat_id, message_id);"
                           "INSERT INTO handle VALUES (1,'a'),(2,'b'),(3,'c'),(4,'d'),(5,'e'),(6,'f');"
                           "INSERT INTO chat VALUES (1, NULL, NULL, 45), (2, NULL, NULL, 45), (3, 'x', 'Same', 45),"
                           "(4, NULL, 'SAME', 45);"
                           "INSERT INTO chat_handle_join VALUES (1,1),(1,2),(1,3),(1,4),(1,5),(1,6);"
                           "INSERT INTO message VALUES (1,'hi',1,1),(2,'yo',2,0),(3,'s',3,0),(4,'t',4,0);"
                           "INSERT INTO chat_message_join VALUES (1,1),(2,2),(3,3),(4,4);")},
            {.relativePath = "Library/Notes/notes.sqlite", .content = db("CREATE TABLE other (x);")}});
    auto& ctx = context({.messagesFormat = MessagesFormat::html});
    EXPECT_EQ(MessagesExporter::exportKind(ctx).groups, 4);
    // A title lists four people and counts the rest, so six handles give "and 2 more". The display
    // name "Same" wins over the identifier "x", and "SAME" needs a number because names are
    // compared without case.
    for (const char* name : {"a, b, c, d and 2 more.html", "Conversation.html", "Same.html", "SAME (2).html"})
        EXPECT_TRUE(fs::exists(run_ + "/Messages/" + name)) << name;
    // The file name is shortened, but the page itself lists all six people.
    EXPECT_TRUE(contains(read(run_ + "/Messages/a, b, c, d and 2 more.html"), "6 people: a, b, c, d, e, f"));
    EXPECT_EQ(MessagesExporter::counts(*session_), std::make_pair(int64_t(4), int64_t(4)));

    backup(
        {{.relativePath = "Library/SMS/sms.db", .content = db("CREATE TABLE message (ROWID INTEGER PRIMARY KEY);")}});
    auto& other = context();
    // A message table without chats is reported as an error in the result and a note in the
    // context, not thrown. Counting gives zeros, and no Messages folder is made.
    EXPECT_EQ(MessagesExporter::exportKind(other).error, "Unknown message database layout.");
    EXPECT_EQ(other.notes, std::vector<std::string>{"The message database has a layout Orvel does not know."});
    EXPECT_EQ(MessagesExporter::counts(*session_), std::make_pair(int64_t(0), int64_t(0)));
    EXPECT_FALSE(fs::exists(run_ + "/Messages"));
}

TEST_F(ExporterTest, NotesModernAndLegacy) {
    backup(ios::fullExportBackup(home_.path("scratch")));
    auto& ctx = context({.notesFormat = NotesFormat::markdown});
    const auto result = NotesExporter::exportKind(ctx);
    // Counting gives four but only three are written, because the undecodable note is found out
    // only when its body is read. Locked and deleted notes are left out of both numbers.
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(NotesExporter::counts(*session_), 4); // pancakes, broken, hello and the legacy one
    EXPECT_EQ(ctx.skipped, (std::map<std::string, int64_t>{{"Locked note (protected by its own password)", 1},
                                                           {"Note body could not be decoded", 1},
                                                           {"Note was deleted on the device", 1}}));
    // Two spaces before a line end are Markdown's hard line break; without them the lines would
    // run together when rendered. Characters with a meaning in Markdown are escaped, including the
    // brackets of the attachment marker.
    EXPECT_EQ(read(run_ + "/Notes/Recipes/Pancakes.md"),
              "# Pancakes\n\nFolder: Recipes  \nCreated: 2023-05-06 09:30:00  \nModified: 2023-05-07 00:00:00\n\n"
              "Flour \\*and\\* eggs  \n  \nMix\\[attachment\\]\n");
    EXPECT_TRUE(fs::exists(run_ + "/Notes/Notes/Untitled note.md"));
    EXPECT_TRUE(contains(read(run_ + "/Notes/On My iPhone (older notes)/Old.md"), "Line1  \nLine2  \nx &lt; y\n"));
    const std::string index = read(run_ + "/Notes/Notes index.csv");
    // The index also lists notes that got no file, with the reason in the last column, so the user
    // can see what is absent. The note deleted on the device appears in neither place.
    EXPECT_TRUE(contains(index, "Secret,Recipes,2023-05-06 09:30:00,,Locked - not exported\r\n"));
    EXPECT_TRUE(contains(index, "Broken,,2023-05-06 09:30:00,,Could not be decoded\r\n"));
    EXPECT_FALSE(contains(index, "Gone"));
    EXPECT_FALSE(contains(read(run_ + "/Notes/Recipes/Pancakes.md"), "secret"));
    struct stat st {};
    ::stat((run_ + "/Notes/Recipes/Pancakes.md").c_str(), &st);
    // The sum is 2023-05-07 00:00:00 UTC, the same moment as the Modified line in the file.
    EXPECT_EQ(st.st_mtim.tv_sec, 705'110'400 + 978'307'200); // modified, else created
    ::stat((run_ + "/Notes/Notes index.csv").c_str(), &st);
    // Tags match in any case, and block ends and breaks become line ends. Entities are decoded
    // once, so "&amp;lt;" yields "&lt;" and not "<". Longer runs of line ends shrink to two.
    EXPECT_EQ(NotesExporter::htmlToText("<DIV>a</div><div>b<BR/>c</div>&amp;lt;<p>x</p>\n\n\n\ny"),
              "a\nb\nc\n&lt;x\n\ny");
}

// The only note is locked, so nothing is exported, yet the index is still written to say so. The
// tables have no folder or date columns, which must not stop the export.
TEST_F(ExporterTest, NotesHtmlAndOnlyLocked) {
    backup({{.domain = "AppDomainGroup-group.com.apple.notes",
             .relativePath = "NoteStore.sqlite",
             .content = db("CREATE TABLE ZICNOTEDATA (ZDATA, ZNOTE);"
                           "CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK, ZTITLE1, ZISPASSWORDPROTECTED);"
                           "INSERT INTO ZICCLOUDSYNCINGOBJECT VALUES (1, 'Locked', 1);"
                           "INSERT INTO ZICNOTEDATA VALUES (X'00', 1);")}});
    auto& ctx = context({.notesFormat = NotesFormat::html});
    EXPECT_EQ(NotesExporter::exportKind(ctx).count, 0);
    EXPECT_EQ(platform::folderNames(run_ + "/Notes"), std::vector<std::string>{"Notes index.csv"});
    EXPECT_EQ(NotesExporter::counts(*session_), 0);

    // Rendered directly, as no readable note exists in this backup. With both dates missing, the
    // line under the title holds just the folder.
    const NotesExporter::Note note{"<T>", "F", std::nullopt, std::nullopt, "a & b"};
    const std::string page = NotesExporter::renderHTML(note, ctx.time);
    EXPECT_TRUE(contains(page, "<h1>&lt;T&gt;</h1><p class=\"meta\">Folder: F</p><pre>a &amp; b</pre>"));
}

TEST_F(ExporterTest, ContactsCardsAndTable) {
    backup(ios::fullExportBackup(home_.path("scratch")));
    auto& ctx = context({.contactsFormat = ContactsFormat::both});
    const auto result = ContactsExporter::exportKind(ctx);
    // Two contacts are written and the one with no name or details is skipped; counts() sees all
    // three because it includes that one.
    EXPECT_EQ(result.count, 2);
    EXPECT_EQ(ctx.skipped, (std::map<std::string, int64_t>{{"Contact with no name or details", 1}}));
    EXPECT_EQ(ContactsExporter::counts(*session_), 3);
    const std::string vcf = read(run_ + "/Contacts/Contacts.vcf");
    // Line breaks inside a value become the two characters "\n", and semicolons, commas and
    // backslashes are escaped, since a bare one would split the field or the card.
    EXPECT_TRUE(contains(vcf, "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lovelace;Ada;;;\r\nFN:Ada Lovelace\r\nORG:Engines\r\n"
                              "TEL;TYPE=CELL:+1 555 1234\r\nEMAIL;TYPE=INTERNET,WORK:ada@example.com\r\n"
                              "ADR;TYPE=HOME:;;1 Main St\\nFlat 2;Springfield;;;\r\nBDAY:1965-03-04\r\n"
                              "NOTE:a\\;b\\,c\\\\d\r\nPHOTO;ENCODING=b;TYPE=PNG:"));
    // Every vCard needs an FN line, so a contact that has only a phone number takes the number as
    // its name and leaves the parts of N empty.
    EXPECT_TRUE(contains(vcf, "N:;;;;\r\nFN:+44 20 7946 0000\r\nTEL;TYPE=VOICE:+44 20 7946 0000\r\nEND:VCARD\r\n"));
    const std::string csv = read(run_ + "/Contacts/Contacts.csv");
    // The table holds the same values without vCard escapes: the street's line break turns into a
    // space, and cells with a comma are quoted. The phone cell starts with its label, so the "+"
    // needs no apostrophe.
    EXPECT_TRUE(contains(csv, "Ada,Lovelace,,,,,Engines,,,Mobile: +1 555 1234,Work: ada@example.com,"
                              "\"Home: 1 Main St Flat 2, Springfield\",,1965-03-04,\"a;b,c\\d\"\r\n"));
}

TEST_F(ExporterTest, ContactLabelsFoldingAndPhotoBound) {
    using ContactsExporter::Prop;
    using ContactsExporter::typeParam;
    // The marks around "Mobile" are how the address book wraps its built-in labels. The result
    // depends on the property too: Home on a phone adds VOICE, Other is dropped for email but kept
    // for an address, and a free label such as "Blog" gives no type for a URL.
    EXPECT_EQ(typeParam(std::string("_$!<Mobile>!$_"), Prop::phone), ";TYPE=CELL");
    EXPECT_EQ(typeParam(std::string("_$!<Home>!$_"), Prop::phone), ";TYPE=HOME,VOICE");
    EXPECT_EQ(typeParam(std::nullopt, Prop::phone), ";TYPE=VOICE");
    EXPECT_EQ(typeParam(std::string("_$!<HomeFAX>!$_"), Prop::phone), ";TYPE=HOME,FAX");
    EXPECT_EQ(typeParam(std::string("_$!<Main>!$_"), Prop::phone), ";TYPE=PREF");
    EXPECT_EQ(typeParam(std::string("_$!<Other>!$_"), Prop::email), ";TYPE=INTERNET");
    EXPECT_EQ(typeParam(std::string("_$!<Work>!$_"), Prop::email), ";TYPE=INTERNET,WORK");
    EXPECT_EQ(typeParam(std::string("Blog"), Prop::url), "");
    EXPECT_EQ(typeParam(std::string("_$!<Other>!$_"), Prop::address), ";TYPE=OTHER");
    // An empty wrapper has no label inside and is returned unchanged. The next check shows that a
    // leading space is removed while a line break at the end stays.
    EXPECT_EQ(ContactsExporter::cleanLabel(std::string("_$!<>!$_")), "_$!<>!$_");
    EXPECT_EQ(ContactsExporter::cleanLabel(std::string(" x\n")), "x\n");

    using ContactsExporter::fold;
    // A vCard line may hold 75 octets. The space that opens a continuation line counts as one of
    // them, which leaves 74 for text, hence the 75 + 74 + 1 split below.
    EXPECT_EQ(fold(std::string(75, 'a')), std::string(75, 'a'));
    EXPECT_EQ(fold(std::string(76, 'a')), std::string(75, 'a') + "\r\n a");
    EXPECT_EQ(fold(std::string(75 + 74 + 1, 'a')), std::string(75, 'a') + "\r\n " + std::string(74, 'a') + "\r\n a");
    std::string twoOctets;
    for (int i = 0; i < 76; ++i) twoOctets += "é";
    const std::string folded = fold(twoOctets);
    // Each "é" takes two octets, so 37 of them fill 74 and another would reach 76. The line ends
    // one octet early rather than cut a character in half; the 3 covers the line end and the
    // space.
    EXPECT_EQ(folded.substr(0, 74 + 3), twoOctets.substr(0, 74) + "\r\n ");
    EXPECT_EQ(fold("e\xCC\x81" + std::string(73, 'a') + "x"), "e\xCC\x81" + std::string(72, 'a') + "\r\n ax");

    // A picture of exactly 1'048'576 bytes that starts with the JPEG marker FF D8 is still kept.
    // The second picture, six bytes that start differently, is left out.
    std::string jpeg(1'048'576, 'j');
    jpeg[0] = char(0xFF);
    jpeg[1] = char(0xD8);
    backup({{.relativePath = "Library/AddressBook/AddressBook.sqlitedb",
             .content = db("CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY, First);"
                           "INSERT INTO ABPerson VALUES (1, 'A'), (2, 'B');")},
            {.relativePath = "Library/AddressBook/AddressBookImages.sqlitedb",
             .content = db("CREATE TABLE ABFullSizeImage (record_id, data);"
                           "INSERT INTO ABFullSizeImage VALUES (1, " +
                           ios::blobLiteral(jpeg) + "), (2, X'474946383961');")}});
    const auto photos = ContactsExporter::loadPhotos(*session_);
    EXPECT_EQ(photos.size(), 1u);
    EXPECT_EQ(photos.at(1).size(), 1'048'576u);
    // With the table as the only format, no card file may appear beside it.
    auto& ctx = context({.contactsFormat = ContactsFormat::csv});
    ContactsExporter::exportKind(ctx);
    EXPECT_EQ(platform::folderNames(run_ + "/Contacts"), std::vector<std::string>{"Contacts.csv"});
}

TEST_F(ExporterTest, CalendarFiles) {
    backup(ios::fullExportBackup(home_.path("scratch")));
    // The export time is fixed, as each event carries it as DTSTAMP: 1'700'000'000 is 2023-11-14
    // 22:13:20 UTC.
    auto& ctx = context({.now = platform::TimePoint(std::chrono::seconds(1'700'000'000))});
    const auto result = CalendarExporter::exportKind(ctx);
    // One event in Home and two in Work. The count taken without exporting is four, so the two
    // numbers need not agree.
    EXPECT_EQ(result.count, 3);
    EXPECT_EQ(result.groups, 2);
    EXPECT_EQ(CalendarExporter::counts(*session_), 4);
    const std::string home = read(run_ + "/Calendar/Home.ics");
    // Compares the whole file, which also fixes the order of the properties and the line ends.
    // Semicolons and commas in the location are escaped as in a vCard.
    EXPECT_EQ(home, "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Orvel//Device backup export//EN\r\n"
                    "CALSCALE:GREGORIAN\r\nX-WR-CALNAME:Home\r\nBEGIN:VEVENT\r\nUID:U-1\r\n"
                    "DTSTAMP:20231114T221320Z\r\nDTSTART:20230506T093000Z\r\nDTEND:20230506T103000Z\r\n"
                    "SUMMARY:Dentist\r\nDESCRIPTION:Bring card\r\nLOCATION:Café\\; Main St\\, 1\r\n"
                    "URL:HTTPS://example.com/ab\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
    const std::string work = read(run_ + "/Calendar/Work.ics");
    // All-day events use plain dates, and DTEND names the first day after the event, so 20230507
    // to 20230510 covers three days. The one-day event below ends on the 8th for the same reason.
    EXPECT_TRUE(contains(work, "UID:uid-2\r\nDTSTAMP:20231114T221320Z\r\nDTSTART;VALUE=DATE:20230507\r\n"
                               "DTEND;VALUE=DATE:20230510\r\nSUMMARY:Holiday\r\nEND:VEVENT"));
    EXPECT_TRUE(contains(work, "UID:orvel-3\r\nDTSTAMP:20231114T221320Z\r\nDTSTART;VALUE=DATE:20230507\r\n"
                               "DTEND;VALUE=DATE:20230508\r\nSUMMARY:Untitled event\r\nEND:VEVENT"));
    EXPECT_EQ(ctx.notes, (std::vector<std::string>{
                             "1 repeating events were exported as single events (repeat rules are not included).",
                             "Calendar: timed events are written in UTC; alarms and attendees are not included."}));
}

// There is no calendar table, so the events go into a single file with a default name. The rows
// cover an end before the start, an end equal to the start, and no dates at all.
TEST_F(ExporterTest, CalendarWithoutCalendarTableAndTimedEdges) {
    backup({{.relativePath = "Library/Calendar/Calendar.sqlitedb",
             .content = db("CREATE TABLE CalendarItem (ROWID INTEGER PRIMARY KEY, summary, start_date, end_date, "
                           "calendar_id, url);"
                           "INSERT INTO CalendarItem VALUES (1, 'back', 100, 50, 1, 'x.example.com'),"
                           "(2, 'same', 200, 200, 1, 'mailto:x'), (3, 'none', NULL, NULL, 1, NULL);")}});
    auto& ctx = context();
    EXPECT_EQ(CalendarExporter::exportKind(ctx).groups, 1);
    const std::string ics = read(run_ + "/Calendar/Calendar.ics");
    // 100 seconds into 2001 is 00:01:40. The end at 50 lies before it, so DTEND is left out rather
    // than written backwards; the equal end of the next event is kept.
    EXPECT_TRUE(contains(ics, "DTSTART:20010101T000140Z\r\nSUMMARY:back"));
    EXPECT_TRUE(contains(ics, "DTSTART:20010101T000320Z\r\nDTEND:20010101T000320Z\r\nSUMMARY:same"));
    // Neither an address without a scheme nor a mailto one is written as a URL.
    EXPECT_FALSE(contains(ics, "URL:"));
    // The event without a start is not counted.
    EXPECT_EQ(CalendarExporter::counts(*session_), 2);
}

TEST_F(ExporterTest, CallHistoryRows) {
    backup(ios::fullExportBackup(home_.path("scratch")));
    auto& ctx = context();
    EXPECT_EQ(CallsExporter::exportKind(ctx).count, 4);
    EXPECT_EQ(read(run_ + "/Call History/Call History.csv"),
              "\xEF\xBB\xBF"
              "Date,Direction,Number or address,Name,Duration (seconds),Kind,Service,Location,Country\r\n"
              ",,'@evil,,,Type 2,,,\r\n"
              "2023-05-06 09:30:00,Outgoing,'+15551234,Ada,3,Phone,com.apple.Telephony,Springfield,\r\n"
              "2023-05-06 09:31:40,Missed,'+15551234,,'-3,FaceTime video,,,\r\n"
              "2023-05-06 09:33:20,Incoming,bo@example.com,,2,FaceTime audio,,,\r\n");
    EXPECT_EQ(CallsExporter::counts(*session_), 4);

    // One date column and no rows: the layout is still accepted, and a file with just the header
    // is written.
    backup({{.relativePath = "Library/CallHistoryDB/CallHistory.storedata",
             .content = db("CREATE TABLE ZCALLRECORD (ZDATE);")}});
    auto& empty = context();
    EXPECT_EQ(CallsExporter::exportKind(empty).count, 0);
    EXPECT_EQ(read(run_ + "/Call History/Call History.csv"),
              "\xEF\xBB\xBF"
              "Date,Direction,Number or address,Name,Duration (seconds),Kind,Service,Location,Country\r\n");
}

// Tells two failures apart: a database that exists but lacks the known tables gives an error text,
// while one that is absent sets notInBackup. Neither may create a folder in the run.
TEST_F(ExporterTest, EveryKindMissingOrForeign) {
    backup({{.relativePath = "Library/CallHistoryDB/CallHistory.storedata", .content = db("CREATE TABLE x (y);")},
            {.relativePath = "Library/Calendar/Calendar.sqlitedb", .content = db("CREATE TABLE x (y);")},
            {.relativePath = "Library/AddressBook/AddressBook.sqlitedb", .content = db("CREATE TABLE x (y);")}});
    auto& ctx = context();
    EXPECT_EQ(CallsExporter::exportKind(ctx).error, "Unknown call history database layout.");
    EXPECT_EQ(CalendarExporter::exportKind(ctx).error, "Unknown calendar database layout.");
    EXPECT_EQ(ContactsExporter::exportKind(ctx).error, "Unknown contacts database layout.");
    EXPECT_TRUE(MessagesExporter::exportKind(ctx).notInBackup);
    EXPECT_TRUE(NotesExporter::exportKind(ctx).notInBackup);
    EXPECT_TRUE(fs::is_empty(run_));
    const auto counts = BackupExporter::counts(*session_);
    // A default ExportCounts has its fields unset, so an unusable database is reported as not
    // countable instead of as zero items.
    EXPECT_EQ(counts, ExportCounts{});
}

} // namespace
} // namespace orvel::iosbackup
