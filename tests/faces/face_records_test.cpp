/*
 * Pins down the face database file: what FaceFile::decode accepts, what it replaces with defaults
 * or sets aside, and the exact bytes FaceFile::encode writes. Text is decoded into a FaceDatabase,
 * which keeps unknown keys and damaged elements beside the typed records, and encoding merges them
 * back so that a rewrite loses nothing. Embeddings pass through EmbeddingCodec, which stores them
 * as Base64 text with limited precision. The last tests cover the codec alone, then the shape of
 * new ids and time stamps.
 */
#include "faces/face_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "platform/store_io.h"

namespace orvel::faces {
namespace {

using nlohmann::json;

FaceDatabase decoded(const std::string& text) {
    return FaceFile::decode(text);
}

// The database written and read again, as the next run of the program sees it.
json rewritten(const std::string& text) {
    // Parsed again so that tests can compare values without depending on key order or spacing.
    return json::parse(FaceFile::encode(decoded(text)));
}

TEST(FaceFileTest, RootKeysReadWithTheirDefaults) {
    // A file with nothing but its version is complete: every other root key has a default, and the
    // result equals a default-constructed database.
    const FaceDatabase db = decoded(R"({"version": 2})");
    FaceDatabase expected;
    EXPECT_EQ(db, expected);
    EXPECT_TRUE(db.model.is_null());

    // The version is the one root key that must be there, and as a whole number. Without it, or
    // when the text is not a JSON object, decoding throws and does not return an empty database,
    // which a later save could write over the user's file.
    for (const char* text : {R"({})", R"({"version": "2"})", R"({"version": 2.5})", "{", "[]", "", "null"})
        EXPECT_THROW(decoded(text), FaceFileError) << text;
    // A higher version is not refused here; the number is passed on for the caller to judge.
    EXPECT_EQ(decoded(R"({"version": 3})").version, 3);

    // The counter has to be a whole number above zero. Anything else, even "7" as text, becomes 1
    // without making the file unreadable.
    for (const char* next : {"0", "-5", "\"7\"", "null", "2.5", "true"})
        EXPECT_EQ(decoded(std::string(R"({"version": 2, "nextPersonNumber": )") + next + "}").nextPersonNumber, 1)
            << next;
    EXPECT_EQ(decoded(R"({"version": 2, "nextPersonNumber": 9})").nextPersonNumber, 9);
}

TEST(FaceFileTest, EmptyDatabaseCarriesTheModelDescriptor) {
    // A new database differs from a default-constructed one in this point: empty() fills in the
    // model, while a file that lacks the key reads as null.
    const json model = FaceDatabase::empty().model;
    // The raw string has the delimiter j because the model name contains a closing bracket
    // followed later by quotes, and a delimiter keeps any such pair from ending the literal.
    EXPECT_EQ(model, json::parse(R"j({"name": "yunet+sface (onnxruntime-web)", "version":
        "yunet-2023mar+sface-2021dec", "indexingVersion": 2, "embeddingLength": 128})j"));
}

TEST(FaceFileTest, SparseFaceReadsWithDefaultsAndWritesTheNullKeys) {
    // An id and a file path are all that a face needs to be kept.
    const FaceDatabase db = decoded(R"({"version": 2, "faces": [{"id": "f", "filePath": "/p/a.jpg"}]})");
    ASSERT_EQ(db.faces.size(), 1u);
    const FaceRecord& face = db.faces[0];
    EXPECT_EQ(face.fileKey, "");
    EXPECT_EQ(face.detectedAt, "");
    EXPECT_EQ(face.source, "human");
    EXPECT_EQ(face.boxSpace, "normalized");
    EXPECT_EQ(face.box, FaceBox{});
    EXPECT_EQ(face.score, 0);
    EXPECT_FALSE(face.lowQuality || face.grouped);
    EXPECT_FALSE(face.embedding() || face.rawEmb() || face.legacyDescriptor || face.thumb || face.personId ||
                 face.assignment || face.suggestion || face.engine);
    // The file name is not stored; it is the last part of filePath.
    EXPECT_EQ(face.fileName(), "a.jpg");

    const json out = rewritten(R"({"version": 2, "faces": [{"id": "f", "filePath": "/p/a.jpg"}]})")["faces"][0];
    // Missing values are written in two ways: these four keys appear as null, while the embedding
    // keys, the legacy descriptor and the engine are left out altogether.
    for (const char* key : {"thumb", "personId", "assignment", "suggestion"}) EXPECT_TRUE(out.at(key).is_null()) << key;
    for (const char* key : {"emb", "embedding", "legacyDescriptor", "engine"}) EXPECT_FALSE(out.contains(key)) << key;
}

TEST(FaceFileTest, EmbeddingTextAndArrayForms) {
    // Not Base64: the text survives while there is no vector; a new vector replaces it.
    FaceDatabase db = decoded(R"({"version": 2, "faces": [{"id": "f", "filePath": "p", "emb": "not base64!"}]})");
    // Text that cannot be decoded means no vector, so the face cannot be compared, but the text
    // itself is not thrown away.
    EXPECT_FALSE(db.faces[0].embedding());
    EXPECT_EQ(json::parse(FaceFile::encode(db))["faces"][0]["emb"], "not base64!");
    // Setting a vector has to drop the kept text as well, or the next save would write the old
    // text over the new embedding.
    db.faces[0].setEmbedding(std::vector<double>{1.0, -0.5});
    EXPECT_EQ(json::parse(FaceFile::encode(db))["faces"][0]["emb"], "AAEAOP9/AMA=");

    // The array form is read and written back as text.
    const json face = rewritten(
        R"({"version": 2, "faces": [{"id": "f", "filePath": "p", "embedding": [0.25, 0.5, -1.0, 0.0]}]})")["faces"][0];
    EXPECT_FALSE(face.contains("embedding"));
    auto values = EmbeddingCodec::decode(face.at("emb").get<std::string>());
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 4u);
    // Values are stored in steps of the largest magnitude divided by 32767. With −1.0 as the
    // largest, a step is about 0.00003, so the tolerance of 1e-4 leaves room for rounding.
    EXPECT_NEAR((*values)[0], 0.25, 1e-4);
    EXPECT_NEAR((*values)[2], -1.0, 1e-4);

