/*
 * Exercises a store that keeps a list of JSON elements in one file, either under a key beside a
 * version number or as a bare array. Reading gives an empty list for an absent file, sets a
 * damaged one aside, and throws when the file cannot be read or is over the size cap, leaving it
 * in place. Writing can keep just the newest elements, and accepts either JSON values or text
 * encoded earlier by encode. The last tests interrupt a save at each step and compare both ways of
 * writing byte for byte.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/fs_ops.h"
#include "platform/versioned_array_file.h"
#include "support/crash_simulator.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

using namespace orvel::platform;
using nlohmann::json;
using orvel::test::asideFiles;
using orvel::test::readFile;
using orvel::test::TempHome;
using orvel::test::writeFile;

namespace {

// The envelope most tests share: a required version 1, compact style, and a cap of 1024 bytes
// unless a test needs a tighter one.
VersionedArrayLayout layout(int64_t maxBytes = 1024) {
    return {.arrayKey = "entries", .version = 1, .versionRequired = true, .style = {}, .maxBytes = maxBytes};
}

} // namespace

TEST(VersionedArrayFile, ReadsTheEnvelopeAndSetsADamagedFileAside) {
    TempHome home;
    const std::string path = home.path("store/j.json");
    VersionedArrayFile file(path, layout());
    EXPECT_TRUE(file.read().empty()); // missing

    // The second argument limits how many elements are kept, counted from the end: of 1, 2, 3 the
    // oldest goes and 2, 3 stay.
    file.write({json(1), json(2), json(3)}, 2);
    EXPECT_EQ(readFile(path), R"({"entries":[2,3],"version":1})");
    EXPECT_EQ(file.read(), (std::vector<json>{json(2), json(3)}));

    struct Case {
        const char* name;
        std::string bytes;
    };
    const Case damaged[] = {
        {"not JSON", "{\"entries\":["},
        {"no version", R"({"entries":[]})"},
        {"a fractional version", R"({"version":1.5,"entries":[]})"},
        {"no array", R"({"version":1,"entries":{}})"},
        {"not an object", "[]"},
        {"too deep", R"({"version":1,"entries":[)" + std::string(300, '[') + std::string(300, ']') + "]}"},
    };
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's set-aside file, so the count of one below belongs to this
        // case alone.
        std::filesystem::remove_all(home.path("store"));
        writeFile(path, c.bytes);
        EXPECT_TRUE(file.read().empty());
        // The read itself moves the damaged file away; no later write is needed to trigger it.
        EXPECT_FALSE(lexists(path));
        ASSERT_EQ(asideFiles(home.path("store")).size(), 1u);
        EXPECT_EQ(readFile(home.path("store/" + asideFiles(home.path("store"))[0])), c.bytes);
    }

    // A bare array: no envelope, and text that does not parse is damaged whole.
    VersionedArrayFile bare(path, {.arrayKey = "", .maxBytes = 1024});
    bare.write({json(1), json(2)});
    EXPECT_EQ(readFile(path), "[1,2]");
    EXPECT_EQ(bare.read().size(), 2u);
    // encode turns one element into text and writeEncoded joins such pieces, here giving the same
    // shape as write.
    bare.writeEncoded({bare.encode(json(3))});
    EXPECT_EQ(readFile(path), "[3]");
    // The first is valid JSON but an object where an array is expected. The second holds a lone
    // surrogate escape, which makes the whole text invalid, so the good elements 1 and 2 are not
    // salvaged.
    for (const char* bytes : {R"({"version":1,"entries":[]})", R"([1,"\ud800",2])"}) {
        SCOPED_TRACE(bytes);
        std::filesystem::remove_all(home.path("store"));
        writeFile(path, bytes);
        EXPECT_TRUE(bare.read().empty());
        EXPECT_EQ(asideFiles(home.path("store")).size(), 1u);
    }

    VersionedArrayLayout looseLayout;
    looseLayout.arrayKey = "records";
    // With the version optional, an envelope without one is accepted, where the strict layout
    // above treats the same lack as damage.
    looseLayout.versionRequired = false;
    VersionedArrayFile loose(path, looseLayout);
    writeFile(path, R"({"records":[{}]})");
    EXPECT_EQ(loose.read().size(), 1u);
}

// Only "does not exist" is empty: an unreadable file must stop the next write.
TEST(VersionedArrayFile, AFileThatCannotBeReadIsReportedAndKept) {
    TempHome home;
    const std::string path = home.path("store/j.json");
    writeFile(path, R"({"version":1,"entries":[1]})");
    ::chmod(home.root().c_str(), 0711);
    ::chmod(home.home().c_str(), 0777);
    ::chmod(home.path("store").c_str(), 0777);
    ::chmod(path.c_str(), 0);
    // Mode 0 does not stop root, so the read has to run as another user for EACCES to appear.
    EXPECT_TRUE(orvel::test::runAsUnprivileged([&] {
        VersionedArrayFile file(path, layout());
        try {
            file.read();
            // Reached only if read returned. An empty list here would let a caller's next write
            // replace data it never saw.
            ADD_FAILURE() << "read an unreadable file";
        } catch (const StoreReadError& error) {
            EXPECT_EQ(error.code(), EACCES);
            EXPECT_EQ(error.path(), path);
        }
    }));
    ::chmod(path.c_str(), 0644);
    // The mode is opened up first so that the test can look inside and confirm the bytes are
    // unchanged.
    EXPECT_EQ(readFile(path), R"({"version":1,"entries":[1]})");

    // A FIFO at the store path is unreadable at once, never a hang.
    ::unlink(path.c_str());
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer arrives, and none ever does here.
    EXPECT_THROW(VersionedArrayFile(path, layout()).read(), StoreReadError);
}

// A file the store wrote must read back: a write past the cap is refused and
// leaves the stored file whole, and a large file found is kept, not set aside.
TEST(VersionedArrayFile, NothingPastTheCapIsWrittenAndALargeFileIsKept) {
    TempHome home;
    const std::string path = home.path("store/j.json");
    // The envelope takes 26 bytes. With "stored" the file is 34 bytes; with two quoted 40-letter
    // strings and a comma it would be 111, past the cap of 80.
    VersionedArrayFile file(path, layout(80));
    file.write({json("stored")});
    const std::string stored = readFile(path);
    const std::vector<json> big = {json(std::string(40, 'a')), json(std::string(40, 'b'))};
    // Both ways of writing must enforce the cap, since each builds the file text from a different
    // input.
    for (int way = 0; way < 2; ++way) {
        SCOPED_TRACE(way == 0 ? "write" : "writeEncoded");
        try {
            if (way == 0)
                file.write(big);
            else
                file.writeEncoded({file.encode(big[0]), file.encode(big[1])});
            ADD_FAILURE() << "wrote past the cap";
        } catch (const StoreWriteError& error) {
            EXPECT_EQ(error.code(), EFBIG);
        }
        EXPECT_EQ(readFile(path), stored);
    }
    // The cap applies to what is left after trimming: one 42-byte string plus the envelope is 68
    // bytes, under 80.
    file.write(big, 1); // what the cap of entries keeps may fit
    EXPECT_EQ(file.read().size(), 1u);

    // Valid JSON padded with spaces to 1126 bytes, so size is the only reason to refuse it under
    // the default cap of 1024.
    const std::string large = R"({"version":1,"entries":[)" + std::string(1100, ' ') + "]}";
    writeFile(path, large);
    try {
        VersionedArrayFile(path, layout()).read();
        ADD_FAILURE() << "read a file over the cap";
    } catch (const StoreReadError& error) {
        EXPECT_EQ(error.code(), EFBIG);
    }
    EXPECT_EQ(readFile(path), large);
    // Too large is not the same as damaged: the file stays at its path and no set-aside copy
    // appears.
    EXPECT_TRUE(asideFiles(home.path("store")).empty());
}

TEST(VersionedArrayFile, ACrashAtAnyStepLeavesTheOldOrTheNewFile) {
    TempHome home;
    const std::string folder = home.path("store");
    const std::string path = folder + "/j.json";
    const std::string before = R"({"entries":[1],"version":1})";
    const std::string after = R"({"entries":[1,2],"version":1})";
    VersionedArrayFile file(path, layout());
    const int steps = orvel::test::crashAtEveryStep(
        folder,
        [&] {
            // Starting over from an empty folder keeps leftovers of one interrupted save from
            // affecting the next.
            std::filesystem::remove_all(folder);
            writeFile(path, before);
        },
        [&] {
            file.write({json(1), json(2)});
        },
        [&](int step) {
            SCOPED_TRACE(step);
            const std::string now = readFile(path);
            EXPECT_TRUE(now == before || now == after) << now;
        });
    EXPECT_EQ(steps, 3);
    // The loop above would also accept a save that never took effect; this requires the new
    // content to be in place at the end.
    EXPECT_EQ(readFile(path), after);
}

// Elements encoded once and put together again must give the bytes a whole
// encoding gives, or a journal rewritten from kept pieces would drift.
TEST(VersionedArrayFile, EncodedElementsWriteTheSameBytesAsAWholeEncoding) {
    TempHome home;
    const std::string path = home.path("store/j.json");
    const std::vector<json> elements = {json::object(), json::array(),
                                        json{{"b", {1, json::array(), json{{"x/y", "a/b"}}}}, {"a", "é"}}, json("text"),
                                        json(3.5)};
    const JsonStyle styles[] = {
        {}, {.pretty = true}, {.pretty = false, .escapeSlashes = true}, {.pretty = true, .escapeSlashes = true}};
    for (const auto& style : styles) {
        // Object keys are written in sorted order, so "entries" lands before "version" and "zeta"
        // after it. The joined form has to place the array correctly on either side.
        for (const char* key : {"entries", "zeta"}) {
            // No elements, one, and several: an empty array, one without separators, and one with
            // them, which matters most in the pretty style.
            for (size_t count : {size_t{0}, size_t{1}, elements.size()}) {
                SCOPED_TRACE(std::string(key) + " " + std::to_string(count) + " pretty " +
                             std::to_string(style.pretty) + " slashes " + std::to_string(style.escapeSlashes));
                VersionedArrayFile file(path, {.arrayKey = key, .version = 2, .style = style});
                const std::vector<json> some(elements.begin(), elements.begin() + static_cast<long>(count));
                json array = json::array();
                // Repeats by hand the limit of 2 passed below: five elements start at index 3,
                // leaving "text" and 3.5, while none or one are kept as they are.
                for (size_t i = some.size() > 2 ? some.size() - 2 : 0; i < some.size(); ++i) array.push_back(some[i]);
                const std::string whole = writeJson(json{{"version", 2}, {key, array}}, style);

                file.write(some, 2);
                EXPECT_EQ(readFile(path), whole);
                std::vector<std::string> encoded;
                // Every element is encoded, including those the limit then drops, so writeEncoded
                // must trim from the front just as write does.
                for (const auto& element : some) encoded.push_back(file.encode(element));
                file.writeEncoded(encoded, 2);
                EXPECT_EQ(readFile(path), whole);
                EXPECT_EQ(file.read(), std::vector<json>(array.begin(), array.end()));
            }
        }
    }
}
