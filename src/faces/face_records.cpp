/*
 * Converts the faces database between its JSON file and records, carrying along what it cannot
 * interpret. decode() checks the outer shape and fromJson() fills the records; refused elements go
 * to db.unread and unknown keys to extras. Writing puts both back by two routes that must agree:
 * toJson() builds a JSON value, encode() streams text through FileWriter. A new record key
 * therefore belongs in its reader, its set of known keys and both writers. Face vectors pass
 * through EmbeddingCodec as base64 text, and newFaceId() makes ids from the time, a shared counter
 * and a random number.
 */
#include "faces/face_records.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <random>

#include "platform/byte_codec.h"
#include "platform/iso_time.h"
#include "platform/json_fields.h"
#include "platform/json_text.h"
#include "platform/paths.h"
#include "platform/store_envelope.h"
#include "platform/store_io.h"

namespace orvel::faces {

using nlohmann::json;

namespace {

// Compact, "/" escaped.
constexpr platform::JsonStyle kStyle{.pretty = false, .escapeSlashes = true};

constexpr platform::EnumName<SuggestionLevel> kLevelNames[] = {
    {SuggestionLevel::high, "high"},
    {SuggestionLevel::medium, "medium"},
};

// A key that fromJson() reads but that is missing from this set would end up in its field and in
// the extras as well.
const std::set<std::string>& rootKeys() {
    static const std::set<std::string> keys = {"model", "migratedFrom", "nextPersonNumber", "people",
                                               "faces", "files",        "rejections",       "rejectedMerges"};
    return keys;
}
const std::set<std::string>& personKeys() {
    static const std::set<std::string> keys = {"id", "name", "named", "origin", "thumb", "createdAt", "updatedAt"};
    return keys;
}
// Both "emb" and "embedding" are listed, so the array form counts as known and does not live on as
// an extra beside the text form.
const std::set<std::string>& faceKeys() {
    static const std::set<std::string> keys = {"id",         "filePath",   "fileKey",  "source",     "boxSpace",
                                               "box",        "score",      "emb",      "embedding",  "legacyDescriptor",
                                               "thumb",      "detectedAt", "personId", "assignment", "suggestion",
                                               "lowQuality", "grouped",    "engine"};
    return keys;
}

// A known key is left out whatever its value, so a value that its reader turned down is not kept
// here.
Extras extrasOf(const json& object, const std::set<std::string>& known) {
    Extras extras;
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.contains(it.key())) extras.emplace(it.key(), it.value());
    return extras;
}

// Defined keys are set after the extras, so one of the same name wins.
json objectWith(const Extras& extras) {
    json out = json::object();
    for (const auto& [key, value] : extras) out[key] = value;
    return out;
}

std::optional<std::vector<double>> numbersOf(const json& object, const char* key) {
    std::vector<double> out;
    if (!platform::requireNumbers(object, key, out)) return std::nullopt;
    return out;
}

// All four numbers or no box at all. faceOf() then falls back to a default FaceBox and still keeps
// the face.
std::optional<FaceBox> boxOf(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto x = platform::optionalNumber(value, "x"), y = platform::optionalNumber(value, "y");
    auto width = platform::optionalNumber(value, "width"), height = platform::optionalNumber(value, "height");
    if (!x || !y || !width || !height) return std::nullopt;
    return FaceBox{*x, *y, *width, *height};
}

json boxJson(const FaceBox& box) {
    return json{{"x", box.x}, {"y", box.y}, {"width", box.width}, {"height", box.height}};
}

std::optional<FaceSuggestionRecord> suggestionOf(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto personId = platform::optionalText(value, "personId");
    auto similarity = platform::optionalNumber(value, "similarity");
    auto level = platform::optionalText(value, "level");
    if (!personId || !similarity || !level) return std::nullopt;
    // A level outside kLevelNames drops the whole suggestion, not the face that carries it.
    auto parsed = platform::fromRaw<SuggestionLevel>(*level);
    if (!parsed) return std::nullopt;
    return FaceSuggestionRecord{*personId, *similarity, *parsed};
}

json suggestionJson(const FaceSuggestionRecord& suggestion) {
    return json{{"personId", suggestion.personId},
                {"similarity", suggestion.similarity},
                {"level", platform::rawValue(suggestion.level)}};
}

// Exactly two texts; any other shape is kept apart as unread.
std::optional<IdPair> pairOf(const json& value) {
    std::vector<std::string> ids;
    if (!platform::requireTexts(value, ids) || ids.size() != 2) return std::nullopt;
    return IdPair{std::move(ids[0]), std::move(ids[1])};
}

// Only the id is required; without it readList() keeps the raw element instead. Everything else
// has a fallback, so {"id": "p1"} becomes an unnamed "Person" of origin "legacy".
std::optional<FacePersonRecord> personOf(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto id = platform::optionalText(value, "id");
    if (!id) return std::nullopt;
    FacePersonRecord person;
    person.id = *id;
    person.name = platform::optionalText(value, "name").value_or("Person");
    person.named = platform::optionalBool(value, "named").value_or(false);
    person.origin = platform::optionalText(value, "origin").value_or("legacy");
    person.thumb = platform::optionalText(value, "thumb");
    person.createdAt = platform::optionalText(value, "createdAt").value_or("");
    person.updatedAt = platform::optionalText(value, "updatedAt").value_or("");
    person.extras = extrasOf(value, personKeys());
    return person;
}

json personJson(const FacePersonRecord& person) {
    json out = objectWith(person.extras);
    out["id"] = person.id;
    out["name"] = person.name;
    out["named"] = person.named;
    out["origin"] = person.origin;
    // A missing thumbnail is written as an explicit null, just as FileWriter::person() does
    // through optionalText().
    out["thumb"] = platform::textOrNull(person.thumb);
    out["createdAt"] = person.createdAt;
    out["updatedAt"] = person.updatedAt;
    return out;
}

std::optional<FaceRecord> faceOf(const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto id = platform::optionalText(value, "id");
    auto filePath = platform::optionalText(value, "filePath");
    // These two are the only fields a face cannot do without; the ones below fall back to a
    // default or stay unset.
    if (!id || !filePath) return std::nullopt;
    FaceRecord face;
    face.id = *id;
    face.filePath = *filePath;
    face.fileKey = platform::optionalText(value, "fileKey").value_or("");
    face.source = platform::optionalText(value, "source").value_or(std::string(FaceSourceName::human));
    face.boxSpace = platform::optionalText(value, "boxSpace").value_or("normalized");
    if (auto box = value.find("box"); box != value.end()) face.box = boxOf(*box).value_or(FaceBox{});
    face.score = platform::optionalNumber(value, "score").value_or(0);
    // The text form wins, and the array is looked at only when there is no such text. setRawEmb()
    // keeps the text even if it cannot be decoded, so the next save can write it back.
    if (auto emb = platform::optionalText(value, "emb"))
        face.setRawEmb(*emb);
    else
        face.setEmbedding(numbersOf(value, "embedding"));
    face.legacyDescriptor = numbersOf(value, "legacyDescriptor");
    face.thumb = platform::optionalText(value, "thumb");
    face.detectedAt = platform::optionalText(value, "detectedAt").value_or("");
    face.personId = platform::optionalText(value, "personId");
    face.assignment = platform::optionalText(value, "assignment");
    if (auto suggestion = value.find("suggestion"); suggestion != value.end())
        face.suggestion = suggestionOf(*suggestion);
    face.lowQuality = platform::optionalBool(value, "lowQuality").value_or(false);
    face.grouped = platform::optionalBool(value, "grouped").value_or(false);
    face.engine = platform::optionalText(value, "engine");
    face.extras = extrasOf(value, faceKeys());
    return face;
}

json faceJson(const FaceRecord& face) {
    // Extras go in first, so the erase calls below also remove an extra that bears a defined key's
    // name. FileWriter::face() leaves such extras out too, and without the erasing the two outputs
    // would differ.
    json out = objectWith(face.extras);
    out["id"] = face.id;
    out["filePath"] = face.filePath;
    out["fileKey"] = face.fileKey;
    out["source"] = face.source;
    out["boxSpace"] = face.boxSpace;
    out["box"] = boxJson(face.box);
    out["score"] = face.score;
    // Stored text goes out again as it came in, which spares a loaded vector another round of
    // quantising. Only a vector without such text is encoded, and an empty one gets no key.
    if (face.rawEmb())
        out["emb"] = *face.rawEmb();
    else if (face.embedding() && !face.embedding()->empty())
        out["emb"] = EmbeddingCodec::encode(*face.embedding());
    else
        out.erase("emb");
    // The array form is read, never written: the text form replaces it.
    out.erase("embedding");
    if (face.legacyDescriptor)
        out["legacyDescriptor"] = *face.legacyDescriptor;
    else
        out.erase("legacyDescriptor");
    out["thumb"] = platform::textOrNull(face.thumb);
    out["detectedAt"] = face.detectedAt;
    out["personId"] = platform::textOrNull(face.personId);
    out["assignment"] = platform::textOrNull(face.assignment);
    // An absent suggestion becomes null, whereas an absent engine or legacy descriptor loses its
    // key. FileWriter::face() must keep the same distinction.
    out["suggestion"] = face.suggestion ? suggestionJson(*face.suggestion) : json(nullptr);
    out["lowQuality"] = face.lowQuality;
    out["grouped"] = face.grouped;
    if (face.engine)
        out["engine"] = *face.engine;
    else
        out.erase("engine");
    return out;
}

// Unlike people and faces, an index entry gets no fallback values: one missing required field
// refuses it, and the raw value is kept in db.unread.files.
std::optional<FileIndexEntry> fileEntryOf(const json& value) {
    if (!value.is_object()) return std::nullopt;
    FileIndexEntry entry;
    auto filePath = platform::optionalText(value, "filePath");
    auto mtime = platform::optionalNumber(value, "mtimeMs");
    auto size = platform::optionalNumber(value, "size");
    auto modelVersion = platform::optionalText(value, "modelVersion");
    auto indexingVersion = platform::optionalWhole<int64_t>(value, "indexingVersion");
    auto faces = platform::optionalWhole<int64_t>(value, "faces");
    if (!filePath || !mtime || !size || !modelVersion || !indexingVersion || !faces) return std::nullopt;
    entry.filePath = *filePath;
    entry.mtimeMs = *mtime;
    entry.size = *size;
    entry.indexingVersion = *indexingVersion;
    entry.modelVersion = *modelVersion;
    entry.faces = *faces;
    // The engine is the one field that may be unset in an accepted entry, but a value refused here
    // turns down the whole entry.
    if (!platform::requireOptionalText(value, "engine", entry.engine)) return std::nullopt;
    return entry;
}

json fileEntryJson(const FileIndexEntry& entry) {
    json out{{"filePath", entry.filePath},
             {"mtimeMs", entry.mtimeMs},
             {"size", entry.size},
             {"indexingVersion", entry.indexingVersion},
             {"modelVersion", entry.modelVersion},
             {"faces", entry.faces}};
    if (entry.engine) out["engine"] = *entry.engine;
    return out;
}

// Splits the list under key into records and raw leftovers. Each group keeps its own order, but
// not how the two were mixed. A missing key or a value that is no array adds nothing to either.
template <class Record, class Read>
void readList(const json& root, const char* key, std::vector<Record>& good, std::vector<JSONValue>& bad, Read read) {
    auto found = root.find(key);
    if (found == root.end() || !found->is_array()) return;
    good.reserve(found->size());
    for (const json& element : *found) {
        if (auto record = read(element))
            good.push_back(std::move(*record));
        else
            bad.push_back(element);
    }
}

// Unread elements follow the good ones, so a list read as good, bad, good is written as good,
// good, bad. FileWriter::list() has to use the same order.
template <class Record, class Write>
json writeList(const std::vector<Record>& good, const std::vector<JSONValue>& bad, Write write) {
    json out = json::array();
    for (const Record& record : good) out.push_back(write(record));
    for (const JSONValue& element : bad) out.push_back(element);
    return out;
}

json pairJson(const IdPair& pair) {
    return json::array({pair.a, pair.b});
}

// Remainders come out lowest digit first and are therefore put in at the front: 71 gives "z" (35),
// then "1", hence "1z".
std::string base36(uint64_t value) {
    // The loop below would turn zero into an empty text.
    if (value == 0) return "0";
    std::string out;
    while (value > 0) {
        out.insert(out.begin(), "0123456789abcdefghijklmnopqrstuvwxyz"[value % 36]);
        value /= 36;
    }
    return out;
}

// The file's text written straight from the records: the same bytes as
// writeJson(toJson(db)) with slashes escaped (keys sorted, extras among them),
// without building that value first.
struct FileWriter {
    // A reference to the caller's string, so each method appends where the last one stopped and
    // the order of calls is the order of the text.
    std::string& out;