    // "emb" as text wins over the array even when it does not decode.
    const FaceDatabase both =
        decoded(R"({"version": 2, "faces": [{"id": "f", "filePath": "p", "emb": "x", "embedding": [1]}]})");
    EXPECT_FALSE(both.faces[0].embedding());
}

TEST(FaceFileTest, UnusableNestedValuesFallBack) {
    // A bad nested value costs the face that value and nothing more. "low" is not a level a stored
    // suggestion can have, so the suggestion goes. A box without a height falls back to the
    // default box as a whole, without keeping x, y and width, and the extra "z" in a full box does
    // no harm.
    const FaceDatabase db = decoded(R"({"version": 2, "faces": [
        {"id": "a", "filePath": "p", "suggestion": {"personId": "p", "similarity": 0.7, "level": "low"}},
        {"id": "b", "filePath": "p", "box": {"x": 1, "y": 2, "width": 3}},
        {"id": "c", "filePath": "p", "suggestion": {"personId": "p", "similarity": 0.7, "level": "high"},
         "box": {"x": 0.1, "y": 0.2, "width": 0.3, "height": 0.4, "z": 9}}]})");
    ASSERT_EQ(db.faces.size(), 3u);
    EXPECT_FALSE(db.faces[0].suggestion);
    EXPECT_EQ(db.faces[1].box, FaceBox{});
    EXPECT_EQ(db.faces[2].suggestion, (FaceSuggestionRecord{"p", 0.7, SuggestionLevel::high}));
    EXPECT_EQ(db.faces[2].box, (FaceBox{0.1, 0.2, 0.3, 0.4}));
}

TEST(FaceFileTest, UnknownKeysTravelThroughARewrite) {
    const json note = json::parse(R"({"a": [1, true, null]})");
    // The same note is put at the root, in a person and in a face, because each of these levels
    // keeps its own unknown keys.
    const json out = rewritten(R"({"version": 2, "note": {"a": [1, true, null]},
        "people": [{"id": "p", "note": {"a": [1, true, null]}}],
        "faces": [{"id": "f", "filePath": "x", "note": {"a": [1, true, null]}}]})");
    EXPECT_EQ(out["note"], note);
    EXPECT_EQ(out["people"][0]["note"], note);
    EXPECT_EQ(out["faces"][0]["note"], note);
    // Defaults of a sparse person.
    EXPECT_EQ(out["people"][0]["name"], "Person");
    EXPECT_EQ(out["people"][0]["origin"], "legacy");
    EXPECT_EQ(out["people"][0]["named"], false);
}

