/*
 * Parses XML property lists into typed values, then reads them from disk. The first test works on
 * text in memory and reaches each value by key and an accessor for its type. The second builds
 * files in a temporary home and adds the rules of reading by path: a regular file, no larger than
 * the limit.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/property_list.h"
#include "support/temp_home.h"

using namespace orvel::platform;

TEST(PropertyList, ReadsXmlValues) {
    const std::string xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>CFBundleExecutable</key><string>Editor</string>
  <key>Size</key><integer>-5</integer>
  <key>Big</key><integer>9223372036854775807</integer>
  <key>When</key><date>2001-01-01T00:01:00Z</date>
  <key>Flags</key><array><true/><real>1.5</real></array>
</dict></plist>)";
    auto value = parsePropertyList(xml);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value->find("CFBundleExecutable")->string(), "Editor");
    EXPECT_EQ(*value->find("Size")->integer(), -5);
    EXPECT_EQ(*value->find("Big")->integer(), INT64_MAX);
    // 978307200 is the Unix time of 2001-01-01 UTC; the extra 60 is the one minute in the text.
    EXPECT_EQ(*value->find("When")->date(), PlistValue::Date(std::chrono::seconds(978'307'260)));
    ASSERT_EQ(value->find("Flags")->array()->size(), 2u);
    EXPECT_EQ(value->find("missing"), nullptr);
    // Size is an integer, so a lookup inside it gives null, just as a missing key does.
    EXPECT_EQ(value->find("Size")->find("x"), nullptr);
    EXPECT_EQ(parsePropertyList("not a property list"), std::nullopt);
    EXPECT_EQ(parsePropertyList(""), std::nullopt);
}

TEST(PropertyList, ReadsOnlyRegularFilesWithinTheLimit) {
    orvel::test::TempHome home;
    const std::string fifo = home.path("fifo.plist");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    EXPECT_EQ(readPropertyList(fifo), std::nullopt); // returns at once instead of waiting for a writer
    EXPECT_EQ(readPropertyList(home.path("missing.plist")), std::nullopt);
    orvel::test::writeFile(
        home.path("ok.plist"),
        R"(<?xml version="1.0"?><plist version="1.0"><dict><key>A</key><string>b</string></dict></plist>)");
    ASSERT_TRUE(readPropertyList(home.path("ok.plist")));
    // The file that parsed a line earlier grows to one byte past the limit and is refused.
    ASSERT_EQ(::truncate(home.path("ok.plist").c_str(), kPropertyListReadLimit + 1), 0);
    EXPECT_EQ(readPropertyList(home.path("ok.plist")), std::nullopt);
}
