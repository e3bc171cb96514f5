#pragma once
// Buffers for streaming files through the page cache. The kernel copies
// between the cache and a buffer several times slower when the destination
// lies a few bytes past the source within its page, as a buffer from malloc
// (16 bytes into a page) does against a file read from a page boundary. A
// buffer that starts on a page, with the bytes placed where pagePlace() says,
// keeps every such copy on the fast path.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace orvel::platform {

inline constexpr size_t kPageBytes = 4096;

// An owned buffer of `size` bytes starting on a page boundary; not zeroed.
class PageBuffer {
public:
    explicit PageBuffer(size_t size);
    uint8_t* data() const { return bytes_.get(); }
    size_t size() const { return size_; }

private:
    struct Free {
        void operator()(uint8_t* bytes) const;
    };
    std::unique_ptr<uint8_t, Free> bytes_;
    size_t size_;
};

// Whether the kernel's copy to a place at `destination` from one at `source`
// (addresses or file offsets; only their places in a page count) takes the
// slow path.
bool slowCopy(uint64_t destination, uint64_t source);

// Where in a page (0 to kPageBytes - 1) to put bytes read from offset
// `readAt` of one file before they are written at offset `writeAt` of
// another, so that neither copy is a slow one.
size_t pagePlace(uint64_t readAt, uint64_t writeAt);

} // namespace orvel::platform
