#include <gtest/gtest.h>

#include "reclaim/execution/checkpoint_pace.h"

using orvel::reclaim::CheckpointPace;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

const CheckpointPace::Clock::time_point start{};
CheckpointPace::Clock::time_point at(milliseconds offset) {
    return start + offset;
}

// A quick save keeps the count and time cadence; a slow one holds the next
// checkpoint back by nine times its cost, whatever the count.
TEST(CheckpointPace, SavesByCountOrTimeButNeverMostlySaving) {
    CheckpointPace pace(500, seconds(2), 9, start);
    EXPECT_EQ(pace.fit(64), 64u);
    pace.moved(450);
    EXPECT_EQ(pace.fit(64), 50u); // a group never runs past a checkpoint due by count
    EXPECT_FALSE(pace.due(at(milliseconds(900))));
    pace.moved(50);
    EXPECT_TRUE(pace.due(at(milliseconds(900)))); // the first checkpoint, by count
    pace.saved(at(milliseconds(900)), at(milliseconds(901)));
    pace.moved(100);
    EXPECT_FALSE(pace.due(at(milliseconds(2900))));
    EXPECT_TRUE(pace.due(at(milliseconds(2901)))); // by time

    pace.saved(at(milliseconds(3000)), at(milliseconds(4000)));
    pace.moved(2000);
    EXPECT_EQ(pace.fit(64), 64u);
    EXPECT_FALSE(pace.due(at(milliseconds(12999))));
    EXPECT_TRUE(pace.due(at(milliseconds(13000))));
}

} // namespace