    void text(std::string_view value) { platform::JsonText::appendString(out, value, true); }
    void number(double value) { platform::JsonText::appendNumber(out, value); }
    void integer(int64_t value) { platform::JsonText::appendInteger(out, value); }
    void boolean(bool value) { platform::JsonText::appendBool(out, value); }
    void optionalText(const std::optional<std::string>& value) {
        if (value)
            text(*value);
        else
            platform::JsonText::appendNull(out);
    }
    void any(const JSONValue& value, int depth) { platform::JsonText::appendValue(out, value, kStyle, depth); }

    // An object of defined keys and extras, laid out by the kit in key
    // order, at `depth` (where the object stands). An extra named like a
    // defined key is left out, even where the defined key is.
    using Field = platform::JsonText::Member; // an empty write leaves the key out
    // The write functions capture the caller's locals by reference, so they may run only before
    // this call returns.
    void object(std::initializer_list<Field> fields, const Extras& extras, int depth) {
        std::vector<platform::JsonText::Member> members;
        members.reserve(fields.size() + extras.size());
        for (const Field& field : fields)
            if (field.write) members.push_back({field.key, field.write});
        for (const auto& extra : extras) {
            const std::string& key = extra.first;
            // Refers to the element inside extras, not to a loop copy, so the stored lambda can
            // still use it after the loop has moved on.
            const JSONValue& value = extra.second;
            if (std::none_of(fields.begin(), fields.end(), [&](const Field& field) { return field.key == key; }))
                members.push_back({key, [&, depth] { any(value, depth + 1); }});
        }
        platform::JsonText::appendObject(out, std::move(members), kStyle, depth);
    }

