/*
 * Judges a name by the text after its last dot alone, lower-cased and looked up in a fixed set.
 */
#include "core/partial_names.h"

#include "platform/text.h"

namespace orvel::core {

const std::set<std::string, std::less<>>& partialExtensions() {
    static const std::set<std::string, std::less<>> extensions = {"crdownload", "download", "part",      "partial",
                                                                  "tmp",        "temp",     "opdownload"};
    return extensions;
}

bool isPartialName(std::string_view name) {
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return false;
    // "Film.mp4.PART" gives "part", a hit; "part" without a dot is none.
    return partialExtensions().count(platform::Text::lowercased(name.substr(dot + 1))) != 0;
}

} // namespace orvel::core
