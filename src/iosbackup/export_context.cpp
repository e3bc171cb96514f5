/*
 * Writes the files of one export run and supplies the text helpers that shape their names and
 * contents. ExportContext holds a descriptor of the run folder and reaches every output folder
 * from it. Its write creates a new file, lets the caller fill it through a TextSink, and updates
 * the tallies once the content is written. TextSink passes text on in pieces of bounded size. The
 * HTML and CSV helpers are templates, so the same rules apply to a string and to a sink.
 */
#include "iosbackup/export_context.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include <fmt/format.h>

#include "iosbackup/device_decoders.h"
#include "iosbackup/errors.h"
#include "iosbackup/safe_paths.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/text.h"

namespace orvel::iosbackup {

TimeFormatter::TimeFormatter(const std::string& timeZone)
    : df_("yyyy-MM-dd HH:mm:ss", timeZone), day_("yyyy-MM-dd", timeZone) {}

std::string TimeFormatter::df(platform::TimePoint moment) const {
    // Every exported message has a date: the fields are laid out here from the zone's offset,
    // which costs a fraction of ICU's formatting. Eras and Julian dates keep ICU's rules.
    const int64_t wall = df_.wallMilliseconds(moment);
    // Rounds down, also before 1970: -1 ms gives second -1, where plain division would give 0,
    // while -1000 ms also gives -1.
    const int64_t seconds = wall >= 0 ? wall / 1000 : -((999 - wall) / 1000);
    const AppleDates::CivilDate f = AppleDates::utcFields(seconds);
    if (f.year < 1900 || f.year > 9999) return df_.format(moment);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", f.year, f.month, f.day, f.hour, f.minute, f.second);
}

TextSink::TextSink(Flush flush, size_t capacity) : flush_(std::move(flush)), capacity_(capacity) {
    buffer_.reserve(capacity_);
}

// Keeps a reference to out, which must outlive the sink. The last piece reaches it only through
// flush().
TextSink::TextSink(std::string& out) : TextSink([&out](std::string_view piece) { out += piece; }, 64 * 1024) {}

// Fills the buffer to its capacity, hands it on and repeats: with capacity 4, ten bytes go out as
// 4 and 4, and 2 stay buffered. A piece may therefore end inside a UTF-8 character. The capacity
// must be at least 1, or a pass would take nothing.
TextSink& TextSink::operator+=(std::string_view text) {
    while (!text.empty()) {
        const size_t room = capacity_ > buffer_.size() ? capacity_ - buffer_.size() : 0;
        const size_t take = std::min(room, text.size());
        buffer_.append(text.substr(0, take));
        text.remove_prefix(take);
        if (buffer_.size() >= capacity_) flush();
    }
    return *this;
}

void TextSink::flush() {
    if (buffer_.empty()) return;
    written_ += int64_t(buffer_.size());
    std::string_view piece = buffer_;
    // The receiver must use the piece before it returns, because the buffer is cleared right
    // after.
    flush_(piece);
    buffer_.clear();
}

// The parameters share their names with the members and are moved from, so later uses go through
// this->. The member time is built from this->options, which needs options declared before it. The
// session and the stop flag are held by reference and must outlive the context.
ExportContext::ExportContext(const BackupSession& session, ExportOptions options, std::string runFolder,
                             const ExportCancellation& cancel, Report report)
    : session(session), options(std::move(options)), runFolder(std::move(runFolder)), time(this->options.timeZone),
      cancel(cancel), report(std::move(report)) {
    runFd_.reset(::open(this->runFolder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!runFd_.valid()) throw classifyErrno(errno, this->runFolder);
}

void ExportContext::checkCancelled() const {
    if (cancel.isCancelled()) throw ExportCancelled();
}

void ExportContext::progress(const std::string& message, double done) const {
    if (!report) return;
    const double c = std::clamp(done, 0.0, 1.0);
    report(ExportProgress{kind, message, std::min(1.0, fractionBase + fractionSpan * c)});
}

std::string ExportContext::directory(const std::string& name) {
    platform::makeFolderChainNoFollow(runFd_.get(), runFolder, name, 0755);
    return runFolder + "/" + name;
}

namespace {

// The part of `dir` below the run folder; the exporters only name folders they made.
std::string relativeTo(const std::string& dir, const std::string& root) {
    // An empty result stands for the run folder itself. For the root /a/run, the folder /a/run/x/y
    // gives x/y. A folder outside the root throws.
    if (dir == root) return {};
    if (platform::isBelow(dir, root)) return dir.substr(root.size() + 1);
    throw IOSBackupError::unsafePath("Exports are written only inside their export folder.");
}

} // namespace

std::string ExportContext::write(std::string_view data, const std::string& dir, const std::string& name,
                                 std::optional<platform::TimePoint> modified) {
    return write([data](TextSink& out) { out += data; }, dir, name, modified);
}

// Tries the plain name and then numbered ones until a file can be created, and returns the path it
// used. That path can differ from dir/name, so callers that refer to the file need the result.
std::string ExportContext::write(const std::function<void(TextSink&)>& fill, const std::string& dir,
                                 const std::string& name, std::optional<platform::TimePoint> modified) {
    checkCancelled();
    platform::UniqueFd dirFd = platform::makeFolderChainNoFollow(runFd_.get(), runFolder, relativeTo(dir, runFolder));
    const size_t dot = name.rfind('.');
    // A leading or a final dot starts no extension. The number goes before the last extension
    // only: a.tar.gz becomes a.tar (2).gz, and .profile becomes .profile (2).
    const bool hasExtension = dot != std::string::npos && dot > 0 && dot + 1 < name.size();
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();

    for (int i = 1; i <= 9999; ++i) {
        const std::string candidate = i == 1 ? name : stem + " (" + std::to_string(i) + ")" + extension;
        const std::string path = dir + "/" + candidate;
        // O_EXCL makes the test for a free name and the creation a single step, so two writers
        // cannot get the same file. A link that holds the name also counts as taken.
        platform::UniqueFd fd(
            ::openat(dirFd.get(), candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd.valid()) {
            if (errno == EEXIST) continue;
            throw classifyErrno(errno, path);
        }
        // Device and inode are read from the descriptor, so they identify this very file whatever
        // happens to its name later.
        struct stat created {};
        ::fstat(fd.get(), &created);
        // Removes only the file this call made, not whatever took its name since.
        auto removeOurs = [&] {
            struct stat now {};
            if (::fstatat(dirFd.get(), candidate.c_str(), &now, AT_SYMLINK_NOFOLLOW) == 0 &&
                now.st_dev == created.st_dev && now.st_ino == created.st_ino)
                ::unlinkat(dirFd.get(), candidate.c_str(), 0);
        };
        int64_t size = 0;
        try {
            TextSink out([&](std::string_view piece) {
                if (const int error = platform::writeAll(fd.get(), piece)) throw classifyErrno(error, path);
            });
            fill(out);
            out.flush();
            size = out.written();
            // Some file systems report a failed write only at close, so its result counts as part
            // of the write. release() gives up ownership first, which keeps the descriptor from
            // being closed twice.
            if (::close(fd.release()) != 0) throw classifyErrno(errno, path);
        } catch (...) {
            removeOurs();
            throw;
        }
        // Done after the close, since writing would set the modification time again.
        if (modified) {
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(modified->time_since_epoch()).count();
            struct timespec times[2];
            times[0].tv_sec = times[1].tv_sec = time_t(ns / 1'000'000'000);
            times[0].tv_nsec = times[1].tv_nsec = long(ns % 1'000'000'000);
            // Division truncates towards zero, but the nanoseconds must not be negative. For -1.5
            // s it gives -1 s and -500000000 ns, corrected here to -2 s and 500000000 ns.
            if (times[0].tv_nsec < 0) {
                times[0].tv_nsec = times[1].tv_nsec = times[0].tv_nsec + 1'000'000'000;
                times[0].tv_sec = times[1].tv_sec = times[0].tv_sec - 1;
            }
            ::utimensat(dirFd.get(), candidate.c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        // Reached only once the file is written and closed, so a failed file is not counted.
        ++filesWritten;
        bytesWritten += size;
        currentFiles.push_back(path);
        return path;
    }
    throw IOSBackupError::unsafePath("Too many files with the same name.");
}

// Compares in lower case, so names that differ only in case cannot collide on a case-insensitive
// file system: after Photo, photo becomes photo (2). The number goes at the very end, with no
// regard for an extension.
std::string ExportContext::uniqueName(const std::string& name, std::set<std::string>& used) {
    std::string candidate = name;
    for (int64_t i = 2; used.count(platform::Text::lowercased(candidate)); ++i)
        candidate = name + " (" + std::to_string(i) + ")";
    used.insert(platform::Text::lowercased(candidate));
    return candidate;
}

void ExportContext::skip(const std::string& reason, int64_t count) {
    skipped[reason] += count;
}

namespace ExportText {

// Makes one path segment from free text by replacing characters, joining words with single spaces,
// cutting to maxChars user-visible characters and trimming dots. The fallback is returned as it
// stands, neither cut nor checked, so callers must pass a usable name.
std::string fileName(const std::string& text, const std::string& fallback, size_t maxChars) {
    std::string s = platform::Text::sanitizeUtf8(text);
    // Works on bytes, yet leaves multi-byte UTF-8 intact because those bytes are all 0x80 or
    // above. With the joining below, " a/b:\tc " becomes "a_b_ c".
    for (char& c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == ':')
            c = '_';
        else if (u < 0x21 || u == 0x7F)
            c = ' ';
    }
    std::string joined;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i] == ' ') ++i;
        size_t end = s.find(' ', i);
        if (end == std::string::npos) end = s.size();
        if (end > i) {
            if (!joined.empty()) joined += ' ';
            joined.append(s, i, end - i);
        }
        i = end;
    }
    // Text never has more graphemes than bytes, so the cheap size test spares short names the
    // count.
    if (joined.size() > maxChars && platform::Text::graphemeCount(joined) > maxChars)
        joined = platform::Text::trimmed(platform::Text::truncateGraphemes(joined, maxChars), false);
    // Leading dots would hide the file. Text made up only of dots and spaces ends up empty and
    // takes the fallback.
    const size_t first = joined.find_first_not_of(". ");
    joined =
        first == std::string::npos ? std::string() : joined.substr(first, joined.find_last_not_of(". ") - first + 1);
    if (joined.empty()) joined = fallback;
    return SafePaths::safeSegment(joined).value_or(fallback);
}

namespace {

// Both kinds of quote are escaped, so the result also fits inside an attribute value.
template <typename Out>
void escapeHtml(Out& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '\'': out += "&#39;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
}

} // namespace

std::string html(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    escapeHtml(out, text);
    return out;
}

void appendHtml(TextSink& out, std::string_view text) {
    escapeHtml(out, text);
}

namespace {

// A cell whose quoting and formula guard `shape` decides (its first
// character and whether it holds a quote, a comma or a line break), its text
// written by `pieces`, which calls its argument with each piece in turn.
template <typename Out, typename Pieces>
void appendCellPieces(Out& out, std::string_view shape, const Pieces& pieces) {
    // A spreadsheet may run a cell that starts with one of these characters as a formula, so an
    // apostrophe goes in front, inside the quotes if there are any: =A1,B1 is written as
    // "'=A1,B1". A negative number such as -5 gets it too.
    const bool formula = !shape.empty() && std::string_view("=+-@\t\r").find(shape[0]) != std::string_view::npos;
    const bool quoted = shape.find_first_of("\",\r\n") != std::string_view::npos;
    if (quoted) out += '"';
    if (formula) out += '\'';
    pieces([&](std::string_view piece) {
        if (!quoted) {
            out += piece;
            return;
        }
        // Quotes are doubled one character at a time, so it does not matter where the pieces are
        // split.
        for (char c : piece) {
            if (c == '"') out += '"';
            out += c;
        }
    });
    if (quoted) out += '"';
}

// An absent cell writes nothing, just like an empty one, and appendRow still sets its commas: a,
// none, b gives a,,b.
template <typename Out>
void appendCell(Out& out, std::optional<std::string_view> cell) {
    if (cell) appendCellPieces(out, *cell, [&](const auto& write) { write(*cell); });
}

template <typename Out, typename Cells>
void appendRow(Out& out, const Cells& row) {
    bool first = true;
    for (const auto& cell : row) {
        if (!first) out += ',';
        first = false;
        appendCell(out, cell);
    }
    out += "\r\n";
}

} // namespace

// The UTF-8 byte order mark tells spreadsheet programs the encoding. It belongs at the very start
// of the output, so call this once, before any row.
void csvHeader(std::string& out, const std::vector<std::string>& header) {
    out += "\xEF\xBB\xBF";
    appendRow(out, header);
}

void csvRow(std::string& out, std::initializer_list<std::optional<std::string_view>> cells) {
    appendRow(out, cells);
}

void csvHeader(TextSink& out, const std::vector<std::string>& header) {
    out += "\xEF\xBB\xBF";
    appendRow(out, header);
}

void csvRow(TextSink& out, std::initializer_list<std::optional<std::string_view>> cells) {
    appendRow(out, cells);
}

void csvCell(TextSink& out, std::optional<std::string_view> cell) {
    appendCell(out, cell);
}

void csvCellInPieces(TextSink& out, std::string_view shape,
                     const std::function<void(const std::function<void(std::string_view)>&)>& pieces) {
    appendCellPieces(out, shape, pieces);
}

std::string csv(const std::vector<std::string>& header,
                const std::vector<std::vector<std::optional<std::string>>>& rows) {
    std::string out;
    csvHeader(out, header);
    for (const auto& row : rows) appendRow(out, row);
    return out;
}

// The backslash is in the set as well, so one in the text stays literal and does not escape what
// follows: a_b* becomes a\_b\*.
std::string escapeMarkdown(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (std::string_view("\\`*_#<>[]").find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

} // namespace ExportText

} // namespace orvel::iosbackup
