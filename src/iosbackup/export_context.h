#pragma once
// The per-run object every exporter works through (folders, exclusive file
// writing, unique names, tallies, progress, the stop flag), the run's two date
// formatters, and the text helpers for file names, HTML, CSV and Markdown.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "iosbackup/export_types.h"
#include "platform/calendar.h"
#include "platform/fs_ops.h"

namespace orvel::iosbackup {

class BackupSession;

// "yyyy-MM-dd HH:mm:ss" and "yyyy-MM-dd" in one zone, en_US_POSIX.
class TimeFormatter {
public:
    explicit TimeFormatter(const std::string& timeZone);
    std::string df(platform::TimePoint moment) const;
    std::string day(platform::TimePoint moment) const { return day_.format(moment); }

private:
    platform::PatternDateFormatter df_;
    platform::PatternDateFormatter day_;
};

class ExportContext {
public:
    using Report = std::function<void(const ExportProgress&)>;

    // Opens the run folder without following a link; everything below it is
    // reached from that descriptor.
    ExportContext(const BackupSession& session, ExportOptions options, std::string runFolder,
                  const ExportCancellation& cancel, Report report);

    const BackupSession& session;
    const ExportOptions options;
    const std::string runFolder;
    const TimeFormatter time;
    const ExportCancellation& cancel;
    const Report report;

    int64_t filesWritten = 0;
    int64_t bytesWritten = 0;
    std::map<std::string, int64_t> skipped;
    std::vector<std::string> notes;
    std::vector<std::string> currentFiles;
    std::optional<ExportKind> kind;
    double fractionBase = 0;
    double fractionSpan = 1;

    // runFolder/name (intermediate folders made, existing ones accepted).
    std::string directory(const std::string& name);
    // Creates dir/name exclusively ("name (2).ext" … when taken); never
    // follows, replaces or truncates anything. Throws ExportCancelled first
    // when the stop flag is set.
    std::string write(std::string_view data, const std::string& dir, const std::string& name,
                      std::optional<platform::TimePoint> modified);
    // Unique among `used` (lower-cased), "name (2)" … otherwise.
    static std::string uniqueName(const std::string& name, std::set<std::string>& used);
    void skip(const std::string& reason, int64_t count);

    // Throws ExportCancelled when the stop flag is set.
    void checkCancelled() const;
    // Progress inside the current kind; `done` is limited to 0…1.
    void progress(const std::string& message, double done) const;

private:
    platform::UniqueFd runFd_;
};

namespace ExportText {

std::string fileName(const std::string& text, const std::string& fallback, size_t maxChars);
std::string html(std::string_view text);
std::string csv(const std::vector<std::string>& header,
                const std::vector<std::vector<std::optional<std::string>>>& rows);
// The same text built in place: the header starts it, then one call a row.
void csvHeader(std::string& out, const std::vector<std::string>& header);
void csvRow(std::string& out, std::initializer_list<std::optional<std::string_view>> cells);
std::string escapeMarkdown(std::string_view text);

} // namespace ExportText

} // namespace orvel::iosbackup
