/*
 * Turns the calendar database into one iCalendar file per calendar title. A single query reads the
 * events by start date, and each row becomes a finished VEVENT block that is appended to its
 * calendar's lines in memory. Files are written only after the query has ended, so a query that
 * throws leaves no partial file. Optional tables and columns are looked up before the SQL is
 * built, because the database layout can differ between backups.
 */
#include <cstdio>

#include "iosbackup/app_database.h"
#include "iosbackup/device_decoders.h"
#include "iosbackup/exporters.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace orvel::iosbackup::CalendarExporter {

namespace {

constexpr const char* kDomain = "HomeDomain";
constexpr const char* kPath = "Library/Calendar/Calendar.sqlitedb";

// Rounds down rather than toward zero, so a moment half a second before 1970 gives -1, not 0, and
// stays on the right day.
int64_t unixSeconds(platform::TimePoint date) {
    return std::chrono::floor<std::chrono::seconds>(date.time_since_epoch()).count();
}

struct Calendar {
    std::string name;
    std::vector<std::string> lines;
};

} // namespace

// Writes the UTC form of a date-time; the trailing Z marks it as such, so no time zone block is
// needed in the file. The epoch itself gives 19700101T000000Z.
std::string stamp(platform::TimePoint date) {
    const auto f = AppleDates::utcFields(unixSeconds(date));
    char text[32];
    std::snprintf(text, sizeof text, "%04lld%02d%02dT%02d%02d%02dZ", static_cast<long long>(f.year), f.month, f.day,
                  f.hour, f.minute, f.second);
    return text;
}

std::string day(platform::TimePoint date) {
    const auto f = AppleDates::utcFields(unixSeconds(date));
    char text[16];
    std::snprintf(text, sizeof text, "%04lld%02d%02d", static_cast<long long>(f.year), f.month, f.day);
    return text;
}

// iCalendar text and vCard text escape the same characters, so both formats share one routine; a
// change to it affects the contacts export as well.
std::string icsEscape(const std::string& text) {
    return ContactsExporter::vcardEscape(text);
}

