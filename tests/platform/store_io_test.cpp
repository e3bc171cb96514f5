/*
 * Tests the layer that stores use to reach the disk: replacing a file atomically, reading one
 * whole, producing JSON text and setting a bad file aside. A write goes to a temporary beside the
 * target, which is then renamed over it. The tests therefore look at folder listings, killed
 * writers and simulated crashes as well as at the content. Reads report missing and unreadable
 * apart, with the errno. Permission cases run in an unprivileged child, because root is not held
 * back by mode bits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <random>

#include "platform/json_text.h"
#include "platform/store_io.h"
#include "support/crash_simulator.h"
#include "support/file_times.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

using namespace orvel::platform;
using orvel::test::readFile;
using orvel::test::TempHome;
using orvel::test::writeFile;
namespace fs = std::filesystem;

namespace {

// Directory iteration has no fixed order, so the names are sorted to be comparable. Hidden names
// are listed too, which lets a leftover temporary show up.
std::vector<std::string> namesIn(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A fixed time makes the set-aside names predictable: the millisecond form ends in 1767323045678,
// the forms in seconds in 1767323045.
const auto kNow = std::chrono::system_clock::time_point(std::chrono::milliseconds(1767323045678));

} // namespace

TEST(StoreIO, AtomicWriteCreatesFoldersAndLeavesNoTemporary) {
    TempHome home;
    std::string path = home.supportFolder() + "/deep/er/store.json";
    writeFileAtomically(path, "one");
    writeFileAtomically(path, "two");
    EXPECT_EQ(readFile(path), "two");
    // The exact listing also proves that neither write left its temporary behind.
    EXPECT_THAT(namesIn(home.supportFolder() + "/deep/er"), testing::ElementsAre("store.json"));
}

TEST(StoreIO, AtomicWriteKeepsPermissionBitsOfReplacedFile) {
    TempHome home;
    std::string path = home.path("private.json");
    writeFile(path, "old");
    ::chmod(path.c_str(), 0600);
    writeFileAtomically(path, "new");
    // The rename puts a new file in place, so the old 0600 has to be carried over; otherwise a
    // private store could become readable to others after its first update.
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(StoreIO, AtomicWriteFailureThrowsAndLeavesTargetAlone) {
    TempHome home;
    writeFile(home.path("blocker"), "a file where a folder should be");
    try {
        // The parent of the target is a regular file, so the folder cannot be made. The error must
        // carry an errno and a message that names the path.
        writeFileAtomically(home.path("blocker/store.json"), "x");
        FAIL() << "no error";
    } catch (const StoreWriteError& e) {
        EXPECT_NE(e.code(), 0);
        EXPECT_NE(std::string(e.what()).find("blocker"), std::string::npos);
    }
    EXPECT_EQ(readFile(home.path("blocker")), "a file where a folder should be");
}

// A writer killed at any moment leaves the old file or the new one, whole.
TEST(StoreIO, KilledWriterNeverLeavesAHalfFile) {
    TempHome home;
    const std::string path = home.path("store.json");
    // The two contents differ in letter and in size, 2 MiB against 3 MiB, so a cut or mixed file
    // equals neither. Their size also gives the kill time to land in the middle of a write.
    const std::string oldBytes(2 << 20, 'o');
    const std::string newBytes(3 << 20, 'n');
    writeFileAtomically(path, oldBytes);
    // The fixed seed repeats the same delays in each run, though where a kill lands still depends
    // on scheduling.
    std::mt19937 random(42);
    int sawNew = 0;
    for (int round = 0; round < 40; ++round) {
        // The round before may have ended with the new bytes, so each one starts from the old file
        // again.
        writeFileAtomically(path, oldBytes);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The loop has no exit of its own: the child writes until SIGKILL ends it and does not
            // run on into the parent's checks.
            for (;;) {
                writeFileAtomically(path, newBytes);
                writeFileAtomically(path, oldBytes);
            }
        }
        ::usleep(std::uniform_int_distribution<int>(0, 30000)(random));
        ::kill(child, SIGKILL);
        // Waiting reaps the child and makes sure that it is gone, so no late rename can change the
        // file while it is read.
        int status = 0;
        ::waitpid(child, &status, 0);
        std::string now = readFile(path);
        ASSERT_TRUE(now == oldBytes || now == newBytes) << "round " << round << ": " << now.size() << " bytes";
        // How many rounds end with the new file depends on timing, so the number is recorded and
        // not asserted.
        sawNew += now == newBytes;
    }
    RecordProperty("roundsEndingNew", sawNew);
}

TEST(StoreIO, ReadWholeFileTellsMissingFromUnreadable) {
    TempHome home;
    writeFile(home.path("ok.json"), "{}");
    writeFile(home.path("big.json"), std::string(100, 'x'));
    fs::create_directories(home.path("folder"));

    auto ok = readWholeFile(home.path("ok.json"));
    EXPECT_TRUE(ok.ok());
    EXPECT_EQ(ok.bytes, "{}");

    // A path that runs through a regular file counts as missing (ENOTDIR), like an absent name. A
    // folder exists but cannot be read as a file, so it is unreadable.
    struct Case {
        std::string path;
        ReadResult::Status status;
        int error;
    } cases[] = {
        {home.path("absent.json"), ReadResult::Status::missing, ENOENT},
        {home.path("ok.json/inner"), ReadResult::Status::missing, ENOTDIR},
        {home.path("folder"), ReadResult::Status::unreadable, EISDIR},
    };
    for (const auto& c : cases) {
        auto r = readWholeFile(c.path);
        EXPECT_EQ(r.status, c.status) << c.path;
        EXPECT_EQ(r.error, c.error) << c.path;
    }
    // The limit is inclusive: 100 bytes pass with a limit of 100 and fail with 99, as EFBIG.
    auto limited = readWholeFile(home.path("big.json"), 99);
    EXPECT_TRUE(limited.unreadable());
    EXPECT_EQ(limited.error, EFBIG);
    EXPECT_TRUE(readWholeFile(home.path("big.json"), 100).ok());
}

TEST(StoreIO, JsonStyles) {
    // The keys are given out of order and come back sorted by byte, which puts "Z" before "a".
    // Empty containers stay on one line in the pretty style too.
    auto value = nlohmann::json::parse(R"({"b":[1,{"x":"a/b"}],"a":{},"c":[],"Z":true,"d":null,"e":"é\n"})");
    struct Case {
        JsonStyle style;
        std::string expected;
    } cases[] = {
        {{false, false}, R"({"Z":true,"a":{},"b":[1,{"x":"a/b"}],"c":[],"d":null,"e":"é\n"})"},
        {{false, true}, R"({"Z":true,"a":{},"b":[1,{"x":"a\/b"}],"c":[],"d":null,"e":"é\n"})"},
        {{true, false},
         "{\n"
         "  \"Z\" : true,\n"
         "  \"a\" : {},\n"
         "  \"b\" : [\n"
         "    1,\n"
         "    {\n"
         "      \"x\" : \"a/b\"\n"
         "    }\n"
         "  ],\n"
         "  \"c\" : [],\n"
         "  \"d\" : null,\n"
         "  \"e\" : \"é\\n\"\n"
         "}"},
        {{true, true}, ""}, // checked below: pretty layout with escaped slashes
    };
    for (const auto& c : cases) {
        // An empty expectation marks the row whose text is checked in part after the loop.
        if (c.expected.empty()) continue;
        EXPECT_EQ(writeJson(value, c.style), c.expected);
        EXPECT_EQ(nlohmann::json::parse(writeJson(value, c.style)), value);
    }
    std::string prettyEscaped = writeJson(value, {true, true});
    EXPECT_NE(prettyEscaped.find("\"x\" : \"a\\/b\""), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(prettyEscaped), value);
    // Slashes in keys too, as a standard encoder does.
    EXPECT_EQ(writeJson({{"a/b", 1}}, {false, true}), R"({"a\/b":1})");
    EXPECT_EQ(writeJson(nlohmann::json::array(), {true, false}), "[]");
}

// Texts and numbers come out as the JSON library writes them, so files written
// before and after read the same and compare byte for byte.
TEST(StoreIO, JsonScalarsMatchTheLibrarysText) {
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so a detour through floating point
    // would change it. The text with a NUL is built with its length, or it would end at that byte.
    const nlohmann::json values[] = {
        "", "plain", "q\"b\\s", std::string("nul\0x", 5), "\x01\x1f\x7f\b\t\n\f\r", "é 漢 🙂", "a/b", 0.0, -0.0,
        0.1, 0.9, 1.5, -2.25e-7, 1e21, 1.7e12, 5e-324, 1.7976931348623157e308, 123456789.125, int64_t{0}, int64_t{-1},
        int64_t{9007199254740993}, std::numeric_limits<int64_t>::min(), uint64_t{18446744073709551615ULL}, true, false,
        nullptr,
        // Texts up to 160 bytes are escaped on the stack, longer ones in place: both sides of that line.
        std::string(160, '\x01'), std::string(161, '\x01'), std::string(200, 'x') + "/\"\\\n\u00e9"};
    for (const auto& value : values) {
        std::string slashesKept = value.dump();
        EXPECT_EQ(writeJson(value, {}), slashesKept);
        std::string escaped;
        // In JSON text a slash can occur only inside a string, so replacing each one in the
        // library's output gives exactly the escaped form.
        for (char c : slashesKept) escaped += c == '/' ? std::string("\\/") : std::string(1, c);
        EXPECT_EQ(writeJson(value, {false, true}), escaped);
        std::string streamed;
        // Appending to a caller's string must give the same bytes as writeJson.
        JsonText::appendValue(streamed, value, {false, true}, 0);
        EXPECT_EQ(streamed, escaped);
    }
    // Invalid UTF-8 is refused however the text is reached, overlong forms and surrogates included.
    const std::string bads[] = {
        "\xff", "a\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", std::string(200, 'a') + "\xff"};
    // The last text exceeds the 160 bytes escaped on the stack, so the path for long texts has to
    // refuse a bad byte as well.
    for (const auto& bad : bads) {
        std::string out;
        EXPECT_THROW(JsonText::appendString(out, bad, true), JsonEncodeError) << bad;
        EXPECT_THROW(nlohmann::json(bad).dump(), nlohmann::json::type_error) << bad;
    }
}

TEST(StoreIO, JsonRefusesValuesItCannotWrite) {
    // JSON has no NaN or infinity, and the library would write null for them. Here they are an
    // error, so a number is not silently lost, even deep inside an array.
    EXPECT_THROW(writeJson({{"x", std::nan("")}}, {}), JsonEncodeError);
    EXPECT_THROW(writeJson({{"x", {1.0, HUGE_VAL}}}, {}), JsonEncodeError);
    EXPECT_THROW(writeJson(std::string("bad \xff utf8"), {}), JsonEncodeError);
}

TEST(StoreIO, MoveAsideNamingForms) {
    TempHome home;
    const std::string dir = home.home();
    // millis and bak add to the full name, while secondsNumberedJson puts its mark before ".json"
    // and gives that extension even to "rules", which had none.
    struct Case {
        std::string name;
        AsideNaming naming;
        std::string expected; // empty: checked by pattern below
    } cases[] = {
        {"orvel-transfers.json", AsideNaming::millis, "orvel-transfers.json.corrupt-1767323045678"},
        {"orvel-rules.json", AsideNaming::secondsNumberedJson, "orvel-rules.corrupt-1767323045.json"},
        {"rules", AsideNaming::secondsNumberedJson, "rules.corrupt-1767323045.json"},
        {"storage-history.json", AsideNaming::bak, "storage-history.json.bak"},
    };
    for (const auto& c : cases) {
        writeFile(dir + "/" + c.name, "bad " + c.name);
        auto moved = moveAside(dir + "/" + c.name, c.naming, kNow);
        ASSERT_EQ(moved, dir + "/" + c.expected) << c.name;
        EXPECT_EQ(readFile(*moved), "bad " + c.name);
        EXPECT_FALSE(fs::exists(dir + "/" + c.name));
    }

    writeFile(dir + "/orvel-reclaim-receipts.json", "bad");
    auto moved = moveAside(dir + "/orvel-reclaim-receipts.json", AsideNaming::secondsUuid6, kNow);
    ASSERT_TRUE(moved);
    // The last six characters differ from call to call, so a pattern stands in for the exact name.
    EXPECT_THAT(*moved, testing::MatchesRegex(".*/orvel-reclaim-receipts\\.json\\.corrupt-1767323045-[0-9A-F]{6}"));
    EXPECT_EQ(readFile(*moved), "bad");

    // With no file to move the result is empty, not an exception.
    EXPECT_FALSE(moveAside(dir + "/absent.json", AsideNaming::millis, kNow));
}

