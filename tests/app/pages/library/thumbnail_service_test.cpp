// The thumbnail cache keeps both of its bounds, the count and the bytes,
// dropping the least recently used first; loads run newest request first.
#include <gtest/gtest.h>

#include <mutex>

#include "app/pages/library/library_fixture.h"
#include "app/pages/library/thumbnail_service.h"

namespace orvel::test {
namespace {

using app::ThumbnailService;

QImage square(int side) {
    return QImage(side, side, QImage::Format_RGBA8888);
}

TEST(ThumbnailService, BothBoundsEvictTheLeastRecentlyUsed) {
    ThumbnailService service([](const std::string&, int) { return QImage(); });
    EXPECT_EQ(ThumbnailService::kCountLimit, 3000);
    // 3000 pictures at the largest bucket would be about 4 GB without the byte bound.
    EXPECT_LT(ThumbnailService::kByteLimit, ThumbnailService::kCountLimit * square(576).sizeInBytes());

    const int64_t one = square(100).sizeInBytes();
    struct Case {
        const char* name;
        int64_t count, bytes;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {"count", 2, 100 * one, {"/c", "/a"}},
        {"bytes", 100, 2 * one + 1, {"/c", "/a"}},
        {"both roomy", 100, 100 * one, {"/a", "/b", "/c"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ThumbnailService cache([](const std::string&, int) { return QImage(); });
        cache.setLimits(c.count, c.bytes);
        cache.store(ThumbnailService::key(128, "/a"), square(100));
        cache.store(ThumbnailService::key(128, "/b"), square(100));
        ASSERT_TRUE(cache.cached(128, "/a")); // used: "/b" is now the oldest
        cache.store(ThumbnailService::key(128, "/c"), square(100));
        std::vector<std::string> kept;
        for (const char* path : {"/a", "/b", "/c"})
            if (cache.cached(128, path)) kept.push_back(path);
        std::sort(kept.begin(), kept.end());
        auto expected = c.kept;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(kept, expected);
        EXPECT_LE(cache.cachedBytes(), c.bytes);
    }
}

TEST(ThumbnailService, NewestRequestsLoadFirstAndEmptyAnswersAreNotCached) {
    PolledHold first;
    first.held = true;
    std::mutex lock;
    std::vector<std::string> order;
    ThumbnailService service(
        [&](const std::string& path, int maxPixel) {
            EXPECT_EQ(maxPixel, 384);
            if (path == "/0") first.wait({});
            std::lock_guard guard(lock);
            order.push_back(path);
            return path == "/2" ? QImage() : square(8);
        },
        1);
    service.request(192, "/0");
    ASSERT_TRUE(settleUntil([&] { return first.reached.load(); })); // the one worker is busy
    for (const char* path : {"/1", "/2", "/3"}) service.request(192, path);
    service.request(192, "/1"); // asked again: to the front
    first.held = false;
    ASSERT_TRUE(settleUntil([&] { return service.cachedCount() == 3; }));
    EXPECT_EQ(order, (std::vector<std::string>{"/0", "/1", "/3", "/2"}));
    EXPECT_FALSE(service.cached(192, "/2"));
    EXPECT_EQ(ThumbnailService::key(192, "/u/x.jpg"), QStringLiteral("192|/u/x.jpg"));
}

} // namespace
} // namespace orvel::test
