#include "platform/arena.h"

#include <sys/mman.h>

#include <algorithm>

namespace orvel::platform {

namespace {

// Pages are faulted in this many bytes at a time ahead of use: one call
// instead of a fault per page, and at most this much touched but unused.
constexpr size_t kPopulateStep = size_t(64) << 10;
constexpr size_t kFirstBlock = size_t(64) << 10;
constexpr size_t kLargestBlock = size_t(16) << 20;

std::atomic<uint64_t> nextSerial{1};

// The block the calling thread fills, of the arena with `serial`.
struct ThreadBlock {
    uint64_t serial = 0;
    char* next = nullptr;
    char* end = nullptr;
    char* populated = nullptr; // faulted in up to here
    size_t size = 0;           // of the last block taken, so each thread's blocks grow
};

// Faults in the pages of the thread's block up to at least `upTo` in one call.
// Huge pages were tried first: their synchronous compaction on a busy machine
// cost more system time than the whole walk's listing.
void populate(ThreadBlock& b, const char* upTo) {
    if (upTo <= b.populated) return;
    const size_t want = std::max<size_t>(kPopulateStep, static_cast<size_t>(upTo - b.populated));
    const size_t length = std::min(want, static_cast<size_t>(b.end - b.populated));
    // Advice only: where the kernel lacks it, pages fault in as they are touched.
    ::madvise(b.populated, length, MADV_POPULATE_WRITE);
    b.populated += length;
}
thread_local ThreadBlock block;

} // namespace

Arena* Arena::create() {
    return new Arena();
}

Arena::Arena() : serial_(nextSerial.fetch_add(1, std::memory_order_relaxed)) {}

Arena::~Arena() {
    for (auto [start, bytes] : mappings_) ::munmap(start, bytes);
}

size_t Arena::mappedBytes() const {
    std::lock_guard lock(mutex_);
    size_t sum = 0;
    for (const auto& mapping : mappings_) sum += mapping.second;
    return sum;
}

void* Arena::map(size_t bytes) {
    void* raw = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(raw);
    try {
        std::lock_guard lock(mutex_);
        mappings_.emplace_back(reinterpret_cast<void*>(start), bytes);
    } catch (...) {
        ::munmap(reinterpret_cast<void*>(start), bytes);
        throw;
    }
    return reinterpret_cast<void*>(start);
}

void* Arena::allocate(size_t bytes, size_t alignment) {
    bytes = std::max<size_t>(bytes, 1);
    if (block.serial == serial_) {
        const auto at = (reinterpret_cast<uintptr_t>(block.next) + alignment - 1) & ~(alignment - 1);
        if (at + bytes <= reinterpret_cast<uintptr_t>(block.end)) {
            block.next = reinterpret_cast<char*>(at + bytes);
            populate(block, block.next);
            return reinterpret_cast<void*>(at);
        }
    } else {
        block = ThreadBlock{serial_, nullptr, nullptr, nullptr, 0};
    }
    // Blocks double from a small first one, so a small structure stays small.
    const size_t size = std::min(block.size == 0 ? kFirstBlock : block.size * 2, kLargestBlock);
    // One that would not leave most of a block for others gets a mapping of its own.
    if (bytes + alignment > size / 4) return map((bytes + alignment + 4095) & ~size_t(4095));
    char* start = static_cast<char*>(map(size));
    block.next = start;
    block.end = start + size;
    block.populated = start;
    block.size = size;
    const auto at = (reinterpret_cast<uintptr_t>(block.next) + alignment - 1) & ~(alignment - 1);
    block.next = reinterpret_cast<char*>(at + bytes);
    populate(block, block.next);
    return reinterpret_cast<void*>(at);
}

} // namespace orvel::platform
