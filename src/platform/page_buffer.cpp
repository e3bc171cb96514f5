#include "platform/page_buffer.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace orvel::platform {

PageBuffer::PageBuffer(size_t size)
    : bytes_(static_cast<uint8_t*>(std::aligned_alloc(kPageBytes, (std::max<size_t>(size, 1) + kPageBytes - 1) / kPageBytes * kPageBytes))),
      size_(size) {
    if (!bytes_) throw std::bad_alloc();
}

void PageBuffer::Free::operator()(uint8_t* bytes) const {
    std::free(bytes);
}

// A destination 1 to 31 bytes past its source, counted within a page, is the
// slow case measured; 63 leaves a margin.
bool slowCopy(uint64_t destination, uint64_t source) {
    const uint64_t ahead = (destination - source) % kPageBytes;
    return ahead != 0 && ahead < 64;
}

size_t pagePlace(uint64_t readAt, uint64_t writeAt) {
    // At the reader's own place the read copies page to page; if the write
    // would then be slow, 64 bytes earlier both are fast.
    const uint64_t place = readAt % kPageBytes;
    if (!slowCopy(writeAt, place)) return size_t(place);
    return size_t((place + kPageBytes - 64) % kPageBytes);
}

} // namespace orvel::platform