    // The keys are spelled out in sorted order, as the JSON value built by boxJson() would list
    // them. Reordering these lines changes the bytes of the file.
    void box(const FaceBox& value) {
        out += "{\"height\":";
        number(value.height);
        out += ",\"width\":";
        number(value.width);
        out += ",\"x\":";
        number(value.x);
        out += ",\"y\":";
        number(value.y);
        out += '}';
    }

    // The same hand-sorted layout as box(): level, personId, similarity. It must keep matching
    // suggestionJson().
    void suggestion(const FaceSuggestionRecord& value) {
        out += "{\"level\":";
        text(platform::rawValue(value.level));
        out += ",\"personId\":";
        text(value.personId);
        out += ",\"similarity\":";
        number(value.similarity);
        out += '}';
    }

    // The depth is 2 because the root object stands at 0 and the array of people at 1.
    void person(const FacePersonRecord& p) {
        object({{"createdAt", [&] { text(p.createdAt); }},
                {"id", [&] { text(p.id); }},
                {"name", [&] { text(p.name); }},
                {"named", [&] { boolean(p.named); }},
                {"origin", [&] { text(p.origin); }},
                {"thumb", [&] { optionalText(p.thumb); }},
                {"updatedAt", [&] { text(p.updatedAt); }}},
               p.extras, 2);
    }

