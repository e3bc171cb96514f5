#include "platform/page_buffer.h"

#include <gtest/gtest.h>

namespace orvel::platform {
namespace {

TEST(PageBuffer, StartsOnAPageWhateverItsSize) {
    for (const size_t size : {size_t(1), size_t(4095), size_t(4097), size_t(128 * 1024 + 16)}) {
        const PageBuffer buffer(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.data()) % kPageBytes, 0u) << size;
        EXPECT_EQ(buffer.size(), size);
        buffer.data()[size - 1] = 1; // all of it is there
    }
}

// The place keeps the reader's offset in its page unless the write from
// there would land 1 to 63 bytes ahead of its source; then neither copy does.
TEST(PageBuffer, PlaceKeepsBothCopiesOffTheSlowDistances) {
    const struct {
        uint64_t readAt, writeAt;
        size_t place;
    } cases[] = {
        {0, 0, 0},
        {0, 64, 0},
        {0, 4095, 0},
        {8192 + 100, 4096 * 7 + 100, 100},
        {0, 9 + 16, 4032},   // a frame's first slice: the write would be 25 bytes ahead
        {0, 1, 4032},
        {0, 63, 4032},
        {25, 0, 25},         // the read keeps its own place; the write is behind it
        {4090, 4096 + 10, 4026},
    };
    const auto ahead = [](uint64_t destination, uint64_t source) { return (destination - source) % kPageBytes; };
    for (const auto& c : cases) {
        const size_t place = pagePlace(c.readAt, c.writeAt);
        EXPECT_EQ(place, c.place) << c.readAt << " " << c.writeAt;
        const uint64_t read = ahead(place, c.readAt), write = ahead(c.writeAt, place);
        EXPECT_TRUE(read == 0 || read >= 64) << c.readAt << " " << c.writeAt;
        EXPECT_TRUE(write == 0 || write >= 64) << c.readAt << " " << c.writeAt;
    }
}

} // namespace
} // namespace orvel::platform
