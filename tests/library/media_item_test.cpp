/*
 * Checks how a media item gets its id, survives JSON, compares and hashes, and how items are
 * counted per year and month. The item helper builds an image through MediaItem::make with fixed
 * flags, so a test varies just the year, month, size or path it cares about. JSON checks run
 * toJson into fromJson, where nullopt means the object was refused. The grouping test hands such
 * items to byYearMonth and compares the whole result.
 */
#include "library/media_item.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace orvel::library {
namespace {

MediaItem item(int year, int month, int64_t bytes, std::string path = "/card/DCIM/a.jpg") {
    return MediaItem::make(std::move(path), "DCIM/a.jpg", MediaKind::image, bytes, TimePoint{}, year, month, false,
                           false);
}

TEST(MediaItem, IdIsTheStartOfTheSha1OfThePathBytes) {
    // Sixteen hex digits are the first 8 of the digest's 20 bytes.
    EXPECT_EQ(MediaItem::makeID("/card/DCIM/a.jpg").size(), 16u);
    EXPECT_EQ(MediaItem::makeID(""), "da39a3ee5e6b4b0d"); // SHA-1 of no bytes
    EXPECT_EQ(MediaItem::makeID("abc"), "a9993e364706816a");
    // No folding of case or Unicode composition: each spelling is its own file.
    EXPECT_NE(MediaItem::makeID("/a/Photo.jpg"), MediaItem::makeID("/a/photo.jpg"));
    // The first name holds the accented letter as one code point (c3 a9), the second as e plus a
    // combining accent (cc 81).
    EXPECT_NE(MediaItem::makeID("/a/caf\xc3\xa9.jpg"), MediaItem::makeID("/a/cafe\xcc\x81.jpg"));

    const MediaItem made = item(2021, 5, 10);
    EXPECT_EQ(made.id, MediaItem::makeID("/card/DCIM/a.jpg"));
    EXPECT_EQ(made.fileName, "a.jpg");
}

TEST(MediaItem, JsonRoundTripAndRequiredKeys) {
    MediaItem photo = item(2019, 7, 1234);
    // The value is above 2^53, so passing it through a double would change its last digits and
    // break the equality below.
    photo.takenAt = TimePoint(std::chrono::nanoseconds(1563127402123456789));
    photo.isPrivate = true;
    // An absent hash leaves its key out, which is why contentHash is not among the required keys
    // below.
    EXPECT_FALSE(photo.toJson().contains("contentHash"));
    EXPECT_EQ(MediaItem::fromJson(photo.toJson()), photo);
    photo.contentHash = std::string(64, 'a');
    photo.alreadyBackedUp = true;
    const auto json = photo.toJson();
    EXPECT_EQ(json["kind"], "image");
    EXPECT_EQ(MediaItem::fromJson(json), photo);

    for (const char* key :
         {"id", "sourcePath", "kind", "sizeBytes", "takenAt", "year", "fileName", "alreadyBackedUp"}) {
        auto missing = json;
        missing.erase(key);
        EXPECT_EQ(MediaItem::fromJson(missing), std::nullopt) << key;
    }
    auto wrong = json;
    wrong["kind"] = "sound";
    EXPECT_EQ(MediaItem::fromJson(wrong), std::nullopt);
    wrong = json;
    // An optional key of the wrong type is refused, not read as absent.
    wrong["contentHash"] = 5;
    EXPECT_EQ(MediaItem::fromJson(wrong), std::nullopt);
}

TEST(MediaItem, EqualityAndHashCoverEveryField) {
    const MediaItem a = item(2021, 5, 10);
    MediaItem b = a;
    EXPECT_EQ(std::hash<MediaItem>{}(a), std::hash<MediaItem>{}(b));
    b.alreadyBackedUp = true;
    EXPECT_NE(a, b);
    b = a;
    b.contentHash = "";
    EXPECT_NE(a, b); // an empty hash is not an absent one
    std::unordered_set<MediaItem> set{a, b};
    EXPECT_EQ(set.size(), 2u);
}

TEST(MediaGrouping, YearsAndMonthsAscendingWithClampedMonths) {
    EXPECT_TRUE(MediaGrouping::byYearMonth({}).empty());
    std::vector<MediaItem> items = {item(2023, 7, 5), item(2021, 12, 1), item(2023, 3, 2),
                                    item(2023, 0, 4), item(2023, -3, 8), item(2023, 14, 16)};
    for (int i = 0; i < 10; ++i) items.push_back(item(2022, 6, 100));
    const auto years = MediaGrouping::byYearMonth(items);
    // Each month is {month, items, bytes}. In 2023, months 0 and -3 clamp to January (2 items, 4 +
    // 8 = 12 bytes) and 14 clamps to December.
    const std::vector<YearCount> expected = {
        {2021, {{12, 1, 1}}},
        {2022, {{6, 10, 1000}}},
        {2023, {{1, 2, 12}, {3, 1, 2}, {7, 1, 5}, {12, 1, 16}}},
    };
    EXPECT_EQ(years, expected);
    // 2 + 1 + 1 + 1 items, and below 12 + 2 + 5 + 16 bytes.
    EXPECT_EQ(years[2].count(), 5);
    EXPECT_EQ(years[2].bytes(), 35);
    // The order of the items does not matter.
    std::reverse(items.begin(), items.end());
    EXPECT_EQ(MediaGrouping::byYearMonth(items), expected);
}

} // namespace
} // namespace orvel::library