    void face(const FaceRecord& f) {
        // A function left empty tells object() to write no key while its name still blocks an
        // extra. This does the work of the erase calls in faceJson(), and the choice between
        // stored text and fresh encoding is the same as there.
        std::function<void()> emb;
        if (f.rawEmb())
            emb = [&] { text(*f.rawEmb()); };
        else if (f.embedding() && !f.embedding()->empty())
            emb = [&] { text(EmbeddingCodec::encode(*f.embedding())); };
        std::function<void()> legacy;
        // An empty descriptor is still written, as "[]"; only an unset one loses its key. An empty
        // embedding, by contrast, gets no key.
        if (f.legacyDescriptor)
            legacy = [&] {
                out += '[';
                for (size_t i = 0; i < f.legacyDescriptor->size(); ++i) {
                    if (i > 0) out += ',';
                    number((*f.legacyDescriptor)[i]);
                }
                out += ']';
            };
        std::function<void()> engine;
        if (f.engine) engine = [&] { text(*f.engine); };
        // The array form "embedding" is read, never written: the text form replaces it.
        object({{"assignment", [&] { optionalText(f.assignment); }},
                {"box", [&] { box(f.box); }},
                {"boxSpace", [&] { text(f.boxSpace); }},
                {"detectedAt", [&] { text(f.detectedAt); }},
                {"emb", emb},
                {"embedding", {}},
                {"engine", engine},
                {"fileKey", [&] { text(f.fileKey); }},
                {"filePath", [&] { text(f.filePath); }},
                {"grouped", [&] { boolean(f.grouped); }},
                {"id", [&] { text(f.id); }},
                {"legacyDescriptor", legacy},
                {"lowQuality", [&] { boolean(f.lowQuality); }},
                {"personId", [&] { optionalText(f.personId); }},
                {"score", [&] { number(f.score); }},
                {"source", [&] { text(f.source); }},
                {"suggestion",
                 [&] {
                     if (f.suggestion)
                         suggestion(*f.suggestion);
                     else
                         platform::JsonText::appendNull(out);
                 }},
                {"thumb", [&] { optionalText(f.thumb); }}},
               f.extras, 2);
    }

