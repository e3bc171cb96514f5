#pragma once
// The file-kind vocabulary: every kind, the extensions that decide it, the
// labels and shelf titles shown for it, and the month folder names.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/enum_text.h"

namespace orvel::core {

enum class CatalogKind {
    photo,
    video,
    screenshot,
    document,
    audio,
    book,
    font,
    model3d,
    archive,
    installer,
    project,
    other,
};

std::span<const platform::EnumName<CatalogKind>> enumNames(CatalogKind);

namespace Catalog {

// Kinds in declaration order with their extensions (lower-case, leading dot).
const std::vector<std::pair<CatalogKind, std::vector<std::string>>>& extensions();
const std::array<std::string, 12>& monthNames();

// Lower-cased text from the last "." to the end, dot included; "" without a dot.
std::string extensionOf(std::string_view name);
CatalogKind kind(std::string_view name);
std::string label(CatalogKind kind, bool isDirectory);
std::string title(CatalogKind kind);
std::string videoShelf(std::string_view name, int64_t sizeBytes);

} // namespace Catalog

} // namespace orvel::core
