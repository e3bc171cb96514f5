#pragma once
// Device values to plain dates and text: times counted from 2001, message
// bodies (typedstream archives) and note bodies (gzip + protocol buffers).
// Nothing here throws; anything unreadable is nothing.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/calendar.h"

namespace orvel::iosbackup {

using ByteView = std::string_view;

namespace AppleDates {

inline constexpr double epochOffset = 978'307'200; // 1970-01-01 to 2001-01-01

// Seconds since 2001 to a date from 1970 to the end of 2099; 0 and non-finite are none.
std::optional<platform::TimePoint> fromApple(std::optional<double> seconds);
// The same for the messages database, which may count nanoseconds.
std::optional<platform::TimePoint> message(std::optional<double> value);

struct CivilDate {
    int64_t year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    bool operator==(const CivilDate&) const = default;
};
// UTC fields of whole seconds since 1970, computed without a calendar library.
CivilDate utcFields(int64_t unixSeconds);
// A contact's birthday: any date whose UTC year is 1 to 9999 (births before
// 1970 and the device's no-year mark included); none for none, 0 or non-finite.
std::optional<CivilDate> birthday(std::optional<double> seconds);
// "%04d-%02d-%02d".
std::string isoDay(const CivilDate& date);

} // namespace AppleDates

namespace TypedStream {
// The first string of an archived attributed string.
std::optional<std::string> text(ByteView bytes);
std::optional<size_t> find(ByteView pattern, ByteView bytes, size_t from);
} // namespace TypedStream

namespace NoteBody {
inline constexpr size_t maxInflated = 33'554'432;
std::optional<std::string> text(ByteView data);
std::optional<std::string> gunzip(ByteView data);
std::optional<std::string> inflate(ByteView deflated);
std::optional<std::string> child(ByteView message, uint64_t field);
} // namespace NoteBody

} // namespace orvel::iosbackup
