#pragma once
// A store file holding one array in a versioned envelope,
// {"version": N, "<key>": [ … ]}, as the journals keep their entries; or, for
// a format that has no envelope, the bare array.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/store_envelope.h"
#include "platform/store_io.h"

namespace orvel::platform {

struct VersionedArrayLayout {
    // "entries", "records"; empty for a bare array (no version, read whole:
    // text that does not parse is damaged).
    std::string arrayKey{};
    int version = 1;             // written; read back only when required
    bool versionRequired = true; // false: an envelope without a whole "version" is accepted
    JsonStyle style{};
    // The largest file read and written. A write that would pass it is refused,
    // so a store can always read back what it wrote; a larger file found on
    // disk is unreadable (left in place), never damaged.
    int64_t maxBytes = 64LL * 1024 * 1024;
    AsideNaming asideNaming = AsideNaming::millis;
    // A file of a newer version than this was written by a later Orvel: set
    // aside rather than rewritten in the older form.
    std::optional<int64_t> maxVersion = std::nullopt;
};

class VersionedArrayFile {
public:
    VersionedArrayFile(std::string path, VersionedArrayLayout layout);

    const std::string& path() const { return envelope_.path(); }
    const VersionedArrayLayout& layout() const { return layout_; }

    // The array's elements. A missing file is empty. A file that exists but
    // cannot be read, or is over maxBytes (EFBIG), throws StoreReadError with
    // its errno and stays as it is. A damaged file (not JSON, nested too deep,
    // no envelope) is set aside and reads as empty; when it cannot be set aside,
    // StoreReadError.
    // Within a sound envelope an element that does not parse is skipped.
    std::vector<nlohmann::json> read() const;

    // Sets the file aside, for a caller that found an element it cannot accept.
    // Throws StoreReadError when the file is there and cannot be moved.
    void setAside() const;

    // Writes the envelope atomically, keeping the newest `cap` elements when a
    // cap is given. Throws StoreWriteError (or JsonEncodeError); EFBIG, with the
    // file left as it was, when the text would be over maxBytes.
    void write(const std::vector<nlohmann::json>& elements, std::optional<size_t> cap = std::nullopt) const;

    // One element's text as write() lays it out (JsonEncodeError as write()),
    // for a writer that keeps the elements it rewrites often already encoded.
    std::string encode(const nlohmann::json& element) const;
    // write() of elements given as encode() texts: the same bytes (compact
    // ones for a bare array).
    void writeEncoded(const std::vector<std::string>& encoded, std::optional<size_t> cap = std::nullopt) const;

private:
    VersionedArrayLayout layout_;
    StoreEnvelope envelope_;
};

// The elements one writer last wrote to a file (ids and encode() texts, oldest
// first) and the file's signature after that write. While the file still shows
// it no one else wrote there, so a writer that rewrites the file often changes
// these texts instead of reading and decoding the whole file each time. The
// texts take about the file's size in memory.
struct WrittenElements {
    std::vector<std::string> ids;
    std::vector<std::string> texts;

    // Whether `file` is still as the last write() left it.
    bool current(const VersionedArrayFile& file) const;
    void clear();
    // The element with the id, if there is one.
    std::optional<size_t> find(const std::string& id) const;
    // Appends an element, newest last.
    void add(std::string id, std::string text);
    // The element with the id gets the text; one without is appended.
    void put(const std::string& id, std::string text);
    // Writes the texts, keeping the newest `cap`. Until the write has landed
    // the texts may be ahead of the file, so a failed write (it throws as
    // writeEncoded) leaves them not current.
    void write(const VersionedArrayFile& file, size_t cap);

private:
    std::optional<StoreSignature> written_;
};

} // namespace orvel::platform