TEST(StoreIO, MoveAsideWhenTheNameIsTaken) {
    TempHome home;
    const std::string dir = home.home();

    // Numbered form: the next free counter.
    writeFile(dir + "/orvel-rules.json", "newest");
    writeFile(dir + "/orvel-rules.corrupt-1767323045.json", "first");
    writeFile(dir + "/orvel-rules.corrupt-1767323045-1.json", "second");
    // The plain name and -1 are both taken, so the counter goes on to -2 and the earlier files
    // keep their bytes.
    EXPECT_EQ(moveAside(dir + "/orvel-rules.json", AsideNaming::secondsNumberedJson, kNow),
              dir + "/orvel-rules.corrupt-1767323045-2.json");
    EXPECT_EQ(readFile(dir + "/orvel-rules.corrupt-1767323045.json"), "first");
    EXPECT_EQ(readFile(dir + "/orvel-rules.corrupt-1767323045-1.json"), "second");
    EXPECT_EQ(readFile(dir + "/orvel-rules.corrupt-1767323045-2.json"), "newest");

    // Millisecond form: a taken name fails and nothing is overwritten.
    writeFile(dir + "/j.json", "current");
    writeFile(dir + "/j.json.corrupt-1767323045678", "earlier");
    EXPECT_FALSE(moveAside(dir + "/j.json", AsideNaming::millis, kNow));
    EXPECT_EQ(readFile(dir + "/j.json"), "current");
    EXPECT_EQ(readFile(dir + "/j.json.corrupt-1767323045678"), "earlier");

    // The .bak form replaces an earlier backup.
    writeFile(dir + "/h.json", "current");
    writeFile(dir + "/h.json.bak", "earlier");
    EXPECT_EQ(moveAside(dir + "/h.json", AsideNaming::bak, kNow), dir + "/h.json.bak");
    EXPECT_EQ(readFile(dir + "/h.json.bak"), "current");
}