    void fileEntry(const FileIndexEntry& e) {
        out += '{';
        // "engine" sorts before "faces", so it comes first and brings its own comma. The text
        // after it is then valid with or without it.
        if (e.engine) {
            out += "\"engine\":";
            text(*e.engine);
            out += ',';
        }
        out += "\"faces\":";
        integer(e.faces);
        out += ",\"filePath\":";
        text(e.filePath);
        out += ",\"indexingVersion\":";
        integer(e.indexingVersion);
        out += ",\"modelVersion\":";
        text(e.modelVersion);
        out += ",\"mtimeMs\":";
        number(e.mtimeMs);
        out += ",\"size\":";
        number(e.size);
        out += '}';
    }

    void pair(const IdPair& value) {
        out += '[';
        text(value.a);
        out += ',';
        text(value.b);
        out += ']';
    }

    template <class Record, class Write>
    void list(const std::vector<Record>& good, const std::vector<JSONValue>& bad, Write write) {
        out += '[';
        // The flag spans both loops, so a comma also parts the last good record from the first
        // unread one, and none appears when a group is empty.
        bool first = true;
        for (const Record& record : good) {
            if (!first) out += ',';
            first = false;
            write(record);
        }
        for (const JSONValue& element : bad) {
            if (!first) out += ',';
            first = false;
            any(element, 2);
        }
        out += ']';
    }

