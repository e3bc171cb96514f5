#include "platform/versioned_array_file.h"

#include <cerrno>

#include "platform/json_fields.h"

namespace orvel::platform {

VersionedArrayFile::VersionedArrayFile(std::string path, VersionedArrayLayout layout)
    : path_(std::move(path)), layout_(std::move(layout)) {}

std::vector<nlohmann::json> VersionedArrayFile::read() const {
    ReadResult read = readWholeFile(path_, layout_.maxBytes);
    if (read.missing()) return {};
    if (read.unreadable() && read.error != EFBIG) throw StoreReadError(read.error, path_);

    std::optional<nlohmann::json> root;
    if (read.ok()) root = parseStoreJson(read.bytes);
    read.bytes.clear();
    bool envelope = root && root->is_object();
    if (envelope) {
        auto elements = root->find(layout_.arrayKey);
        envelope = elements != root->end() && elements->is_array();
        if (envelope && layout_.versionRequired) {
            auto version = root->find("version");
            envelope = version != root->end() && wholeNumber<int64_t>(*version).has_value();
        }
        if (envelope) return std::move(elements->get_ref<nlohmann::json::array_t&>());
    }
    setAside();
    return {};
}

void VersionedArrayFile::setAside() const {
    int error = 0;
    if (moveAside(path_, layout_.asideNaming, std::chrono::system_clock::now(), &error)) return;
    // Gone in the meantime is as good as set aside; anything else would let the next write replace it.
    if (error != ENOENT) throw StoreReadError(error, path_);
}

void VersionedArrayFile::write(const std::vector<nlohmann::json>& elements, std::optional<size_t> cap) const {
    nlohmann::json array = nlohmann::json::array();
    const size_t skip = cap && elements.size() > *cap ? elements.size() - *cap : 0;
    for (size_t i = skip; i < elements.size(); ++i) array.push_back(elements[i]);
    nlohmann::json root{{"version", layout_.version}, {layout_.arrayKey, std::move(array)}};
    writeFileAtomically(path_, writeJson(root, layout_.style));
}

} // namespace orvel::platform