ExportItemResult exportKind(ExportContext& context) {
    ExportItemResult result;
    result.kind = ExportKind::calendar;
    auto db = AppDatabase::load(context.session, kDomain, kPath, context.cancel.flag());
    if (!db) {
        result.notInBackup = true;
        return result;
    }
    const auto columns = db->columns("CalendarItem");
    // Without a start date no event can be placed, so this one column decides whether the layout
    // is usable. The result then carries an error, unlike a missing database, which only sets
    // notInBackup.
    if (!columns.count("start_date")) {
        context.notes.push_back("The calendar database has a layout Orvel does not know.");
        result.error = "Unknown calendar database layout.";
        return result;
    }
    // A join needs both the other table and the linking column. When either is missing, the query
    // selects NULL under the same alias, so the row code can read "calendar" and "location" in
    // both cases. The joins are LEFT joins to keep events that have no calendar or place.
    const bool calendarNames = db->hasTable("Calendar") && columns.count("calendar_id");
    const bool places = db->hasTable("Location") && columns.count("location_id");
    std::string sql = "SELECT i.ROWID AS id, " +
                      SQLiteDB::pick(columns,
                                     {"summary", "description", "start_date", "end_date", "all_day", "url", "UUID",
                                      "unique_identifier", "has_recurrences"},
                                     "i.") +
                      (calendarNames ? ", c.title AS calendar" : ", NULL AS calendar") +
                      (places ? ", l.title AS location" : ", NULL AS location") + " FROM CalendarItem i" +
                      (calendarNames ? " LEFT JOIN Calendar c ON c.ROWID = i.calendar_id" : "") +
                      (places ? " LEFT JOIN Location l ON l.ROWID = i.location_id" : "") + " ORDER BY i.start_date";
    const std::string dtstamp = stamp(context.options.now);
    static const auto web = platform::Regex::compile("^https?://", {.caseInsensitive = true});
    std::vector<Calendar> calendars;
    std::map<std::string, size_t> position;
    int64_t events = 0;
    int64_t repeating = 0;
    db->query(sql, [&](const SQLRow& r) {
        const auto start = AppleDates::fromApple(r.real("start_date"));
        if (!start) return;
        const auto end = AppleDates::fromApple(r.real("end_date"));
        // The identifier is the first non-empty one of UUID and unique_identifier, else it is
        // built from the row number: row 42 gives "orvel-42".
        std::string uid = "orvel-" + std::to_string(r.integer("id").value_or(0));
        if (auto u = r.text("UUID"); u && !u->empty())
            uid = *u;
        else if (auto u2 = r.text("unique_identifier"); u2 && !u2->empty())
            uid = *u2;
        std::vector<std::string> lines = {"BEGIN:VEVENT", "UID:" + icsEscape(uid), "DTSTAMP:" + dtstamp};
        if (r.integer("all_day") == 1) {
            // DTEND of an all-day event is exclusive, so it is the day after the last one covered.
            // A start on 1 March and an end on 2 March at 23:59:59 give 20240301 and 20240303 in
            // 2024. A missing end, or one not after the start, makes a one-day event.
            const auto last = end && *end > *start ? *end : *start;
            // The double remainder keeps the offset within 0 to 86399 before 1970 too: for -1 it
            // is 86399, so the day starts at -86400.
            const int64_t dayStart = unixSeconds(last) - ((unixSeconds(last) % 86400) + 86400) % 86400;
            lines.push_back("DTSTART;VALUE=DATE:" + day(*start));
            lines.push_back("DTEND;VALUE=DATE:" + day(platform::TimePoint(std::chrono::seconds(dayStart + 86400))));
        } else {
            lines.push_back("DTSTART:" + stamp(*start));
            // An end before the start is left out, and the event then has a start only.
            if (end && *end >= *start) lines.push_back("DTEND:" + stamp(*end));
        }
        auto summary = r.text("summary");
        lines.push_back("SUMMARY:" + icsEscape(summary.value_or("Untitled event")));
        if (auto d = r.text("description"); d && !d->empty()) lines.push_back("DESCRIPTION:" + icsEscape(*d));
        if (auto l = r.text("location"); l && !l->empty()) lines.push_back("LOCATION:" + icsEscape(*l));
        // Only web addresses are kept. A URL value is not escaped like text, so line breaks are
        // dropped here; one left in would end the property and start a new line.
        if (auto url = r.text("url"); url && web.contains(*url)) {
            std::string clean;
            for (char c : *url)
                if (c != '\r' && c != '\n') clean += c;
            lines.push_back("URL:" + clean);
        }
        lines.push_back("END:VEVENT");
        if (r.integer("has_recurrences") == 1) ++repeating;
        std::string name = platform::Text::trimmed(r.text("calendar").value_or(""), false);
        if (name.empty()) name = "Calendar";
        // The map holds each title's index in the vector, which keeps the order of first
        // appearance. Work, Home, Work gives indexes 0, 1, 0 and two files; separate calendars
        // with the same title therefore share one file.
        auto [it, isNew] = position.emplace(name, calendars.size());
        if (isNew) calendars.push_back({name, {}});
        auto& target = calendars[it->second].lines;
        target.insert(target.end(), lines.begin(), lines.end());
        ++events;
    });
    const std::string folder = context.directory("Calendar");
    std::set<std::string> used;
    const size_t n = calendars.size();
    for (size_t i = 0; i < n; ++i) {
        context.checkCancelled();
        context.progress("Calendar: file " + std::to_string(i + 1) + " of " + std::to_string(n),
                         double(i) / double(std::max<size_t>(n, 1)));
        std::vector<std::string> lines = {"BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Orvel//Device backup export//EN",
                                          "CALSCALE:GREGORIAN", "X-WR-CALNAME:" + icsEscape(calendars[i].name)};
        lines.insert(lines.end(), calendars[i].lines.begin(), calendars[i].lines.end());
        lines.push_back("END:VCALENDAR");
        std::string text;
        // Folding comes before the line ending is added, since it works on one logical line at a
        // time; iCalendar requires CRLF after each.
        for (const auto& line : lines) text += ContactsExporter::fold(line) + "\r\n";
        // Different titles can become the same file name once cleaned, so the names already used
        // are tracked to keep one file from replacing another.
        const std::string name =
            ExportContext::uniqueName(ExportText::fileName(calendars[i].name, "Calendar", 80), used) + ".ics";
        context.write(text, folder, name, std::nullopt);
    }
    if (repeating > 0)
        context.notes.push_back(std::to_string(repeating) +
                                " repeating events were exported as single events (repeat rules are not included).");
    context.notes.push_back("Calendar: timed events are written in UTC; alarms and attendees are not included.");
    result.count = events;
    result.groups = int64_t(n);
    return result;
}

// Zero means a readable database without dated events; no value means it is absent, has an unknown
// layout or could not be read.
std::optional<int64_t> counts(const BackupSession& session, const platform::CancelFlag& cancel) {
    try {
        auto db = AppDatabase::load(session, kDomain, kPath, cancel);
        if (!db || !db->columns("CalendarItem").count("start_date")) return std::nullopt;
        return db->scalar("SELECT count(*) FROM CalendarItem WHERE start_date IS NOT NULL").value_or(0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace orvel::iosbackup::CalendarExporter
