#pragma once
// Memory for a large structure that is built once on many threads and freed
// as a whole: a bump allocator over blocks of its own mappings, faulted in a
// quarter megabyte at a time ahead of use. Built for trees of a million small
// records, where malloc's per-thread heaps grow a page at a time and the
// first touch of each fresh page costs more than the record itself.
//
// Each thread fills a block of its own, so allocating takes no lock. Freeing
// returns nothing until the last user goes: every ArenaAllocator holding the
// arena keeps it alive, so a container moved out of the structure stays valid.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace orvel::platform {

class Arena {
public:
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;

    // A new arena with one holder, the caller, who gives it up with release().
    static Arena* create();
    void retain() noexcept { holders_.fetch_add(1, std::memory_order_relaxed); }
    void release() noexcept;

    // Throws std::bad_alloc when no memory can be mapped.
    void* allocate(size_t bytes, size_t alignment);
    // Bytes mapped so far.
    size_t mappedBytes() const;

private:
    Arena();
    ~Arena();
    void* map(size_t bytes);

    std::atomic<long> holders_{1};
    const uint64_t serial_; // tells a thread's block of this arena from one of an earlier arena at the same address
    mutable std::mutex mutex_;
    std::vector<std::pair<void*, size_t>> mappings_;
};

// A standard allocator over an Arena; the default one uses the ordinary heap.
// A copy of a container never shares the arena (it goes to the heap), a move
// takes the arena along.
template <class T>
class ArenaAllocator {
public:
    using value_type = T;
    using propagate_on_container_move_assignment = std::true_type;
    using propagate_on_container_swap = std::true_type;
    using is_always_equal = std::false_type;

    ArenaAllocator() noexcept = default;
    explicit ArenaAllocator(Arena* arena) noexcept : arena_(arena) {
        if (arena_) arena_->retain();
    }
    // An allocator over an arena of its own, freed when the last holder goes.
    static ArenaAllocator withNewArena() {
        Arena* arena = Arena::create();
        ArenaAllocator allocator(arena);
        arena->release();
        return allocator;
    }
    template <class U>
    ArenaAllocator(const ArenaAllocator<U>& other) noexcept : ArenaAllocator(other.arena()) {}
    ArenaAllocator(const ArenaAllocator& other) noexcept : ArenaAllocator(other.arena_) {}
    // A move hands the hold over instead of taking another: holding is an
    // atomic count that every thread building a structure would share.
    ArenaAllocator(ArenaAllocator&& other) noexcept : arena_(std::exchange(other.arena_, nullptr)) {}
    ArenaAllocator& operator=(const ArenaAllocator& other) noexcept {
        ArenaAllocator copy(other);
        std::swap(arena_, copy.arena_);
        return *this;
    }
    ArenaAllocator& operator=(ArenaAllocator&& other) noexcept {
        std::swap(arena_, other.arena_);
        return *this;
    }
    ~ArenaAllocator() {
        if (arena_) arena_->release();
    }

    T* allocate(size_t n) {
        if (!arena_) return std::allocator<T>().allocate(n);
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
        return static_cast<T*>(arena_->allocate(n * sizeof(T), alignof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (!arena_) std::allocator<T>().deallocate(p, n);
    }

    ArenaAllocator select_on_container_copy_construction() const { return ArenaAllocator(); }
    Arena* arena() const noexcept { return arena_; }

    template <class U>
    bool operator==(const ArenaAllocator<U>& other) const noexcept {
        return arena_ == other.arena();
    }

private:
    Arena* arena_ = nullptr;
};

} // namespace orvel::platform