// A pair of any other length is kept apart and written back whole.
TEST(FaceFileTest, PairsAreExactlyTwoTexts) {
    const FaceDatabase db = decoded(R"({"version": 2, "rejections": [["f1", "p1", "x"], ["f2", "p2"]]})");
    EXPECT_EQ(db.rejections, (std::vector<IdPair>{{"f2", "p2"}}));
    // The good pair now comes first although it stood second in the file: set-aside elements
    // follow the valid ones.
    EXPECT_EQ(json::parse(FaceFile::encode(db))["rejections"], json::parse(R"([["f2", "p2"], ["f1", "p1", "x"]])"));
}

// Elements that break their rules are kept apart and written back after the
// good ones, so nothing in the file is lost.
TEST(FaceFileTest, MalformedElementsAreKeptAndWrittenBack) {
    // Each collection holds one good element and one that breaks its rules, apart from
    // rejectedMerges, where the single pair consists of numbers. A person needs an id, a face an
    // id and a path, and a file entry more than its path.
    const std::string text = R"({"version": 2,
        "people": [{"name": "no id"}, {"id": "p"}],
        "faces": [{"id": "only id"}, 7, {"id": "f", "filePath": "x"}],
        "files": {"k1": {"filePath": "x"}, "k2": {"filePath": "x", "mtimeMs": 1, "size": 2, "indexingVersion": 1,
                  "modelVersion": "m", "faces": 0}},
        "rejections": [["f"], ["f", "p"]], "rejectedMerges": [[1, 2]]})";
    const FaceDatabase db = decoded(text);
    EXPECT_EQ(db.people.size(), 1u);
    EXPECT_EQ(db.faces.size(), 1u);
    EXPECT_EQ(db.files.size(), 1u);
    EXPECT_EQ(db.rejections.size(), 1u);
    // The typed list is empty although the file had an entry; code that works on the database
    // never meets the damaged pair.
    EXPECT_TRUE(db.rejectedMerges.empty());

    const json out = rewritten(text);
    EXPECT_EQ(out["people"][1], json::parse(R"({"name": "no id"})"));
    EXPECT_EQ(out["faces"][1], json::parse(R"({"id": "only id"})"));
    // Even a bare number among the faces is carried along, so a set-aside element need not be an
    // object.
    EXPECT_EQ(out["faces"][2], 7);
    // Files are stored by key and not by position, so a damaged entry returns under its own key.
    EXPECT_EQ(out["files"]["k1"], json::parse(R"({"filePath": "x"})"));
    EXPECT_EQ(out["rejections"][1], json::parse(R"(["f"])"));
    EXPECT_EQ(out["rejectedMerges"][0], json::parse("[1, 2]"));
}

TEST(FaceFileTest, WritesCompactWithEscapedSlashesAndRefusesNaN) {
    FaceDatabase db;
    FaceRecord face;
    face.id = "f";
    face.filePath = "/p/a.jpg";
    face.engine = "e";
    db.faces.push_back(face);
    const std::string text = FaceFile::encode(db);
    // The slash may be written plain or escaped in JSON. This format uses the escaped form, and
    // the raw string looks for those backslashes literally.
    EXPECT_NE(text.find(R"("\/p\/a.jpg")"), std::string::npos);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_EQ(decoded(text), db);

    // JSON has no NaN, and nlohmann's own dump would write null in its place. Throwing keeps a
    // broken score from being saved as if it were a missing one.
    db.faces[0].score = std::nan("");
    EXPECT_THROW(FaceFile::encode(db), platform::JsonEncodeError);
}