    // Good entries win over unread ones of the same key; both maps are sorted.
    void files(const FaceDatabase& db) {
        out += '{';
        bool first = true;
        auto good = db.files.begin();
        auto bad = db.unread.files.begin();
        // Merges two sorted maps so that the keys come out sorted. With good keys a and c and
        // unread keys b and c, it writes good a, unread b and good c.
        while (good != db.files.end() || bad != db.unread.files.end()) {
            // On equal keys "<=" picks the good entry, which the skip below relies on to drop its
            // unread twin.
            const bool takeGood = bad == db.unread.files.end() || (good != db.files.end() && good->first <= bad->first);
            if (!first) out += ',';
            first = false;
            if (takeGood) {
                // Without this step the unread entry would be written next and the key would
                // appear twice in the object.
                if (bad != db.unread.files.end() && bad->first == good->first) ++bad;
                text(good->first);
                out += ':';
                fileEntry(good->second);
                ++good;
            } else {
                text(bad->first);
                out += ':';
                any(bad->second, 2);
                ++bad;
            }
        }
        out += '}';
    }

    // Covers the same root keys as toJson(), plus the version, which toJson() hands back beside
    // the members. A root key added to one has to be added to the other.
    void database(const FaceDatabase& db) {
        object({{"faces", [&] { list(db.faces, db.unread.faces, [&](const FaceRecord& f) { face(f); }); }},
                {"files", [&] { files(db); }},
                {"migratedFrom", [&] { any(db.migratedFrom, 1); }},
                {"model", [&] { any(db.model, 1); }},
                {"nextPersonNumber", [&] { integer(db.nextPersonNumber); }},
                {"people", [&] { list(db.people, db.unread.people, [&](const FacePersonRecord& p) { person(p); }); }},
                {"rejectedMerges",
                 [&] { list(db.rejectedMerges, db.unread.rejectedMerges, [&](const IdPair& p) { pair(p); }); }},
                {"rejections", [&] { list(db.rejections, db.unread.rejections, [&](const IdPair& p) { pair(p); }); }},
                platform::versionMember(out, db.version)},
               db.extras, 0);
    }
};

} // namespace

std::span<const platform::EnumName<SuggestionLevel>> enumNames(SuggestionLevel) {
    return kLevelNames;
}

// Decoding comes before the move, which leaves text with no dependable content. If decoding fails
// the embedding is none, while the text is still kept for writing.
void FaceRecord::setRawEmb(std::string text) {
    embedding_ = EmbeddingCodec::decode(text);
    rawEmb_ = std::move(text);
}

std::string FaceRecord::fileName() const {
    return platform::lastComponent(filePath);
}

// Sets only the model description; the other fields keep their defaults. fromJson() starts from a
// plain FaceDatabase instead, and takes the model from the file if it has one.
FaceDatabase FaceDatabase::empty() {
    FaceDatabase db;
    // The model's own "version" names the networks; the file's format version is db.version.
    db.model = json{{"name", "yunet+sface (onnxruntime-web)"},
                    {"version", "yunet-2023mar+sface-2021dec"},
                    {"indexingVersion", 2},
                    {"embeddingLength", 128}};
    return db;
}

