/*
 * Pins how fileURL percent-encodes a path: slashes and unreserved characters stay, while é becomes
 * %C3%A9, one escape per byte.
 */
#include "platform/file_url.h"

#include <gtest/gtest.h>

namespace orvel::platform {
namespace {

TEST(FileURL, FileURLEncodesEveryByteButTheUnreserved) {
    EXPECT_EQ(fileURL("/home/a b/x_y-1.~z"), "file:///home/a%20b/x_y-1.~z");
    EXPECT_EQ(fileURL("/r/%#?\xC3\xA9"), "file:///r/%25%23%3F%C3%A9");
}

} // namespace
} // namespace orvel::platform
