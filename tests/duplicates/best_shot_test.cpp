/*
 * Checks how one file of a duplicate group is picked as the keeper, and how that choice is
 * explained. Comparing two candidates gives a sign and the criterion that settled it; choosing
 * from a group builds on the same criteria to rank the files, mark the best value of each
 * criterion and word a reason. Pixels come first, then file size, capture date, earlier
 * modification and shorter path, with path order left for full ties. The expected texts hold
 * formatted numbers, so the locale is pinned before they are compared.
 */
#include "duplicates/best_shot.h"

#include <gtest/gtest.h>

#include "support/locale_guard.h"

namespace orvel::duplicates {
namespace {

using namespace std::chrono_literals;
const TimePoint kNoon = TimePoint(std::chrono::seconds(1'700'000'000));

// Candidates share one modification time unless a test passes another, so time decides only where
// a row means it to.
ShotCandidate shot(std::string path, int64_t pixels, int64_t size, bool date, TimePoint modified = kNoon) {
    return {std::move(path), pixels, size, date, modified};
}

TEST(BestShot, TheFirstCriterionThatDiffersDecides) {
    struct Case {
        const char* what;
        ShotCandidate a, b;
        int order;
        std::optional<BestShotCriterion> criterion;
    };
    // Order 1 means a is better, -1 means b. In the first two rows the later criteria favour the
    // loser: 12 pixels beat 10 although that file is smaller and undated. "/ééé" is 4 characters
    // but 7 bytes in UTF-8, so it beats the 5 of "/abcd" only if characters are counted.
    const Case cases[] = {
        {"more pixels", shot("/a", 12, 1, false), shot("/b", 10, 9, true), 1, BestShotCriterion::pixelCount},
        {"larger file", shot("/a", 10, 1, true), shot("/b", 10, 9, false), -1, BestShotCriterion::fileSize},
        {"capture date", shot("/a", 10, 9, true), shot("/b", 10, 9, false), 1, BestShotCriterion::captureDate},
        {"earlier by a fraction", shot("/a", 10, 9, true, kNoon + 1ms), shot("/b", 10, 9, true), -1,
         BestShotCriterion::modified},
        {"shorter path in characters", shot("/ééé", 10, 9, true), shot("/abcd", 10, 9, true), 1,
         BestShotCriterion::pathLength},
        {"tied", shot("/a", 10, 9, true), shot("/b", 10, 9, true), 0, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto result = BestShot::compare(c.a, c.b);
        EXPECT_EQ(result.order, c.order) << c.what;
        EXPECT_EQ(result.criterion, c.criterion) << c.what;
    }
}

TEST(BestShot, ChooseRanksMarksAndExplains) {
    test::LocaleGuard english("en_US");
    // An empty group gives no choice; the calls below dereference the result because their groups
    // have files.
    EXPECT_FALSE(BestShot::choose({}));

    const auto single = *BestShot::choose({shot("/only", 0, 5, false)});
    ASSERT_EQ(single.ranked.size(), 1u);
    EXPECT_EQ(single.ranked[0].rank, 0);
    // With no rival it is best at everything, even with 0 pixels.
    for (const auto& s : single.ranked[0].breakdown) EXPECT_TRUE(s.isBest);
    EXPECT_FALSE(single.decidedBy);
    EXPECT_EQ(single.why, "Only file in the group.");

    // An image against a file that is not one: the image wins on pixels.
    const auto picture =
        *BestShot::choose({shot("/doc.jpg", 0, 900, false), shot("/photo.jpg", 12'192'768, 10, false)});
    EXPECT_EQ(picture.keeper().path(), "/photo.jpg");
    EXPECT_EQ(picture.decidedBy, BestShotCriterion::pixelCount);
    // The sentence writes a missing pixel count as 0 px, while the breakdown below shows n/a.
    // Breakdown entries follow the order of the criteria: 0 is pixels, 1 size, 2 capture date, 4
    // path length.
    EXPECT_EQ(picture.why, "Highest resolution: 12,192,768 px vs 0 px.");
    EXPECT_EQ(picture.ranked[0].breakdown[0].value, "12,192,768 px");
    EXPECT_EQ(picture.ranked[1].breakdown[0].value, "n/a");
    // Marks are per criterion: the loser holds the largest file.
    EXPECT_FALSE(picture.ranked[0].breakdown[1].isBest);
    EXPECT_TRUE(picture.ranked[1].breakdown[1].isBest);
    // No one has a capture date: every mark is true, every value "no".
    EXPECT_TRUE(picture.ranked[1].breakdown[2].isBest);
    EXPECT_EQ(picture.ranked[1].breakdown[2].value, "no");
    EXPECT_EQ(picture.ranked[0].breakdown[4].value, "10 chars");

    struct Sentence {
        ShotCandidate a, b;
        std::string why;
    };
    // Each pair is equal up to the criterion its sentence names. Sizes are in decimal units, so
    // 1'500'000 bytes read as 1.5 MB. In the path length pair "/b" wins although "/aa" sorts
    // first.
    const Sentence sentences[] = {
        {shot("/a", 10, 2'000'000, false), shot("/b", 10, 1'500'000, false),
         "Same pixel count; larger file: 2 MB vs 1.5 MB."},
        {shot("/a", 10, 9, true), shot("/b", 10, 9, false),
         "Same pixels and size; only this one has an EXIF capture date."},
        {shot("/a", 10, 9, true), shot("/b", 10, 9, true, kNoon + 1s),
         "Identical on resolution, size and EXIF; modified earlier (" + BestShot::dateText(kNoon) + ")."},
        {shot("/aa", 10, 9, true), shot("/b", 10, 9, true), "Identical on everything else; shorter path."},
        {shot("/b", 10, 9, true), shot("/a", 10, 9, true),
         "Tied on every measure; picked by path order. Any of them is fine to keep."},
    };
    for (const auto& s : sentences) EXPECT_EQ(BestShot::choose({s.a, s.b})->why, s.why);

    // Equal lengths as well: the path that sorts first, nothing decided.
    const auto tie = *BestShot::choose({shot("/b", 10, 9, true), shot("/a", 10, 9, true)});
    EXPECT_EQ(tie.keeper().path(), "/a");
    EXPECT_FALSE(tie.decidedBy);

    // Three: ranks in order, only the first two compared for the sentence.
    const auto three = *BestShot::choose({shot("/c", 1, 1, false), shot("/a", 3, 1, false), shot("/b", 3, 2, false)});
    // "/a" and "/b" share 3 pixels, so size 2 against 1 puts "/b" first; "/c" comes last with 1
    // pixel. The deciding criterion is therefore file size, not the pixels that separate "/c".
    EXPECT_EQ(three.ranked[0].path(), "/b");
    EXPECT_EQ(three.ranked[1].path(), "/a");
    EXPECT_EQ(three.ranked[2].path(), "/c");
    EXPECT_EQ(three.ranked[2].rank, 2);
    EXPECT_EQ(three.decidedBy, BestShotCriterion::fileSize);
    EXPECT_EQ(three.score("/a")->rank, 1);
    // A path outside the group gives a null pointer, so callers must check before reading a rank.
    EXPECT_EQ(three.score("/elsewhere"), nullptr);
}

TEST(BestShot, CriterionLabelsAndStoredNames) {
    const std::pair<BestShotCriterion, const char*> labels[] = {
        {BestShotCriterion::pixelCount, "Most pixels"},
        {BestShotCriterion::fileSize, "Largest file"},
        {BestShotCriterion::captureDate, "Has capture date (EXIF)"},
        {BestShotCriterion::modified, "Earliest modified"},
        {BestShotCriterion::pathLength, "Shortest path"},
    };
    for (const auto& [criterion, text] : labels) {
        EXPECT_EQ(label(criterion), text);
        // The stored name must lead back to the same criterion.
        EXPECT_EQ(platform::fromRaw<BestShotCriterion>(platform::rawValue(criterion)), criterion);
    }
    // An unknown spelling yields nothing, not a default criterion.
    EXPECT_FALSE(platform::fromRaw<BestShotCriterion>("PixelCount"));
}

} // namespace
} // namespace orvel::duplicates
