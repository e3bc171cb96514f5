/*
 * Feeds hand-made values to the decoders for dates, archived strings and note bodies found in
 * device databases. The decoders answer unusable input with nullopt, so expected values are
 * optionals and good and bad rows share one table. Many rows sit on either side of a limit: the
 * first and last accepted second, a length one byte too long, the largest inflated size. A note
 * body goes through two stages, gunzip and then a walk over protobuf fields, and each is also
 * tested alone.
 */
#include "iosbackup/device_decoders.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "iosbackup_fixture/export_fixture.h"

namespace orvel::iosbackup {
namespace {

namespace ios = test::ios;

// Passes nullopt through, so a refused date can be compared directly with the table.
std::optional<int64_t> unix(std::optional<platform::TimePoint> t) {
    if (!t) return std::nullopt;
    return std::chrono::duration_cast<std::chrono::seconds>(t->time_since_epoch()).count();
}

TEST(AppleDates, AcceptOnly1970To2099) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        std::optional<double> in;
        std::optional<int64_t> fromApple;
    };
    // Apple dates count seconds from 2001, which is 978,307,200 after 1970. So -978,307,199
    // becomes 1, the first second accepted, and 3,124,137,599 becomes 4,102,444,799, the last
    // second of 2099. Zero is taken as no date, not as 2001-01-01.
    const Case cases[] = {{std::nullopt, std::nullopt},
                          {0.0, std::nullopt},
                          {inf, std::nullopt},
                          {std::nan(""), std::nullopt},
                          {-978'307'200.0, std::nullopt},
                          {-978'307'199.0, 1},
                          {3'124'137'599.0, 4'102'444'799},
                          {3'124'137'600.0, std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(unix(AppleDates::fromApple(c.in)), c.fromApple) << c.in.value_or(-1);

    // Message dates come in nanoseconds or seconds, told apart by magnitude: 7e17 is divided by
    // 1e9 to give 700,000,000 seconds.
    EXPECT_EQ(unix(AppleDates::message(700'000'000'000'000'000.0)), 700'000'000 + 978'307'200);
    // Still read as seconds, which lands far beyond 2099. Read as nanoseconds it would be 100
    // seconds into 2001 and be accepted.
    EXPECT_EQ(unix(AppleDates::message(100'000'000'000.0)), std::nullopt);
    // The sign is ignored when choosing the unit: this is -200 seconds, counted back from 2001.
    EXPECT_EQ(unix(AppleDates::message(-200'000'000'000.0)), 978'307'000); // 2000-12-31 23:56:40 UTC
    EXPECT_EQ(unix(AppleDates::message(0.0)), std::nullopt);
}

TEST(AppleDates, BirthdaysKeepEveryYearFrom1To9999) {
    struct Case {
        std::optional<double> in;
        std::optional<std::string> day;
    };
    // Birthdays skip the 1970 to 2099 limit. The year 0 row is 366 days before the first accepted
    // day, and the last row is 09:30 UTC, showing that the time of day is dropped.
    const Case cases[] = {
        {-1'130'716'800.0, "1965-03-04"},  // before 1970
        {-12'622'780'800.0, "1601-01-01"}, // far back
        {-63'113'904'000.0, "0001-01-01"}, // the first year
        {-63'145'526'400.0, std::nullopt}, // year 0
        {0.0, std::nullopt},
        {std::nan(""), std::nullopt},
        {705'058'200.0, "2023-05-06"},
    };
    for (const auto& c : cases) {
        auto date = AppleDates::birthday(c.in);
        EXPECT_EQ(date ? std::optional(AppleDates::isoDay(*date)) : std::nullopt, c.day) << c.in.value_or(-1);
    }
    // Negative seconds must round down to the previous day; rounding toward zero would leave the
    // date at 1970-01-01 with a negative time.
    EXPECT_EQ(AppleDates::utcFields(-1), (AppleDates::CivilDate{1969, 12, 31, 23, 59, 59}));
    EXPECT_EQ(AppleDates::utcFields(951'782'400), (AppleDates::CivilDate{2000, 2, 29, 0, 0, 0}));
}

std::string stream(const std::string& middle) {
    return std::string("\x04\x0bstreamtyped\x81\xe8\x03\x84\x01@", 17) + middle;
}

TEST(TypedStream, ReadsTheFirstStringAndRefusesWhatDoesNotFit) {
    EXPECT_EQ(TypedStream::text(ios::typedStream("Hello")), "Hello");
    // 300 does not fit into one length byte, so this needs the longer length form.
    EXPECT_EQ(TypedStream::text(ios::typedStream(std::string(300, 'x'))), std::string(300, 'x'));
    EXPECT_EQ(TypedStream::text(std::string("streamtyped+\x01a")), std::nullopt); // 15 bytes
    struct Case {
        std::string bytes;
        std::optional<std::string> text;
    };
    // The byte after "+" is the text length: zero gives an empty string, not nullopt, and a length
    // beyond the remaining bytes is refused. Each invalid UTF-8 byte turns into one U+FFFD.
    // Without the stream marker even a well-formed string is refused.
    const Case cases[] = {
        {stream("NSMutableString....+\x02no NSString+\x02ok"), "no"}, // the name that ends first wins
        {stream("NSString12345678+\x02ok"), "ok"},                    // "+" eight bytes after the name
        {stream("NSString123456789+\x02ok"), std::nullopt},           // nine bytes after
        {stream(std::string("NSString+\x00rest", 14)), ""},
        {stream("NSString+\x80xxxxxxxx"), std::nullopt},
        {stream("NSString+\x05"
                "abc"),
         std::nullopt},
        {stream("NSString+\x02\xff\xfe"), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {stream("NSString+\x82\xff\xff\xff\x00"
                "a"),
         std::nullopt},
        {std::string("NSString+\x02hi and no marker..."), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(TypedStream::text(c.bytes), c.text) << c.bytes;
}

TEST(NoteBody, GunzipsAndWalksTheRecord) {
    EXPECT_EQ(NoteBody::text(ios::noteBody("Buy milk\nand eggs")), "Buy milk\nand eggs");
    EXPECT_EQ(NoteBody::text(ios::noteBody("")), "");

    const std::string member = ios::gzip("payload");
    EXPECT_EQ(NoteBody::gunzip(member), "payload");
    // 18 bytes are just the 10-byte gzip header and the 8-byte trailer, with no room for data
    // between them.
    EXPECT_EQ(NoteBody::gunzip(member.substr(0, 18)), std::nullopt);
    std::string wrong = member;
    wrong[0] = 0x1e;
    EXPECT_EQ(NoteBody::gunzip(wrong), std::nullopt);
    std::string method = member;
    method[2] = 7;
    EXPECT_EQ(NoteBody::gunzip(method), std::nullopt);
    std::string named = member;
    named[3] = 0x08; // a file name that never ends
    // Overwrites everything after the fixed header, so the search for the closing zero has to stop
    // at the end of the data.
    for (size_t i = 10; i < named.size(); ++i) named[i] = 'n';
    EXPECT_EQ(NoteBody::gunzip(named), std::nullopt);
    std::string commented = member.substr(0, 10) + std::string("c\0", 2) + std::string(8, 't');
    commented[3] = 0x10; // the payload would start at length - 8: empty
    EXPECT_EQ(NoteBody::gunzip(commented), std::nullopt);

    // The size limit is inclusive; one byte more is refused outright, not cut to fit.
    const std::string raw = ios::gzip(std::string(NoteBody::maxInflated, 'a'));
    EXPECT_EQ(NoteBody::gunzip(raw).value_or("").size(), NoteBody::maxInflated);
    EXPECT_EQ(NoteBody::gunzip(ios::gzip(std::string(NoteBody::maxInflated + 1, 'a'))), std::nullopt);
    // Cuts the trailer and the last four bytes of compressed data, then puts eight zeros in their
    // place. The deflate stream never finishes, and partial text must not be returned.
    EXPECT_EQ(NoteBody::gunzip(member.substr(0, member.size() - 12) + std::string(8, '\0')), std::nullopt);
}

TEST(NoteBody, ChildFields) {
    using ios::protobufField;
    const std::string fixed64 = std::string("\x09", 1) + std::string(8, 'x');
    // Key 0x15 is field 2 with wire type 5. It shares the wanted number but is not
    // length-delimited, so the search must step over it.
    const std::string fixed32 = std::string("\x15", 1) + std::string(4, 'y');
    struct Case {
        std::string message;
        std::optional<std::string> field2;
    };
    // The first length-delimited match wins, and an empty one counts as found. Malformed data ends
    // the search even when a good field 2 follows, as after key 0x02 (field 0) or 0x0b (a group).
    // In the last row 0x96 0x01 is the varint 150 of field 1, skipped by its own length.
    const Case cases[] = {
        {fixed64 + fixed32 + protobufField(2, "found"), "found"},
        {protobufField(2, "first") + protobufField(2, "second"), "first"},
        {protobufField(2, ""), ""},
        {std::string("\x02\x01x", 3) + protobufField(2, "z"), std::nullopt}, // field number 0
        {std::string("\x0b", 1) + protobufField(2, "z"), std::nullopt},      // a group first
        {protobufField(3, "a"), std::nullopt},                               // ends after the skipped field
        {std::string("\x12\x05"
                     "abc",
                     5),
         std::nullopt},                          // longer than what is left
        {std::string(11, '\xff'), std::nullopt}, // a key that never ends
        {std::string("\x08\x96\x01", 3) + protobufField(2, "v"), "v"},
    };
    for (const auto& c : cases) EXPECT_EQ(NoteBody::child(c.message, 2), c.field2);
}

} // namespace
} // namespace orvel::iosbackup
