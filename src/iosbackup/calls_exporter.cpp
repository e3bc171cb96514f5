/*
 * Exports the call history as one CSV table, a row per call in date order. Each database row is
 * turned into nine optional cells, where a missing value stays empty instead of dropping the call.
 * The rows are gathered in memory and written in one go after the query, so a query that throws
 * leaves no partial file.
 */
#include <cmath>

#include "iosbackup/app_database.h"
#include "iosbackup/device_decoders.h"
#include "iosbackup/exporters.h"

namespace orvel::iosbackup::CallsExporter {

namespace {
constexpr const char* kDomain = "HomeDomain";
constexpr const char* kPath = "Library/CallHistoryDB/CallHistory.storedata";
} // namespace

// Built on first use and kept for the life of the program, so the returned reference stays valid.
const std::map<int64_t, std::string>& types() {
    static const std::map<int64_t, std::string> names = {
        {1, "Phone"}, {8, "FaceTime video"}, {16, "FaceTime audio"}, {0, "Other app"}};
    return names;
}

ExportItemResult exportKind(ExportContext& context) {
    ExportItemResult result;
    result.kind = ExportKind::calls;
    auto db = AppDatabase::load(context.session, kDomain, kPath, context.cancel.flag());
    if (!db) {
        result.notInBackup = true;
        return result;
    }
    const auto columns = db->columns("ZCALLRECORD");
    if (!columns.count("ZDATE")) {
        context.notes.push_back("The call history database has a layout Orvel does not know.");
        result.error = "Unknown call history database layout.";
        return result;
    }
    std::vector<std::vector<std::optional<std::string>>> rows;
    db->query("SELECT ZDATE AS date, " +
                  SQLiteDB::pick(columns, {"ZDURATION", "ZADDRESS", "ZNAME", "ZORIGINATED", "ZANSWERED", "ZCALLTYPE",
                                           "ZSERVICE_PROVIDER", "ZLOCATION", "ZISO_COUNTRY_CODE"}) +
                  " FROM ZCALLRECORD ORDER BY ZDATE",
              [&](const SQLRow& r) {
                  std::optional<std::string> date;
                  // A call whose date is missing or cannot be converted is still listed, with an
                  // empty date.
                  if (auto d = AppleDates::fromApple(r.real("date"))) date = context.time.df(*d);
                  std::optional<std::string> direction;
                  // Direction needs two columns: originated 1 is outgoing, and 0 is missed only if
                  // answered is exactly 0. With answered NULL the comparison is false and the call
                  // counts as incoming. Any other originated value leaves the cell empty.
                  if (auto originated = r.integer("ZORIGINATED")) {
                      if (*originated == 1)
                          direction = "Outgoing";
                      else if (*originated == 0)
                          direction = r.integer("ZANSWERED") == 0 ? "Missed" : "Incoming";
                  }
                  std::optional<std::string> duration;
                  if (auto seconds = r.real("ZDURATION")) {
                      // Halves away from zero; a value with no 64-bit whole form is an empty cell.
                      const double rounded = std::round(*seconds);
                      // The limits lie just inside the 64-bit range, about 9.22e18, because
                      // converting a double beyond it is undefined. A duration of 61.5 becomes 62.
                      if (std::isfinite(rounded) && rounded >= -9.2e18 && rounded <= 9.2e18)
                          duration = std::to_string(static_cast<int64_t>(rounded));
                  }
                  std::optional<std::string> kind;
                  if (auto code = r.integer("ZCALLTYPE")) {
                      auto it = types().find(*code);
                      // An unlisted code stays visible as its number, so 5 reads "Type 5"; a NULL
                      // code leaves the cell empty.
                      kind = it != types().end() ? it->second : "Type " + std::to_string(*code);
                  }
                  // Cells are matched to the header by position alone, so this order and the
                  // column titles below must change together.
                  rows.push_back({date, direction, r.text("ZADDRESS"), r.text("ZNAME"), duration, kind,
                                  r.text("ZSERVICE_PROVIDER"), r.text("ZLOCATION"), r.text("ZISO_COUNTRY_CODE")});
              });
    const std::string folder = context.directory("Call History");
    context.write(ExportText::csv({"Date", "Direction", "Number or address", "Name", "Duration (seconds)", "Kind",
                                   "Service", "Location", "Country"},
                                  rows),
                  folder, "Call History.csv", std::nullopt);
    result.count = int64_t(rows.size());
    return result;
}

// Counts rows without a date as well, because the export keeps them; the figure thus agrees with
// the exported row count. No value, rather than zero, stands for a database that is absent,
// unknown or unreadable.
std::optional<int64_t> counts(const BackupSession& session, const platform::CancelFlag& cancel) {
    try {
        auto db = AppDatabase::load(session, kDomain, kPath, cancel);
        if (!db || !db->columns("ZCALLRECORD").count("ZDATE")) return std::nullopt;
        return db->scalar("SELECT count(*) FROM ZCALLRECORD").value_or(0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace orvel::iosbackup::CallsExporter
