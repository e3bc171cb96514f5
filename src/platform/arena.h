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
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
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
    void release() noexcept {
        if (holders_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }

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

// A vector over an ArenaAllocator in 24 bytes instead of std::vector's 32,
// for structures that hold one list per record: at most 2^32 - 1 elements,
// growing by doubling. Its allocator behaves as with std::vector: a copy goes
// to the heap, a move (construction or assignment) takes the arena along,
// copy assignment keeps the list's own. Elements must move without throwing.
template <class T>
class ArenaVector {
public:
    using value_type = T;
    using size_type = size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T&;
    using const_reference = const T&;
    using iterator = T*;
    using const_iterator = const T*;
    using allocator_type = ArenaAllocator<T>;

    ArenaVector() noexcept = default;
    explicit ArenaVector(const allocator_type& allocator) noexcept : allocator_(allocator) {}
    // The filling constructors delegate first, so an element that throws
    // while copied leaves a whole vector for the destructor to free.
    ArenaVector(size_t count, const T& value, const allocator_type& allocator = {}) : ArenaVector(allocator) {
        reserve(count);
        for (size_t i = 0; i < count; ++i) emplace_back(value);
    }
    ArenaVector(std::initializer_list<T> items, const allocator_type& allocator = {}) : ArenaVector(allocator) {
        reserve(items.size());
        for (const T& item : items) emplace_back(item);
    }
    ArenaVector(const ArenaVector& other) : ArenaVector(other.allocator_.select_on_container_copy_construction()) {
        reserve(other.size_);
        for (const T& item : other) emplace_back(item);
    }
    ArenaVector(ArenaVector&& other) noexcept
        : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)),
          capacity_(std::exchange(other.capacity_, 0)), allocator_(std::move(other.allocator_)) {}
    ArenaVector& operator=(const ArenaVector& other) {
        if (this != &other) {
            ArenaVector copy(allocator_);
            copy.reserve(other.size_);
            for (const T& item : other) copy.emplace_back(item);
            swap(copy);
        }
        return *this;
    }
    ArenaVector& operator=(ArenaVector&& other) noexcept {
        // Taken first: `other` may lie among the elements given up here.
        ArenaVector taken(std::move(other));
        swap(taken);
        return *this;
    }
    ~ArenaVector() { release(); }

    void swap(ArenaVector& other) noexcept {
        std::swap(data_, other.data_);
        std::swap(size_, other.size_);
        std::swap(capacity_, other.capacity_);
        std::swap(allocator_, other.allocator_);
    }

    allocator_type get_allocator() const noexcept { return allocator_; }
    Arena* arena() const noexcept { return allocator_.arena(); }

    size_t size() const noexcept { return size_; }
    size_t capacity() const noexcept { return capacity_; }
    bool empty() const noexcept { return size_ == 0; }
    T* data() noexcept { return data_; }
    const T* data() const noexcept { return data_; }
    iterator begin() noexcept { return data_; }
    iterator end() noexcept { return data_ + size_; }
    const_iterator begin() const noexcept { return data_; }
    const_iterator end() const noexcept { return data_ + size_; }
    T& operator[](size_t i) noexcept { return data_[i]; }
    const T& operator[](size_t i) const noexcept { return data_[i]; }
    T& front() noexcept { return data_[0]; }
    const T& front() const noexcept { return data_[0]; }
    T& back() noexcept { return data_[size_ - 1]; }
    const T& back() const noexcept { return data_[size_ - 1]; }

    void reserve(size_t count) {
        if (count > capacity_) moveTo(count);
    }
    template <class... Args>
    T& emplace_back(Args&&... args) {
        if (size_ < capacity_) {
            ::new (static_cast<void*>(data_ + size_)) T(std::forward<Args>(args)...);
        } else {
            // Made before the old elements move, as it may be made from one of them.
            const size_t grown = capacity_ == 0 ? 1 : size_t(capacity_) * 2;
            T* fresh = allocator_.allocate(checked(grown));
            try {
                ::new (static_cast<void*>(fresh + size_)) T(std::forward<Args>(args)...);
            } catch (...) {
                allocator_.deallocate(fresh, grown);
                throw;
            }
            adopt(fresh, grown);
        }
        ++size_;
        return back();
    }
    void push_back(const T& value) { emplace_back(value); }
    void push_back(T&& value) { emplace_back(std::move(value)); }
    template <class... Args>
    iterator emplace(const_iterator at, Args&&... args) {
        const size_t index = static_cast<size_t>(at - data_);
        T value(std::forward<Args>(args)...);
        if (index == size_) {
            emplace_back(std::move(value));
        } else {
            emplace_back(std::move(back()));
            std::move_backward(data_ + index, data_ + size_ - 2, data_ + size_ - 1);
            data_[index] = std::move(value);
        }
        return data_ + index;
    }
    iterator erase(const_iterator first, const_iterator last) {
        T* from = data_ + (first - data_);
        T* to = data_ + (last - data_);
        if (from != to) {
            T* kept = std::move(to, end(), from);
            std::destroy(kept, end());
            size_ = static_cast<uint32_t>(kept - data_);
        }
        return from;
    }
    void clear() noexcept {
        std::destroy(begin(), end());
        size_ = 0;
    }

    friend bool operator==(const ArenaVector& a, const ArenaVector& b) {
        return std::equal(a.begin(), a.end(), b.begin(), b.end());
    }

private:
    static size_t checked(size_t count) {
        if (count > UINT32_MAX) throw std::length_error("ArenaVector too long");
        return count;
    }
    void moveTo(size_t count) {
        T* fresh = allocator_.allocate(checked(count));
        adopt(fresh, count);
    }
    // Moves the elements into `fresh`, which holds `count`, and frees the old memory.
    void adopt(T* fresh, size_t count) noexcept {
        static_assert(std::is_nothrow_move_constructible_v<T>);
        std::uninitialized_move(begin(), end(), fresh);
        std::destroy(begin(), end());
        if (data_) allocator_.deallocate(data_, capacity_);
        data_ = fresh;
        capacity_ = static_cast<uint32_t>(count);
    }
    void release() noexcept {
        std::destroy(begin(), end());
        if (data_) allocator_.deallocate(data_, capacity_);
        data_ = nullptr;
        size_ = capacity_ = 0;
    }

    T* data_ = nullptr;
    uint32_t size_ = 0;
    uint32_t capacity_ = 0;
    ArenaAllocator<T> allocator_;
};

} // namespace orvel::platform
