#pragma once
// A store file holding one value in a versioned envelope,
// {"version": N, "<key>": value}, and the reading, capping, setting aside and
// atomic writing every enveloped store shares (VersionedArrayFile builds on it).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/store_io.h"

namespace orvel::platform {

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
