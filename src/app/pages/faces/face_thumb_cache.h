#pragma once
// Face thumbnails as the faces database stores them ("data:image/jpeg;base64,…")
// turned into images, decoded once per key and kept in one process-wide cache
// of at most 64 MB. Safe from any thread.
#include <optional>
#include <string>
#include <string_view>

#include <QImage>

namespace orvel::app::faces::FaceThumbCache {

// The image of a thumbnail text; a null image when the text is absent, has no
// comma, is not strict standard Base64 after its first comma or does not
// decode as a picture. Failures are not cached.
QImage image(const std::optional<std::string>& text);

// The cache key: the last 64 characters of the text and its length in characters.
std::string key(std::string_view text);

// The decoding alone, without the cache (for the fuzz target and the tests).
QImage decode(std::string_view text);

// The cache's bound in bytes of decoded pixels, and what it holds now.
constexpr qsizetype maxBytes = 64LL * 1024 * 1024;
qsizetype heldBytes();
void clear();

} // namespace orvel::app::faces::FaceThumbCache
