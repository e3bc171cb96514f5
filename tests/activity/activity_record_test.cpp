/*
 * Checks the limits a record puts on its fields, its JSON form in both directions, and the text
 * forms of kinds, results and dates. Writing and reading are tested as a pair, so a record must
 * come back equal to the one written. Reading is lenient with counts, detail and the undo link,
 * but refuses the whole record when the id, kind or result is missing or unknown.
 */
#include "activity/activity_record.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "platform/text.h"

namespace orvel::activity {
namespace {

TEST(ActivityRecord, ClampsCountsAndCutsDetailByCharacters) {
    ActivityRecord record("ID", "2024-01-01T00:00:00.000Z", ActivityKind::scan, -5, -1, std::nullopt, std::nullopt,
                          ActivityResult::ok, std::string(2001, 'x'));
    // Negative counts become 0 rather than being refused, and 2001 letters are cut to 2000.
    EXPECT_EQ(record.items, 0);
    EXPECT_EQ(record.bytes, 0);
    EXPECT_EQ(record.detail, std::string(2000, 'x'));

    // A thumbs-up with a skin tone is one character of two code points.
    std::string emoji;
    // Each turn adds 8 bytes, so the text ends at 16000 bytes and 4000 code points but only 2000
    // characters. A limit counted in bytes or code points would cut it.
    for (int i = 0; i < 2000; ++i) emoji += "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
    ActivityRecord wide("ID", "", ActivityKind::scan, 0, 0, std::nullopt, std::nullopt, ActivityResult::ok, emoji);
    EXPECT_EQ(wide.detail, emoji);
}

TEST(ActivityRecord, WritesNullForMissingPlacesAndOmitsTheUndoLink) {
    ActivityRecord record("ID", "2024-01-01T00:00:00.000Z", ActivityKind::transfer, 1, 2, std::nullopt, std::nullopt,
                          ActivityResult::partial, "d");
    auto json = toJson(record);
    // A missing place is written as an explicit null, while a missing undo link leaves out its key
    // altogether.
    EXPECT_TRUE(json.at("source").is_null());
    EXPECT_TRUE(json.at("destination").is_null());
    EXPECT_FALSE(json.contains("reversible"));
    EXPECT_EQ(json.at("kind"), "transfer");
    EXPECT_EQ(recordFromJson(json), record);

    // Now the optional fields are filled, so the round trip also covers the undo link with its
    // list of ids and a place that isn't null.
    record.reversible = Reversible{"orvel:revert-transfer", {{"A", "B"}}};
    record.source = "/a/b";
    EXPECT_EQ(recordFromJson(toJson(record)), record);
}

// The defaults are what a record gets when a field is absent or can't be used, so a case names
// only the values that differ. They are not looked at when decodes is false.
struct DecodeCase {
    const char* name;
    const char* json;
    bool decodes;
    int64_t items = 0;
    int64_t bytes = 0;
    const char* detail = "";
    bool hasLink = false;
};

TEST(ActivityRecord, DecodesForgivingFieldsAndRejectsBrokenRequiredOnes) {
    // A count of 3.9 is cut to 3, the text "12" is not converted and gives 0, -7 is raised to 0,
    // and 1e30 is held at the largest 64-bit value. An undo link without args is dropped while its
    // record stays. A source of the wrong type, unlike such a detail, rejects the record.
    const DecodeCase cases[] = {
        {"complete", R"({"id":"1","at":"t","kind":"scan","items":3,"bytes":4,"result":"ok","detail":"x"})", true, 3, 4,
         "x"},
        {"fractional count", R"({"id":"1","at":"t","kind":"scan","items":3.9,"result":"ok"})", true, 3},
        {"count as text", R"({"id":"1","at":"t","kind":"scan","items":"12","result":"ok"})", true, 0},
        {"negative count", R"({"id":"1","at":"t","kind":"scan","bytes":-7,"result":"ok"})", true},
        {"huge count", R"({"id":"1","at":"t","kind":"scan","bytes":1e30,"result":"ok"})", true, 0,
         std::numeric_limits<int64_t>::max()},
        {"detail not text", R"({"id":"1","at":"t","kind":"scan","result":"ok","detail":42})", true},
        {"link without args", R"({"id":"1","at":"t","kind":"scan","result":"ok","reversible":{"action":"a"}})", true},
        {"link complete",
         R"({"id":"1","at":"t","kind":"scan","result":"ok","reversible":{"action":"a","args":{"ids":["x"]}}})", true, 0,
         0, "", true},
        {"kind in other case", R"({"id":"1","at":"t","kind":"Scan","result":"ok"})", false},
        {"unknown result", R"({"id":"1","at":"t","kind":"scan","result":"OK"})", false},
        {"no id", R"({"at":"t","kind":"scan","result":"ok"})", false},
        {"source a number", R"({"id":"1","at":"t","kind":"scan","result":"ok","source":5})", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto record = recordFromJson(nlohmann::json::parse(c.json));
        // The assertion ends the test on a mismatch, so the field checks below never read an empty
        // result.
        ASSERT_EQ(record.has_value(), c.decodes);
        if (!record) continue;
        EXPECT_EQ(record->items, c.items);
        EXPECT_EQ(record->bytes, c.bytes);
        EXPECT_EQ(record->detail, c.detail);
        EXPECT_EQ(record->reversible.has_value(), c.hasLink);
    }
}

TEST(ActivityRecord, RawValuesAndTimestamps) {
    EXPECT_EQ(platform::fromRaw<ActivityKind>("transfer-failed"), ActivityKind::transferFailed);
    // Raw values match by exact case, for kinds and results alike.
    EXPECT_EQ(platform::fromRaw<ActivityKind>("Transfer"), std::nullopt);
    EXPECT_EQ(platform::fromRaw<ActivityResult>("OK"), std::nullopt);
    EXPECT_EQ(label(ActivityKind::deviceBackup), "iPhone backup");
    EXPECT_EQ(platform::all<ActivityKind>().size(), 10u);

    // A time is read with or without milliseconds, but the "T" between day and time is required.
    EXPECT_TRUE(ActivityDates::date("2024-02-29T23:59:59.123Z"));
    EXPECT_TRUE(ActivityDates::date("2024-02-29T23:59:59Z"));
    EXPECT_FALSE(ActivityDates::date("2024-02-29 23:59:59"));
    auto date = ActivityDates::date("2024-05-01T09:30:00.250Z");
    ASSERT_TRUE(date);
    // The milliseconds must survive the round trip, with their trailing zero.
    EXPECT_EQ(ActivityDates::string(*date), "2024-05-01T09:30:00.250Z");
}

} // namespace
} // namespace orvel::activity
