/*
 * Turns versioned records into JSON text or values and back, and keeps one such record per file
 * under a layout's key. Reading runs from bytes through parsing to the version check, and the
 * fault found on the way decides whether StoreEnvelope leaves the file alone or moves it aside.
 * Writing wraps the value, encodes it completely, checks the size and only then touches the disk,
 * so a failed encoding or an oversized text leaves the stored file untouched.
 */
#include "platform/store_envelope.h"

#include <cerrno>

#include "platform/json_fields.h"

namespace orvel::platform {

namespace {

// Runs before encoding or merging, because a member named "version" would otherwise appear twice
// in the text or be overwritten in the value.
void checkMembers(const VersionedObject& object) {
    if (!object.members.is_object())
        throw JsonEncodeError("The value could not be encoded: a versioned record is not an object.");
    if (object.members.contains("version"))
        throw JsonEncodeError("The value could not be encoded: two members have one name.");
}

} // namespace

std::string encodeVersioned(const VersionedObject& object, JsonStyle style) {
    checkMembers(object);
    std::vector<JsonText::Member> members;
    members.reserve(object.members.size() + 1);
    std::string out;
    // Each member is a closure holding references to out, style and the value, so these must live
    // until appendObject has run.
    for (auto it = object.members.begin(); it != object.members.end(); ++it)
        members.push_back(
            {it.key(), [&out, &style, &value = it.value()] { JsonText::appendValue(out, value, style, 1); }});
    members.push_back(versionMember(out, object.version));
    JsonText::appendObject(out, std::move(members), style, 0);
    return out;
}

nlohmann::json versionedValue(VersionedObject object) {
    checkMembers(object);
    object.members["version"] = object.version;
    return std::move(object.members);
}

// The closure keeps a reference to out and a copy of version: the caller's string must outlive the
// returned member.
JsonText::Member versionMember(std::string& out, int64_t version) {
    return {"version", [&out, version] { JsonText::appendInteger(out, version); }};
}

std::optional<VersionedObject> decodeVersioned(std::string_view bytes, VersionFault* fault) {
    auto refuse = [&](VersionFault why) -> std::optional<VersionedObject> {
        if (fault) *fault = why;
        return std::nullopt;
    };
    auto root = parseStoreJson(bytes);
    if (!root) return refuse(VersionFault::notJson);
    if (!root->is_object()) return refuse(VersionFault::notObject);
    // versionOf has already stored its reason in *fault, so nothing more is recorded here.
    const auto version = versionOf(*root, fault);
    if (!version) return std::nullopt;
    // Dropping the version keeps the result fit for encodeVersioned, which refuses members that
    // hold one.
    root->erase("version");
    return VersionedObject{*version, std::move(*root)};
}

std::optional<int64_t> versionOf(const nlohmann::json& object, VersionFault* fault) {
    auto refuse = [&](VersionFault why) -> std::optional<int64_t> {
        if (fault) *fault = why;
        return std::nullopt;
    };
    if (!object.is_object()) return refuse(VersionFault::notObject);
    const nlohmann::json* version = presentField(object, "version");
    if (!version) return refuse(VersionFault::noVersion);
    if (!version->is_number()) return refuse(VersionFault::notNumber);
    const auto number = wholeNumber<int64_t>(*version);
    if (!number) return refuse(VersionFault::notWhole);
    return number;
}

StoreEnvelope::StoreEnvelope(std::string path, EnvelopeLayout layout)
    : path_(std::move(path)), layout_(std::move(layout)) {}

std::optional<std::string> StoreEnvelope::readBytes() const {
    ReadResult read = readWholeFile(path_, layout_.maxBytes);
    if (read.missing()) return std::nullopt;
    if (read.unreadable()) throw StoreReadError(read.error, path_);
    return std::move(read.bytes);
}

std::optional<nlohmann::json> StoreEnvelope::read() const {
    auto bytes = readBytes();
    if (!bytes) return std::nullopt;
    // With layout version 1, a file of version 2 or 1.5 reads as none and stays, while version
    // "1", a string, is set aside as damaged.
    VersionFault fault{};
    auto object = decodeVersioned(*bytes, &fault);
    // A version that is some other number is an older or later Orvel's.
    if (object ? object->version != layout_.version : fault == VersionFault::notWhole) return std::nullopt;
    if (object && presentField(object->members, layout_.key.c_str())) return std::move(object->members[layout_.key]);
    setAside();
    return std::nullopt;
}

void StoreEnvelope::setAside() const {
    int error = 0;
    if (moveAside(path_, layout_.asideNaming, std::chrono::system_clock::now(), &error)) return;
    // Gone in the meantime is as good as set aside; anything else would let the next write replace it.
    if (error != ENOENT) throw StoreReadError(error, path_);
}

void StoreEnvelope::write(const nlohmann::json& value) const {
    VersionedObject object{layout_.version};
    object.members[layout_.key] = value;
    writeText(encodeVersioned(object, layout_.style));
}

void StoreEnvelope::writeText(std::string_view text) const {
    // Past the cap the next read would refuse it: what was stored before stays.
    if (static_cast<int64_t>(text.size()) > layout_.maxBytes) throw StoreWriteError(EFBIG, path_);
    writeFileAtomically(path_, text);
}

} // namespace orvel::platform
