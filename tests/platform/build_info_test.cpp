/*
 * Checks that the app's version text contains a dot.
 */
#include <gtest/gtest.h>

#include "platform/build_info.h"

TEST(BuildInfo, VersionIsDotted) {
    EXPECT_NE(orvel::platform::appVersion().find('.'), std::string_view::npos);
}
