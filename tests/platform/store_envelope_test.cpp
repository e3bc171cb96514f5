/*
 * Covers JSON stores that carry a version number. StoreEnvelope keeps one value under a chosen key
 * beside the version and decides on reading whether a file is used, left in place or set aside.
 * VersionedObject puts the version among the object's own members, and the JsonText tests write
 * such objects piece by piece. The texts are compared byte for byte, so key order, spacing and
 * slash escaping are part of what is kept.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include "platform/fs_ops.h"
#include "platform/store_envelope.h"
#include "support/run_as_unprivileged.h"
#include "support/temp_home.h"

using namespace orvel::platform;
using nlohmann::json;
using orvel::test::asideFiles;
using orvel::test::readFile;
using orvel::test::TempHome;
using orvel::test::writeFile;

TEST(StoreEnvelope, ReadsItsVersionKeepsOthersAndSetsDamageAside) {
    TempHome home;
    const std::string path = home.path("store/cache.json");
    StoreEnvelope file(path, {.key = "result", .version = 2, .style = {.escapeSlashes = true}});
    EXPECT_EQ(file.read(), std::nullopt); // missing

    file.write(json{{"path", "/a"}});
    EXPECT_EQ(readFile(path), R"({"result":{"path":"\/a"},"version":2})");
    EXPECT_EQ(file.read(), (json{{"path", "/a"}}));

    // Another version is an older or later Orvel's: left for the next write.
    for (const char* other : {R"({"result":{},"version":1})", R"({"result":{},"version":2.5})"}) {
        // A number that is not 2 counts as another version, even 2.5. A version given as the
        // string "2" is damage and is treated so in the next loop.
        writeFile(path, other);
        EXPECT_EQ(file.read(), std::nullopt);
        EXPECT_EQ(readFile(path), other);
    }

    for (const std::string& damaged :
         {std::string("{\"result\":"), std::string(R"({"result":{}})"), std::string(R"({"result":{},"version":"2"})"),
          std::string(R"({"result":null,"version":2})"), std::string("[2]")}) {
        SCOPED_TRACE(damaged);
        // Starting each round with an empty folder makes the count of one set-aside file belong to
        // this round.
        std::filesystem::remove_all(home.path("store"));
        writeFile(path, damaged);
        EXPECT_EQ(file.read(), std::nullopt);
        // The damaged file has left its path, so the next write starts fresh while the old bytes
        // stay beside it.
        EXPECT_FALSE(lexists(path));
        EXPECT_EQ(asideFiles(home.path("store")).size(), 1u);
    }
}

TEST(StoreEnvelope, AnUnreadableFileIsReportedAndKept) {
    TempHome home;
    const std::string path = home.path("store/cache.json");
    writeFile(path, "not JSON");
    ::chmod(home.root().c_str(), 0711);
    ::chmod(home.home().c_str(), 0777);
    ::chmod(home.path("store").c_str(), 0777);
    ::chmod(path.c_str(), 0);
    // The content is not JSON and the folder is open to all, so a reader that took a refused read
    // for damage could move the file. It must throw and leave it there.
    EXPECT_TRUE(orvel::test::runAsUnprivileged(
        [&] { EXPECT_THROW(StoreEnvelope(path, {.key = "result"}).read(), StoreReadError); }));
    ::chmod(path.c_str(), 0644);
    EXPECT_EQ(readFile(path), "not JSON");
}

TEST(VersionedObject, TheVersionStandsAmongTheMembersInKeyOrder) {
    // Members sort by key, so the version lands between "b" and "w/x" rather than at either end.
    const VersionedObject object{3, json{{"a", 1}, {"w/x", json::array({true, nullptr})}, {"b", json::object()}}};
    struct Case {
        JsonStyle style;
        std::string text;
    } cases[] = {
        {{}, R"({"a":1,"b":{},"version":3,"w/x":[true,null]})"},
        {{.escapeSlashes = true}, R"({"a":1,"b":{},"version":3,"w\/x":[true,null]})"},
        {{.pretty = true},
         "{\n  \"a\" : 1,\n  \"b\" : {},\n  \"version\" : 3,\n  \"w/x\" : [\n    true,\n    null\n  ]\n}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(encodeVersioned(object, c.style), c.text);
        // The same bytes writeJson gives the whole object.
        json whole = object.members;
        whole["version"] = object.version;
        EXPECT_EQ(writeJson(whole, c.style), c.text);
        // Standing inside a larger record, it is the same value.
        EXPECT_EQ(writeJson(versionedValue(object), c.style), c.text);
        // Layout and slash escaping are lost in decoding: all three texts give back the same
        // object.
        EXPECT_EQ(decodeVersioned(c.text), object);
    }
    EXPECT_EQ(encodeVersioned({1, json::object()}, {}), R"({"version":1})");
    // A member already called "version" would give the key twice, so encoding refuses it. An array
    // is refused as well, having no named members to stand among.
    EXPECT_THROW(encodeVersioned({1, json{{"version", 2}}}, {}), JsonEncodeError);
    EXPECT_THROW(versionedValue({1, json{{"version", 2}}}), JsonEncodeError);
    EXPECT_THROW(versionedValue({1, json::array()}), JsonEncodeError);
    EXPECT_THROW(encodeVersioned({1, json::array()}, {}), JsonEncodeError);
}

TEST(VersionedObject, ReadingNamesWhatIsWrong) {
    // 7.0 is accepted as 7, while 1e30 is refused as notWhole although it has no fraction, being
    // far beyond a 64-bit integer. Three hundred nested arrays are well-formed JSON, yet they are
    // reported as notJson: nesting is bounded.
    const struct {
        std::string text;
        std::optional<VersionFault> fault;
    } cases[] = {
        {R"({"version":2,"a":[1]})", std::nullopt},
        {R"({"version":7.0})", std::nullopt},
        {"not JSON", VersionFault::notJson},
        {std::string(300, '[') + std::string(300, ']'), VersionFault::notJson},
        {"[1]", VersionFault::notObject},
        {R"({"a":1})", VersionFault::noVersion},
        {R"({"version":null})", VersionFault::noVersion},
        {R"({"version":"2"})", VersionFault::notNumber},
        {R"({"version":2.5})", VersionFault::notWhole},
        {R"({"version":1e30})", VersionFault::notWhole},
    };
    for (const auto& c : cases) {
        VersionFault fault = VersionFault::notJson;
        const auto object = decodeVersioned(c.text, &fault);
        EXPECT_EQ(object.has_value(), !c.fault) << c.text.substr(0, 40);
        if (c.fault) {
            EXPECT_EQ(fault, *c.fault) << c.text.substr(0, 40);
        }
    }
    EXPECT_EQ(decodeVersioned(R"({"version":7.0,"a":[1]})"), (VersionedObject{7, json{{"a", {1}}}}));
}

// A writer that streams its object, members in its own order or in key order.
TEST(VersionedObject, StreamedMembersComeOutAsGivenOrInKeyOrder) {
    std::string out;
    // Each member is a key with a function that appends its value to the string. Those functions
    // capture out, so it must be the same string the object is written to.
    JsonText::appendObject(out,
                           {{"format", [&] { JsonText::appendString(out, "x/y", false); }},
                            versionMember(out, 2),
                            {"count", [&] { JsonText::appendInteger(out, 5); }}},
                           {}, 0, JsonText::MemberOrder::asGiven);
    EXPECT_EQ(out, R"({"format":"x/y","version":2,"count":5})");

    out.clear();
    // Without an order argument the members come out by key: version precedes z although z is
    // given first.
    JsonText::appendObject(out,
                           {{"z",
                             [&] {
                                 // The value stands one level inside the object, so it is told
                                 // depth 1; from 0 its lines would be indented too little.
                                 JsonText::appendValue(out, json{{"k", {1}}}, {.pretty = true}, 1);
                             }},
                            versionMember(out, 2)},
                           {.pretty = true}, 0);
    EXPECT_EQ(out, writeJson(json{{"z", {{"k", {1}}}}, {"version", 2}}, {.pretty = true}));

    // A repeated key is refused in both orders, also where members are not sorted.
    for (auto order : {JsonText::MemberOrder::byKey, JsonText::MemberOrder::asGiven}) {
        out.clear();
        EXPECT_THROW(JsonText::appendObject(out, {versionMember(out, 1), versionMember(out, 2)}, {}, 0, order),
                     JsonEncodeError);
    }
}