TEST(StoreIO, WriteRefusedByPermissionsIsReportedAsSuch) {
    TempHome home;
    ::chmod(home.root().c_str(), 0711);
    ::chmod(home.home().c_str(), 0755); // others may look but not write
    const std::string path = home.path("store.json");
    writeFile(path, "old");
    ::chmod(path.c_str(), 0666); // even a writable file is replaced only through its folder
    // Both the catch and the missing error report through the child's assertions, which reach this
    // process as the returned bool.
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        try {
            writeFileAtomically(path, "new");
            ADD_FAILURE() << "no error";
        } catch (const StoreWriteError& e) {
            EXPECT_TRUE(e.isPermissionDenied()) << e.what();
        }
    }));
    EXPECT_EQ(readFile(path), "old");
}

// Removing any sync from the atomic write must fail here: a crash after the
// rename would leave an empty file in place of the old one.
TEST(StoreIO, ACrashAtAnyStepOfAnAtomicWriteLeavesTheOldOrTheNewFile) {
    TempHome home;
    const std::string folder = home.path("store");
    const std::string path = folder + "/s.json";
    // The first function restores the old state, the second is the write under test, and the third
    // judges what is on disk after the crash at the given step.
    const int steps = orvel::test::crashAtEveryStep(
        folder,
        [&] {
            // Clearing the folder keeps a temporary from an earlier crash out of the next run.
            fs::remove_all(folder);
            writeFile(path, "old whole");
        },
        [&] { writeFileAtomically(path, "new whole"); },
        [&](int step) {
            SCOPED_TRACE(step);
            const std::string now = readFile(path);
            EXPECT_TRUE(now == "old whole" || now == "new whole") << now;
        });
    // The count pins how many steps the write consists of; a change to its sequence shows here.
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(readFile(path), "new whole");
}

// Temporaries of killed writers pile up, each as large as the store: ours older
// than a minute go at the next write; a fresh one may belong to a running writer.
TEST(StoreIO, AWriteRemovesTemporariesLeftByKilledWriters) {
    TempHome home;
    const std::string path = home.path("store/s.json");
    writeFile(home.path("store/.s.json.tmp-0badc0de"), "half");
    writeFile(home.path("store/.s.json.tmp-f00dcafe"), "half");
    writeFile(home.path("store/.other.json.tmp-0badc0de"), "not ours to judge");
    // Both are two minutes old, past the one-minute age, so only its name protects the other
    // store's file. f00dcafe keeps its fresh time and must survive although it belongs to this
    // store.
    for (const char* name : {"store/.s.json.tmp-0badc0de", "store/.other.json.tmp-0badc0de"})
        orvel::test::setModified(home.path(name), std::chrono::system_clock::now() - std::chrono::minutes(2));
    writeFileAtomically(path, "new");
    EXPECT_EQ(namesIn(home.path("store")),
              (std::vector<std::string>{".other.json.tmp-0badc0de", ".s.json.tmp-f00dcafe", "s.json"}));
}
