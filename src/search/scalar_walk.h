#pragma once
// Walks UTF-8 text one Unicode scalar at a time, handing each with its bytes;
// an ill-formed sequence comes as -1.
#include <unicode/utf8.h>

#include <cstdint>
#include <string_view>

namespace orvel::search {

template <class Visit>
void forEachScalar(std::string_view text, Visit&& visit) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t length = int32_t(text.size());
    for (int32_t at = 0; at < length;) {
        const int32_t begin = at;
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        visit(int32_t(c), text.substr(size_t(begin), size_t(at - begin)));
    }
}

} // namespace orvel::search
