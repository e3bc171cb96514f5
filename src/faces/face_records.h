#pragma once
// The faces database in memory: people, detected faces with their vectors,
// the images already looked at and the user's rejections. The file is read
// forgivingly and keys this program does not know travel through a read and
// a later write unchanged, so other writers of the file lose nothing.
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/enum_text.h"
#include "platform/error.h"
#include "platform/store_envelope.h"

namespace orvel::faces {

inline constexpr std::string_view kFacesModuleVersion = "0.1";

// Any JSON value; numbers compare by value, so a NaN never equals anything.
using JSONValue = nlohmann::json;
// Keys of a record that this format does not define, written back as read.
using Extras = std::map<std::string, JSONValue>;

// Which detector made a face. "apple-vision" is what every face this program
// detects carries: other readers of the file expect that value.
namespace FaceSourceName {
inline constexpr std::string_view human = "human";
inline constexpr std::string_view legacy = "legacy-faceapi";
inline constexpr std::string_view appleVision = "apple-vision";
} // namespace FaceSourceName

enum class SuggestionLevel { high, medium };
std::span<const platform::EnumName<SuggestionLevel>> enumNames(SuggestionLevel);

// x and y of the top-left corner, width and height.
struct FaceBox {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const FaceBox&) const = default;
};

struct FaceSuggestionRecord {
    std::string personId;
    double similarity = 0;
    SuggestionLevel level = SuggestionLevel::medium;
    bool operator==(const FaceSuggestionRecord&) const = default;
};

// A face id and a person id (rejections), or two person ids (rejected merges).
struct IdPair {
    std::string a;
    std::string b;
    bool operator==(const IdPair&) const = default;
};

struct FacePersonRecord {
    std::string id;
    std::string name;
    bool named = false;
    std::string origin;
    std::optional<std::string> thumb;
    std::string createdAt;
    std::string updatedAt;
    Extras extras;
    bool operator==(const FacePersonRecord&) const = default;
};

struct FaceRecord {
    std::string id;
    std::string filePath;
    std::string fileKey;
    std::string source{FaceSourceName::human};
    std::string boxSpace = "normalized";
    FaceBox box;
    double score = 0;
    std::optional<std::vector<double>> legacyDescriptor;
    std::optional<std::string> thumb;
    std::string detectedAt;
    std::optional<std::string> personId;
    std::optional<std::string> assignment;
    std::optional<FaceSuggestionRecord> suggestion;
    bool lowQuality = false;
    bool grouped = false;
    std::optional<std::string> engine;
    Extras extras;

    const std::optional<std::vector<double>>& embedding() const { return embedding_; }
    // Any new vector drops the text it was read from, so the next write encodes it afresh.
    void setEmbedding(std::optional<std::vector<double>> values) {
        embedding_ = std::move(values);
        rawEmb_.reset();
    }
    // The "emb" text exactly as read; none once the vector came from elsewhere.
    const std::optional<std::string>& rawEmb() const { return rawEmb_; }
    // Keeps the text and its decoded vector (none when it does not decode).
    void setRawEmb(std::string text);

    // The last path component of filePath.
    std::string fileName() const;

    bool operator==(const FaceRecord&) const = default;

private:
    std::optional<std::vector<double>> embedding_;
    std::optional<std::string> rawEmb_;
};

struct FileIndexEntry {
    std::string filePath;
    double mtimeMs = 0;
    double size = 0;
    int64_t indexingVersion = 0;
    std::string modelVersion;
    int64_t faces = 0;
    std::optional<std::string> engine;
    bool operator==(const FileIndexEntry&) const = default;
};

struct FaceDatabase {
    int64_t version = 2;
    JSONValue model;        // null unless read or made by empty()
    JSONValue migratedFrom; // carried only
    int64_t nextPersonNumber = 1;
    std::vector<FacePersonRecord> people;
    std::vector<FaceRecord> faces;
    std::map<std::string, FileIndexEntry> files; // by FaceStore::fileKey of the path
    std::vector<IdPair> rejections;              // (face id, person id); order matters
    std::vector<IdPair> rejectedMerges;          // two person ids, either order
    Extras extras;

    // Elements of the file that broke their record's rules: kept out of the
    // lists above and written back after the good ones, so nothing is lost.
    struct Unread {
        std::vector<JSONValue> people;
        std::vector<JSONValue> faces;
        std::map<std::string, JSONValue> files; // a good entry of the same key wins
        std::vector<JSONValue> rejections;
        std::vector<JSONValue> rejectedMerges;
        bool operator==(const Unread&) const = default;
    } unread;

    // What a missing file reads as: the defaults with the model descriptor
    // other writers of the file put there.
    static FaceDatabase empty();

    bool operator==(const FaceDatabase&) const = default;
};

// The file's text does not hold a faces database: not JSON, not an object, or
// a required root key missing or of the wrong type.
class FaceFileError : public orvel::Error {
public:
    using orvel::Error::Error;
};

namespace FaceFile {
// Reads the file's bytes forgivingly (defaults for missing or unusable keys).
// Throws FaceFileError; the version is not checked here.
FaceDatabase decode(std::string_view bytes);
FaceDatabase fromJson(const platform::VersionedObject& object);
platform::VersionedObject toJson(const FaceDatabase& db);
// Compact, "/" escaped. Throws platform::JsonEncodeError for a number that is not finite.
std::string encode(const FaceDatabase& db);
} // namespace FaceFile

// The "emb" text: a little-endian float32 scale, then one little-endian int16
// per value, all in standard padded Base64.
namespace EmbeddingCodec {
std::string encode(const std::vector<double>& values);
// None for text that is not strict Base64 or bytes that are not 4 + 2n long.
std::optional<std::vector<double>> decode(std::string_view text);
} // namespace EmbeddingCodec

// prefix "-" then, in lower-case base 36 without separators: the milliseconds
// since 1970, a process-wide counter (modulo 16777215) and a random u32.
std::string newFaceId(std::string_view prefix);
// UTC with milliseconds: 2024-05-01T09:30:00.123Z.
std::string isoNow();

} // namespace orvel::faces
