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

// Text written out as it is made: appended pieces gather in a buffer that is
// handed on (to a file, or to a string) whenever it reaches its capacity, so a
// page or a document with one huge message is never built whole. The last
// piece is handed on by flush(), which the writer calls when it is done.
class TextSink {
public:
    using Flush = std::function<void(std::string_view)>;
    explicit TextSink(Flush flush, size_t capacity = 1 << 20);
    // Onto the end of `out`.
    explicit TextSink(std::string& out);
    TextSink(const TextSink&) = delete;
    TextSink& operator=(const TextSink&) = delete;

    TextSink& operator+=(char c) {
        buffer_ += c;
        if (buffer_.size() >= capacity_) flush();
        return *this;
    }
    TextSink& operator+=(std::string_view text);
    // Hands on what is buffered.
    void flush();
    // Everything appended so far.
    int64_t written() const { return written_ + int64_t(buffer_.size()); }

private:
    Flush flush_;
    size_t capacity_;
    std::string buffer_;
    int64_t written_ = 0;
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
    // The same, the content written by `fill` as it makes it (in 1 MiB
    // pieces); a failure, also one thrown by `fill`, removes the file.
    std::string write(const std::function<void(TextSink&)>& fill, const std::string& dir, const std::string& name,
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
void appendHtml(TextSink& out, std::string_view text);
std::string csv(const std::vector<std::string>& header,
                const std::vector<std::vector<std::optional<std::string>>>& rows);
// The same text built in place: the header starts it, then one call a row.
void csvHeader(std::string& out, const std::vector<std::string>& header);
void csvRow(std::string& out, std::initializer_list<std::optional<std::string_view>> cells);
void csvHeader(TextSink& out, const std::vector<std::string>& header);
void csvRow(TextSink& out, std::initializer_list<std::optional<std::string_view>> cells);
// One cell of a row written by hand (the caller writes the commas and the line end).
void csvCell(TextSink& out, std::optional<std::string_view> cell);
// The same for a text given in pieces: `shape` is any text with the same first
// character and the same quotes, commas and line breaks; `pieces` writes the
// text through the function it is given, piece by piece.
void csvCellInPieces(TextSink& out, std::string_view shape,
                     const std::function<void(const std::function<void(std::string_view)>&)>& pieces);
std::string escapeMarkdown(std::string_view text);

} // namespace ExportText

} // namespace orvel::iosbackup