// A file from elsewhere with every kind of key, value and damaged element.
const char* const kEveryKind =
    R"({"version": 2, "zz": 1, "Aa": [2], "faces": [{"id": "f", "filePath": "p", "embedding": [0.25, -1.0],
    "legacyDescriptor": [1, 2.5], "a": null, "lz": {"x": "\u00e9/\n"}, "zz": true,
    "suggestion": {"personId": "p", "similarity": 0.75, "level": "high"}, "box": {"x": 0.1, "y": 0.2,
    "width": 0.3, "height": 0.4}, "score": 1e-7}, {"id": "only id"}, 7],
    "people": [{"id": "p", "name": "Zoë", "note": 1, "thumb": "data:x"}, {"name": "no id"}],
    "files": {"k1": {"filePath": "x"}, "k2": {"filePath": "/x", "mtimeMs": 1.7e12, "size": 2,
    "indexingVersion": 1, "modelVersion": "m", "faces": 0, "engine": "e"}, "k0": []},
    "rejections": [["f", "p", "x"], ["f"]], "rejectedMerges": [[1, 2]], "model": {"b/c": [1.5]}})";

// The bytes this program writes for kEveryKind.
const char* const kEveryKindWritten =
    R"({"Aa":[2],"faces":[{"a":null,"assignment":null,"box":{"height":0.4,"width":0.3,"x":0.1,)"
    R"("y":0.2},"boxSpace":"normalized","detectedAt":"","emb":"AAEAOAAgAYA=","fileKey":"","filePath":"p",)"
    R"("grouped":false,"id":"f","legacyDescriptor":[1.0,2.5],"lowQuality":false,"lz":{"x":"é\/\n"},)"
    R"("personId":null,"score":1e-07,"source":"human","suggestion":{"level":"high","personId":"p",)"
    R"("similarity":0.75},"thumb":null,"zz":true},{"id":"only id"},7],"files":{"k0":[],"k1":{"filePath":"x"},)"
    R"("k2":{"engine":"e","faces":0,"filePath":"\/x","indexingVersion":1,"modelVersion":"m",)"
    R"("mtimeMs":1700000000000.0,"size":2.0}},"migratedFrom":null,"model":{"b\/c":[1.5]},"nextPersonNumber":1,)"
    R"("people":[{"createdAt":"","id":"p","name":"Zoë","named":false,"note":1,"origin":"legacy",)"
    R"("thumb":"data:x","updatedAt":""},{"name":"no id"}],"rejectedMerges":[[1,2]],"rejections":[["f",)"
    R"("p","x"],["f"]],"version":2,"zz":1})";

TEST(FaceFileTest, AFileWrittenBeforeIsWrittenTheSameWay) {
    // Compared as bytes, because number forms matter too. A field held as floating point gains a
    // decimal part, so size 2 becomes 2.0 and 1.7e12 becomes 1700000000000.0, while the whole
    // number in "faces" stays 0. 1e-7 is written as 1e-07.
    EXPECT_EQ(FaceFile::encode(decoded(kEveryKind)), kEveryKindWritten);
    // The output is a fixed point: reading it and writing it again changes nothing, so repeated
    // saves do not let embeddings or numbers drift.
    EXPECT_EQ(FaceFile::encode(decoded(kEveryKindWritten)), kEveryKindWritten);
}

// A file this program wrote reads and writes back byte for byte. A file from
// elsewhere comes back in the same form: keys sorted, no spaces, defaults
// written out, the array "embedding" as the text "emb".
TEST(FaceFileTest, ReencodingALoadedFileGivesTheSameBytes) {
    std::vector<std::string> texts = {R"({"version": 2, "faces": [{"id": "f", "filePath": "/p/a.jpg"}]})", kEveryKind};
    // The seed file is found through ORVEL_SOURCE_DIR, which has to be set in the environment for
    // this test to run.
    const auto seed = std::string(std::getenv("ORVEL_SOURCE_DIR")) + "/fuzz/seeds/facesFile/database.json";
    const auto file = platform::readWholeFile(seed);
    // Stops the test at once, naming the path, since the later checks would say nothing about a
    // seed that was never read.
    ASSERT_FALSE(file.missing() || file.unreadable()) << seed;
    texts.push_back(file.bytes);

    // Extras named like defined keys never replace them, even keys left out.
    FaceDatabase built;
    FaceRecord face;
    face.id = "f";
    face.filePath = "p";
    // "emb" and "engine" clash with keys that are left out for this face, and "id" with one that
    // is written. The others test the sorting: "0" comes before every defined key, "~" after them,
    // and "boxA" between "box" and "boxSpace".
    face.extras = {{"emb", 1}, {"engine", 2}, {"id", 3}, {"0", 4}, {"~", 5}, {"boxA", 6}};
    built.faces.push_back(face);
    // The same at the root: "faces" clashes with a defined key, and "a" must sort ahead of the
    // defined ones.
    built.extras = {{"faces", 1}, {"a", 2}};
    texts.push_back(FaceFile::encode(built));

    for (const std::string& text : texts) {
        const FaceDatabase db = decoded(text);
        const std::string written = FaceFile::encode(db);
        // encode() has to agree byte for byte with the general route through toJson() and
        // encodeVersioned(). A field added to one of the two and not to the other fails here.
        EXPECT_EQ(written, platform::encodeVersioned(FaceFile::toJson(db), {.pretty = false, .escapeSlashes = true}));
        EXPECT_EQ(FaceFile::encode(decoded(written)), written);
        // Compares values where the line before compares text: the written bytes parse back to the
        // very JSON that toJson() builds.
        EXPECT_EQ(platform::decodeVersioned(written), FaceFile::toJson(db));
    }
    // The loop saw this database after a trip through text. Here the clashing extras are still in
    // memory, so both routes have to resolve them alike.
    EXPECT_EQ(FaceFile::encode(built), platform::encodeVersioned(FaceFile::toJson(built), {false, true}));
}