namespace FaceFile {

// The outer shape and the version decide whether a file is refused with FaceFileError. A bad
// element in one of its lists is no reason for that: fromJson() sets it aside as unread.
FaceDatabase decode(std::string_view bytes) {
    platform::VersionFault fault{};
    auto object = platform::decodeVersioned(bytes, &fault);
    if (object) return fromJson(*object);
    switch (fault) {
    case platform::VersionFault::notJson: throw FaceFileError("The file is not valid JSON.");
    case platform::VersionFault::notObject: throw FaceFileError("The file does not hold a JSON object.");
    case platform::VersionFault::noVersion:
    case platform::VersionFault::notNumber: throw FaceFileError("The key \"version\" is missing or not a number.");
    // Leaves the switch for the throw below it, which also ends the function for a fault value
    // that no case names.
    case platform::VersionFault::notWhole: break;
    }
    throw FaceFileError("The key \"version\" is not a whole number.");
}

FaceDatabase fromJson(const platform::VersionedObject& object) {
    const json& root = object.members;
    FaceDatabase db;
    db.version = object.version;
    if (auto model = root.find("model"); model != root.end()) db.model = *model;
    if (auto from = root.find("migratedFrom"); from != root.end()) db.migratedFrom = *from;
    // A number that is not whole counts as 1, and so does one below 1: −5 becomes 1, while 7 stays
    // 7. A missing key leaves the default.
    if (auto next = root.find("nextPersonNumber"); next != root.end())
        db.nextPersonNumber = std::max<int64_t>(1, platform::wholeNumber<int64_t>(*next).value_or(1));
    readList(root, "people", db.people, db.unread.people, personOf);
    readList(root, "faces", db.faces, db.unread.faces, faceOf);
    // A "files" value that is not an object leaves both maps empty.
    if (auto files = root.find("files"); files != root.end() && files->is_object()) {
        for (auto it = files->begin(); it != files->end(); ++it) {
            if (auto entry = fileEntryOf(it.value()))
                db.files.emplace(it.key(), std::move(*entry));
            else
                db.unread.files.emplace(it.key(), it.value());
        }
    }
    readList(root, "rejections", db.rejections, db.unread.rejections, pairOf);
    readList(root, "rejectedMerges", db.rejectedMerges, db.unread.rejectedMerges, pairOf);
    db.extras = extrasOf(root, rootKeys());
    return db;
}

// The version travels beside the members, not among them, mirroring what fromJson() takes in.
platform::VersionedObject toJson(const FaceDatabase& db) {
    json out = objectWith(db.extras);
    out["model"] = db.model;
    out["migratedFrom"] = db.migratedFrom;
    out["nextPersonNumber"] = db.nextPersonNumber;
    out["people"] = writeList(db.people, db.unread.people, personJson);
    out["faces"] = writeList(db.faces, db.unread.faces, faceJson);
    json files = json::object();
    // Unread entries go in first so that a good entry with the same key overwrites them. Swapping
    // the two loops would let the unread one win, against FileWriter::files().
    for (const auto& [key, value] : db.unread.files) files[key] = value;
    for (const auto& [key, entry] : db.files) files[key] = fileEntryJson(entry);
    out["files"] = std::move(files);
    out["rejections"] = writeList(db.rejections, db.unread.rejections, pairJson);
    out["rejectedMerges"] = writeList(db.rejectedMerges, db.unread.rejectedMerges, pairJson);
    return {db.version, std::move(out)};
}

std::string encode(const FaceDatabase& db) {
    std::string out;
    // About what the vectors and thumbnails take, so the text grows rarely.
    size_t estimate = 256;
    // The estimate affects speed alone: if it is too low the string grows on the way, and the text
    // is the same.
    for (const FaceRecord& face : db.faces)
        estimate += 640 + face.filePath.size() + (face.thumb ? face.thumb->size() : 0) +
                    (face.rawEmb() ? face.rawEmb()->size() : 0);
    out.reserve(estimate);
    // The writer is a temporary, but it holds a reference to out, so what it appends is in the
    // string returned below.
    FileWriter{out}.database(db);
    return out;
}

} // namespace FaceFile

