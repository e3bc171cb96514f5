#include "platform/store_envelope.h"

#include <cerrno>

#include "platform/json_fields.h"

namespace orvel::platform {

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
    auto root = parseStoreJson(*bytes);
    const nlohmann::json* version = root && root->is_object() ? presentField(*root, "version") : nullptr;
    if (version && version->is_number()) {
        if (wholeNumber<int64_t>(*version) != std::optional<int64_t>(layout_.version)) return std::nullopt;
        if (presentField(*root, layout_.key.c_str())) return std::move((*root)[layout_.key]);
    }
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
    writeText(writeJson(nlohmann::json{{"version", layout_.version}, {layout_.key, value}}, layout_.style));
}

void StoreEnvelope::writeText(std::string_view text) const {
    // Past the cap the next read would refuse it: what was stored before stays.
    if (static_cast<int64_t>(text.size()) > layout_.maxBytes) throw StoreWriteError(EFBIG, path_);
    writeFileAtomically(path_, text);
}

} // namespace orvel::platform