TEST(EmbeddingCodecTest, KnownVectorsAndRefusals) {
    // Even an empty vector takes four bytes, and each value adds two, so two values make eight.
    // That is why the 5-byte and 3-byte texts below are refused: one has half a value, the other
    // is shorter than the fixed part.
    EXPECT_EQ(EmbeddingCodec::encode({}), "AACAPw==");
    EXPECT_EQ(EmbeddingCodec::decode("AACAPw=="), std::vector<double>{});
    EXPECT_EQ(EmbeddingCodec::encode({1.0, -0.5}), "AAEAOP9/AMA=");
    auto values = EmbeddingCodec::decode("AAEAOP9/AMA=");
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 2u);
    // A round trip is close but not exact: 1.0 comes back slightly smaller.
    EXPECT_LT((*values)[0], 1.0);
    EXPECT_NEAR((*values)[0], 1.0, 1e-6);
    // With steps of 1/32767, −0.5 is −16383.5 steps. It is rounded to −16384, which reads back as
    // −0.500015.
    EXPECT_NEAR((*values)[1], -0.500015, 1e-6);

    // 5 bytes, 3 bytes, a line break inside, not Base64.
    for (const char* text : {"AAAAAAA=", "AAAA", "AAEA\nOP9/AMA=", "AAEAOP9/AMA", "@@@@"})
        EXPECT_FALSE(EmbeddingCodec::decode(text)) << text;

    // Values beyond the range clamp to ±32767, a NaN to the top.
    auto clamped = EmbeddingCodec::decode(EmbeddingCodec::encode({2.0, -2.0, std::nan("")}));
    ASSERT_TRUE(clamped);
    // The largest magnitude is 2.0, so ±2.0 sit at the two ends of the range. The NaN must not
    // spoil the scale shared by the other values; it reads back as the top value, 2.0.
    EXPECT_NEAR((*clamped)[0], 2.0, 1e-4);
    EXPECT_NEAR((*clamped)[1], -2.0, 1e-4);
    EXPECT_NEAR((*clamped)[2], 2.0, 1e-4);
}

TEST(FaceIdTest, IdsAreUniqueAndShaped) {
    std::set<std::string> ids;
    // The ids are made in a tight loop, so many fall within the same moment and time alone could
    // not keep them apart.
    for (int i = 0; i < 1000; ++i) ids.insert(newFaceId("face"));
    EXPECT_EQ(ids.size(), 1000u);
    const std::string id = newFaceId("person");
    EXPECT_TRUE(id.starts_with("person-"));
    // The search starts at 7, the length of "person-". Finding nothing means the rest consists of
    // digits and small letters, without a second hyphen.
    EXPECT_EQ(id.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz", 7), std::string::npos);
    const std::string now = isoNow();
    // The form is YYYY-MM-DDTHH:MM:SS.mmmZ: 19 characters up to the seconds, so the dot is at
    // index 19, then three digits and the Z make 24.
    EXPECT_EQ(now.size(), 24u);
    EXPECT_EQ(now.back(), 'Z');
    EXPECT_EQ(now[19], '.');
}

} // namespace
} // namespace orvel::faces
