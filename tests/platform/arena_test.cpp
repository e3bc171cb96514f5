#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/arena.h"

using orvel::platform::ArenaAllocator;
using orvel::platform::ArenaVector;

namespace {

using Numbers = std::vector<uint64_t, ArenaAllocator<uint64_t>>;
using Lists = std::vector<Numbers, ArenaAllocator<Numbers>>;

// The same for std::vector over the allocator and for the arena's own vector.
template <class NumberList, class ListOfLists>
void listsOutliveTheStructureTheyWereMovedOutOf() {
    NumberList moved;
    NumberList copied;
    {
        ListOfLists lists(ArenaAllocator<NumberList>::withNewArena());
        for (uint64_t i = 0; i < 100; ++i) {
            lists.emplace_back(lists.get_allocator());
            for (uint64_t j = 0; j < 50; ++j) lists.back().push_back(i * 1000 + j);
        }
        moved = std::move(lists[7]);
        copied = lists[8];
        EXPECT_EQ(moved.get_allocator(), lists.get_allocator());
        EXPECT_EQ(copied.get_allocator().arena(), nullptr);
    }
    // The arena is kept by the moved list alone now; reading it must not fault.
    ASSERT_EQ(moved.size(), 50u);
    EXPECT_EQ(moved[49], 7049u);
    moved.push_back(1); // grows within the same arena
    EXPECT_EQ(moved[0], 7000u);
    ASSERT_EQ(copied.size(), 50u);
    EXPECT_EQ(copied[0], 8000u);
    // A move hands the hold over; the list left behind still works, on the heap.
    NumberList taken(std::move(moved));
    moved.push_back(9);
    EXPECT_EQ(taken[0], 7000u);
    EXPECT_EQ(moved.back(), 9u);
}

} // namespace

TEST(Arena, ListsOutliveTheStructureTheyWereMovedOutOfAndCopiesLeaveIt) {
    listsOutliveTheStructureTheyWereMovedOutOf<Numbers, Lists>();
    listsOutliveTheStructureTheyWereMovedOutOf<ArenaVector<uint64_t>, ArenaVector<ArenaVector<uint64_t>>>();
}

TEST(Arena, ArenaVectorEditsInPlaceLikeAVector) {
    // Strings, so a moved-from or destroyed element would show.
    using Texts = ArenaVector<std::string>;
    const auto text = [](int i) { return std::string(40, static_cast<char>('a' + i)); };
    Texts texts(ArenaAllocator<std::string>::withNewArena());
    for (int i = 0; i < 4; ++i) texts.push_back(text(i));
    ASSERT_EQ(texts.capacity(), 4u);
    texts.push_back(texts[0]); // from an element while the list grows
    texts.emplace(texts.begin() + 1, text(9));
    texts.emplace(texts.end(), text(8));
    texts.erase(texts.begin() + 3, texts.begin() + 5);
    const std::vector<std::string> expected{text(0), text(9), text(1), text(0), text(8)};
    EXPECT_TRUE(std::equal(texts.begin(), texts.end(), expected.begin(), expected.end()));
    Texts copy = texts;
    EXPECT_EQ(copy, texts);
    EXPECT_EQ(copy.arena(), nullptr);
    copy = Texts(3, text(2));
    Texts assigned(texts.get_allocator());
    assigned = copy; // keeps its own arena
    EXPECT_EQ(assigned.arena(), texts.arena());
    EXPECT_EQ(assigned, Texts({text(2), text(2), text(2)}));
    texts = std::move(copy); // takes the heap along
    EXPECT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts.arena(), nullptr);
    texts.clear();
    EXPECT_TRUE(texts.empty());
}

TEST(Arena, ThreadsGetSeparateAlignedMemoryOfAnySize) {
    auto allocator = ArenaAllocator<uint64_t>::withNewArena();
    // Small lists from many threads at once, and some far larger than a block.
    std::vector<std::vector<Numbers>> perThread(4);
    {
        std::vector<std::jthread> threads;
        for (size_t t = 0; t < perThread.size(); ++t)
            threads.emplace_back([&, t] {
                for (uint64_t i = 0; i < 3000; ++i) {
                    Numbers numbers(allocator);
                    const size_t size = i % 1500 == 0 ? 600'000 : 1 + i % 17;
                    numbers.reserve(size);
                    for (size_t j = 0; j < size; ++j) numbers.push_back(t << 40 | i << 20 | (j & 0xfffff));
                    perThread[t].push_back(std::move(numbers));
                }
            });
    }
    for (size_t t = 0; t < perThread.size(); ++t)
        for (uint64_t i = 0; i < perThread[t].size(); ++i) {
            const Numbers& numbers = perThread[t][i];
            ASSERT_EQ(reinterpret_cast<uintptr_t>(numbers.data()) % alignof(uint64_t), 0u);
            for (size_t j = 0; j < numbers.size(); ++j)
                ASSERT_EQ(numbers[j], t << 40 | i << 20 | (j & 0xfffff)) << t << " " << i << " " << j;
        }
    EXPECT_GT(allocator.arena()->mappedBytes(), 8u * 600'000 * sizeof(uint64_t));
}
