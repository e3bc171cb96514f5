/*
 * Draws 2000 identifiers and checks that each is an upper-case version 4 UUID and that none
 * repeats.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "platform/uuid.h"

TEST(UUID, VersionFourUpperCaseAndDistinct) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string id = orvel::platform::newUUID();
        ASSERT_THAT(id, testing::MatchesRegex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"));
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 2000u);
}