namespace EmbeddingCodec {

// Packs a vector as four bytes of scale and two bytes per value, low byte first, then as base64.
// Each value is stored as a whole multiple of the scale, chosen so that the largest magnitude
// lands on 32767. For (1, −0.25) the scale is about 1/32767 and the stored numbers are 32767 and
// −8192; the second reads back as about −0.250008.
std::string encode(const std::vector<double>& values) {
    double largest = 0;
    for (double value : values)
        if (std::fabs(value) > largest) largest = std::fabs(value);
    // With no values or only zeros there is no largest magnitude, and a scale of 1 avoids dividing
    // by zero below.
    const float scale = largest > 0 ? static_cast<float>(largest / 32767.0) : 1.0f;
    std::string bytes(4 + 2 * values.size(), '\0');
    uint32_t scaleBits = 0;
    // Copying the bytes is the permitted way to see a float's bits; reading it through an integer
    // pointer would be undefined behaviour.
    std::memcpy(&scaleBits, &scale, 4);
    // Shifting fixes the order as low byte first whatever the machine's own order, so the text can
    // be read on another kind of machine.
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((scaleBits >> (8 * i)) & 0xff);
    for (size_t i = 0; i < values.size(); ++i) {
        double q = std::round(values[i] / static_cast<double>(scale));
        // The range must be held before the cast, because converting a double outside int16_t is
        // undefined. The negated test also catches NaN, which becomes 32767. The value −32768 is
        // never written.
        if (!(q < 32767)) q = 32767;
        if (q < -32767) q = -32767;
        const auto bits = static_cast<uint16_t>(static_cast<int16_t>(q));
        bytes[4 + 2 * i] = static_cast<char>(bits & 0xff);
        bytes[5 + 2 * i] = static_cast<char>(bits >> 8);
    }
    return platform::encodeBase64(bytes);
}

// Reverses encode() up to the rounding to whole steps; the result is none if the text is not
// base64 or has an impossible length.
std::optional<std::vector<double>> decode(std::string_view text) {
    auto bytes = platform::decodeBase64(text);
    // Four bytes hold the scale and the rest must form pairs: 8 bytes give two values, 4 bytes an
    // empty vector, and 7 bytes are refused.
    if (!bytes || bytes->size() < 4 || bytes->size() % 2 != 0) return std::nullopt;
    const uint8_t* b = bytes->data();
    // Assembled low byte first to match encode(), not copied straight from memory, which would
    // depend on the machine's byte order.
    const uint32_t scaleBits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    float scale = 0;
    std::memcpy(&scale, &scaleBits, 4);
    std::vector<double> values;
    values.reserve((bytes->size() - 4) / 2);
    for (size_t i = 4; i + 1 < bytes->size(); i += 2) {
        // The two bytes are joined unsigned, then reread as signed to restore the sign: bytes 00
        // and E0 make 57344, which becomes −8192.
        const auto q = static_cast<int16_t>(uint16_t(b[i]) | uint16_t(b[i + 1]) << 8);
        // Multiplied as doubles, just as encode() divides by the scale as a double, so no further
        // rounding to float comes in.
        values.push_back(static_cast<double>(q) * static_cast<double>(scale));
    }
    return values;
}

} // namespace EmbeddingCodec

std::string newFaceId(std::string_view prefix) {
    // These statics are shared by all callers. Neither the counter nor the generator may be used
    // by two threads at once, so both are touched only under the lock.
    static std::mutex mutex;
    static uint64_t counter = 0;
    static std::mt19937 random{std::random_device{}()};
    uint64_t count = 0;
    uint32_t noise = 0;
    {
        std::lock_guard lock(mutex);
        // Runs from 1 up to 16777214 and then wraps to 0, so the base-36 text of the counter stays
        // short.
        counter = (counter + 1) % 16777215;
        count = counter;
        noise = static_cast<uint32_t>(random());
    }
    // Read outside the lock, so ids made by several threads need not carry times in counter order.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    // A clock set before 1970 gives negative milliseconds, which the floor of 0 keeps from turning
    // into a huge unsigned number. The counter tells apart calls within one millisecond, and the
    // random part helps tell apart separate runs of the program.
    return std::string(prefix) + "-" + base36(static_cast<uint64_t>(std::max<int64_t>(0, millis))) + base36(count) +
           base36(noise);
}

std::string isoNow() {
    return platform::isoMillis(std::chrono::system_clock::now());
}

} // namespace orvel::faces
