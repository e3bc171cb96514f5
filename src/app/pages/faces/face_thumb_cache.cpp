/*
 * Turns thumbnail texts into images and keeps the results in a mutex-guarded cache shared by the
 * process. A lookup derives a short key from the text, and on a miss decodes the text and stores
 * the outcome. Decoding runs outside the lock, so a slow picture does not hold up other threads.
 * QCache evicts the least recently used entries once the total cost would pass maxBytes.
 */
#include "app/pages/faces/face_thumb_cache.h"

#include <mutex>

#include <QBuffer>
#include <QByteArray>
#include <QCache>
#include <QImageReader>

#include "platform/byte_codec.h"

namespace orvel::app::faces::FaceThumbCache {

namespace {

constexpr size_t kKeyCharacters = 64;
// Stored crops are 96 pixels a side; a text claiming more than this is refused
// before a pixel is allocated.
constexpr int64_t kMaxPixels = 2048LL * 2048;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The one decoder of a thumbnail's payload: strict standard Base64.
std::optional<std::vector<uint8_t>> payloadBytes(std::string_view base64) {
    return platform::decodeBase64(base64);
}

struct Shared {
    std::mutex lock;
    QCache<QByteArray, QImage> images{maxBytes};
};

Shared& shared() {
    static Shared cache;
    return cache;
}

} // namespace

// Walks back from the end and counts a character at its lead byte, so the cut does not split a
// UTF-8 sequence. 100 ASCII characters give the last 64 followed by "100"; "abc" gives "abc3".
std::string key(std::string_view text) {
    size_t start = text.size();
    size_t taken = 0;
    while (start > 0 && taken < kKeyCharacters) {
        --start;
        if (!isContinuation(static_cast<unsigned char>(text[start]))) ++taken;
    }
    size_t length = 0;
    for (char c : text) length += isContinuation(static_cast<unsigned char>(c)) ? 0 : 1;
    return std::string(text.substr(start)) + std::to_string(length);
}

QImage decode(std::string_view text) {
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) return {};
    const auto bytes = payloadBytes(text.substr(comma + 1));
    if (!bytes || bytes->empty()) return {};
    // fromRawData does not copy, so bytes must outlive the buffer and the reader.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || int64_t(size.width()) * size.height() > kMaxPixels) return {};
    QImage image = reader.read();
    // The limit is checked again on the result, since the size the header claims need not match
    // what read returns.
    if (image.isNull() || int64_t(image.width()) * image.height() > kMaxPixels) return {};
    return image;
}

QImage image(const std::optional<std::string>& text) {
    if (!text || text->find(',') == std::string::npos) return {};
    const auto k = key(*text);
    const QByteArray cacheKey(k.data(), qsizetype(k.size()));
    auto& cache = shared();
    {
        std::lock_guard lock(cache.lock);
        // Copied while the lock is held: the cache owns the pointed-to image and may delete it
        // when another thread inserts.
        if (const QImage* found = cache.images.object(cacheKey)) return *found;
    }
    QImage decoded = decode(*text);
    if (decoded.isNull()) return {};
    std::lock_guard lock(cache.lock);
    // Another thread may have stored the same key meanwhile; either image will do.
    cache.images.insert(cacheKey, new QImage(decoded), std::max<qsizetype>(1, decoded.sizeInBytes()));
    return decoded;
}

qsizetype heldBytes() {
    auto& cache = shared();
    std::lock_guard lock(cache.lock);
    return cache.images.totalCost();
}

void clear() {
    auto& cache = shared();
    std::lock_guard lock(cache.lock);
    cache.images.clear();
}

} // namespace orvel::app::faces::FaceThumbCache
