#pragma once
// Versioned store files. A versioned object, {"version": N, members…}, is the
// form of a store whose record's members sit beside its version (the vault's
// manifest, the faces file, the rules); the envelope, {"version": N, "<key>":
// value}, is its one-member case, with the reading, capping, setting aside and
// atomic writing every enveloped store shares (VersionedArrayFile builds on it).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/json_text.h"
#include "platform/store_io.h"

namespace orvel::platform {

struct VersionedObject {
    int64_t version = 0;
    nlohmann::json members = nlohmann::json::object(); // every member but "version"
    bool operator==(const VersionedObject&) const = default;
};

// The object's text as writeJson lays out a value: keys in byte order,
// "version" among them. Throws JsonEncodeError as writeJson does, and for
// members that are not an object or hold a "version" of their own.
std::string encodeVersioned(const VersionedObject& object, JsonStyle style);

// The "version" member, for a writer that streams its object with
// JsonText::appendObject (a large record, or a format that fixes its order).
JsonText::Member versionMember(std::string& out, int64_t version);

// The object as one value, for a versioned object that stands inside a larger
// record. Throws JsonEncodeError as encodeVersioned does for its members.
nlohmann::json versionedValue(VersionedObject object);

// Why bytes hold no versioned object.
enum class VersionFault {
    notJson,   // not JSON, or nested deeper than a store reader accepts
    notObject, // JSON, but no object
    noVersion, // "version" missing or null
    notNumber, // "version" not a number
    notWhole,  // a number that is no whole int64 (a later format's, say)
};

// The object the bytes hold, or none, with the reason in *fault when asked.
std::optional<VersionedObject> decodeVersioned(std::string_view bytes, VersionFault* fault = nullptr);

// The version of an object already read, or none with the reason in *fault:
// for a reader that checks something else first (a format's name) or whose
// earliest files carry no version, and for an object inside a larger record.
std::optional<int64_t> versionOf(const nlohmann::json& object, VersionFault* fault = nullptr);

struct EnvelopeLayout {
    std::string key{}; // "result"
    int version = 1;
    JsonStyle style{};
    // The largest file read and written. A write that would pass it is refused,
    // so a store can always read back what it wrote; a larger file found on
    // disk is unreadable (left in place), never damaged.
    int64_t maxBytes = 64LL * 1024 * 1024;
    AsideNaming asideNaming = AsideNaming::millis;
};

class StoreEnvelope {
public:
    StoreEnvelope(std::string path, EnvelopeLayout layout);

    const std::string& path() const { return path_; }
    const EnvelopeLayout& layout() const { return layout_; }

    // The value under the key when the file holds this layout's version. None
    // for a missing file, and for a file whose "version" is another number: an
    // older or later Orvel's, left for the next write to replace. A damaged file
    // (not JSON, nested too deep, no object, no number as version, nothing under
    // the key) is set aside and reads as none. A file that exists but cannot be
    // read, or is over maxBytes (EFBIG), throws StoreReadError and stays as it is.
    std::optional<nlohmann::json> read() const;

    // The file's bytes; none when it does not exist. StoreReadError as read().
    std::optional<std::string> readBytes() const;

    // Sets the file aside, for a caller that cannot accept what it holds.
    // Throws StoreReadError when the file is there and cannot be moved.
    void setAside() const;

    // Writes {"version": N, "<key>": value} atomically. Throws StoreWriteError
    // (or JsonEncodeError); EFBIG, with the file left as it was, when the text
    // would be over maxBytes.
    void write(const nlohmann::json& value) const;
    // Writes text already laid out, under the same cap.
    void writeText(std::string_view text) const;

private:
    std::string path_;
    EnvelopeLayout layout_;
};

} // namespace orvel::platform
