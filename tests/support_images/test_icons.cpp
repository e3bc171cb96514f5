/*
 * Writes icon containers and packs colour planes as byte strings. An element is its type, a
 * big-endian length and its data, and the file wraps all elements in the same way.
 */
#include "support_images/test_icons.h"

#include <cstdint>

namespace orvel::test::images {

namespace {
void putBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(char((value >> shift) & 0xFF));
}
} // namespace

std::string icns(const std::vector<std::pair<std::string, std::string>>& elements) {
    std::string body;
    for (const auto& [type, data] : elements) {
        body += type;
        // The length counts the 8 bytes of type and length as well, so 10 bytes of data give 18.
        putBigEndian(body, uint32_t(data.size() + 8));
        body += data;
    }
    std::string file = "icns";
    putBigEndian(file, uint32_t(body.size() + 8));
    return file + body;
}

std::string packedPlane(const std::string& plane) {
    std::string out;
    size_t at = 0;
    while (at < plane.size()) {
        size_t run = 1;
        while (at + run < plane.size() && plane[at + run] == plane[at] && run < 130) ++run;
        if (run >= 3) {
            // Runs of 3 to 130 bytes become control bytes 128 to 255.
            out.push_back(char(run + 125));
            out.push_back(plane[at]);
        } else {
            size_t literal = 0;
            // A literal stops where three equal bytes begin. "abbb" becomes 0, 'a', 128, 'b'.
            // Since no run of three starts at `at`, the literal holds at least one byte.
            while (at + literal < plane.size() && literal < 128 &&
                   !(at + literal + 2 < plane.size() && plane[at + literal] == plane[at + literal + 1] &&
                     plane[at + literal] == plane[at + literal + 2]))
                ++literal;
            out.push_back(char(literal - 1));
            out += plane.substr(at, literal);
            run = literal;
        }
        at += run;
    }
    return out;
}

} // namespace orvel::test::images
