/*
 * Percent-encodes a path byte by byte and puts the file scheme in front to form a URL.
 */
#include "platform/file_url.h"

namespace orvel::platform {

std::string percentEncodedPath(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(path.size());
    for (const char ch : path) {
        // A plain char may be signed, and a byte such as 0xC3 would then index hex below zero;
        // unsigned it gives "%C3".
        const auto c = static_cast<unsigned char>(ch);
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string fileURL(std::string_view path) {
    return "file://" + percentEncodedPath(path);
}

} // namespace orvel::platform
