/*
 * Turns the text printed by snapshot tools into findings and adds one for purgeable space. The
 * tmutil tool is asked first; when it cannot be started, snapper and Timeshift are tried instead,
 * and when it starts but fails, a note says so. Tool output is split into trimmed lines before a
 * parser picks the rows it recognises and skips the rest. The capacity check follows and does not
 * depend on how the snapshot part ended. Everything gathers in one DetectorResult, with candidates
 * for what was found and notes for what could not be checked.
 */
#include "reclaim/system/snapshots_detector.h"

#include <algorithm>

#include "platform/calendar.h"
#include "platform/formatters.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace orvel::reclaim {

namespace {

constexpr const char* kTool = "/usr/bin/tmutil";
constexpr double kTimeout = 10;
// Text for display only: it goes into the evidence and commandPreview and is not handed to the
// runner here.
constexpr const char* kThinCommand = "sudo tmutil thinlocalsnapshots / 9999999999 4";
// Used twice: to pick snapshot names out of the output, and to strip them down to their date when
// tmutil gives no dates.
constexpr std::string_view kPrefix = "com.apple.TimeMachine.";

// Length of a line break starting at i (0 when none): LF, CR, CRLF, VT, FF, NEL, LS, PS.
size_t lineBreak(const std::string& s, size_t i) {
    // The cast matters where char is signed: a byte such as 0xC2 would be negative and match none
    // of the tests below.
    unsigned char c = static_cast<unsigned char>(s[i]);
    // CRLF counts as one break of length 2, so the LF does not start a line of its own.
    if (c == '\r') return i + 1 < s.size() && s[i + 1] == '\n' ? 2 : 1;
    if (c == '\n' || c == '\v' || c == '\f') return 1;
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x85) return 2;
    if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9))
        return 3;
    return 0;
}

// Length of a tab or space separator at i, or 0.
size_t spaceAt(std::string_view s, size_t i) {
    // Reads past the end give 0, which matches no separator byte, so a multi-byte sequence cut off
    // at the end of the text counts as content.
    auto at = [&](size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
    unsigned c = at(i);
    if (c == '\t' || c == ' ') return 1;
    // From here on the separators are UTF-8 sequences, so the result is their byte length and the
    // caller must advance by that much, not by one.
    if (c == 0xC2 && at(i + 1) == 0xA0) return 2;
    if (c == 0xE1 && at(i + 1) == 0x9A && at(i + 2) == 0x80) return 3;
    if (c == 0xE2 && at(i + 1) == 0x80 && ((at(i + 2) >= 0x80 && at(i + 2) <= 0x8A) || at(i + 2) == 0xAF)) return 3;
    if (c == 0xE2 && at(i + 1) == 0x81 && at(i + 2) == 0x9F) return 3;
    if (c == 0xE3 && at(i + 1) == 0x80 && at(i + 2) == 0x80) return 3;
    return 0;
}

// For "  a b " start becomes 2 and lastContent ends at 5, which gives "a b": the inner space stays
// because content follows it. A line of separators alone gives an empty string.
std::string trimmed(std::string_view line) {
    size_t start = 0;
    while (size_t n = spaceAt(line, start)) start += n;
    size_t end = line.size();
    // Walk forward to find where the trailing run of separators starts.
    size_t lastContent = start;
    // Going forward keeps multi-byte separators whole; from the back, their last byte alone could
    // not be told from the tail of another character.
    for (size_t i = start; i < end;) {
        if (size_t n = spaceAt(line, i)) {
            i += n;
        } else {
            // Content advances byte by byte, and lastContent is one past the latest content byte,
            // so it stays put while separators go by.
            ++i;
            lastContent = i;
        }
    }
    return std::string(line.substr(start, lastContent - start));
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i <= text.size();) {
        // The end of the text is treated as a break of length 1, so a last line without a newline
        // is still added; i then passes text.size() and the loop ends.
        size_t n = i < text.size() ? lineBreak(text, i) : 1;
        if (n == 0) {
            ++i;
            continue;
        }
        // Lines of zero length are dropped here, but a line holding only separators still comes
        // out as an empty string, so callers must cope with empty entries.
        if (i > start) out.push_back(trimmed(std::string_view(text).substr(start, i - start)));
        i += n;
        start = i;
    }
    return out;
}

// Takes exactly 17 characters: "2024-01-05-100001" has dashes at 4, 7 and 10 and reads as 2024, 1,
// 5, then 10:00:01. Anything else gives no date, which is how parseDates skips unrelated lines.
std::optional<TimePoint> parseDate(const std::string& line) {
    // yyyy-MM-dd-HHmmss, nothing more.
    if (line.size() != 17 || line[4] != '-' || line[7] != '-' || line[10] != '-') return std::nullopt;
    // With digits proven at each of these places, std::stoi below cannot throw and cannot accept a
    // sign or a space.
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 13, 14, 15, 16})
        if (line[i] < '0' || line[i] > '9') return std::nullopt;
    auto number = [&](size_t at, size_t length) { return std::stoi(line.substr(at, length)); };
    int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    int hour = number(11, 2), minute = number(13, 2), second = number(15, 2);
    // fromLocal would roll impossible fields over, so they are refused first.
    if (hour > 23 || minute > 59 || second > 59 || !platform::startOfLocalDay(year, month, day)) return std::nullopt;
    // An Error from the conversion becomes "no date", so one odd line does not cost the caller the
    // other dates.
    try {
        return platform::fromLocal(year, month, day, hour, minute, second);
    } catch (const Error&) {
        return std::nullopt;
    }
}

// A tool that started can still have timed out or returned a non-zero status; its output is parsed
// only when all three conditions hold.
bool succeeded(const CommandOutput& output) {
    return output.launched && !output.timedOut && output.status == 0;
}

// The part must not be empty: find would match at 0 and erase nothing, and the loop would not end.
// Text that closes up around a removed part is searched again from the start.
std::string removeAll(std::string text, std::string_view part) {
    for (size_t at; (at = text.find(part)) != std::string::npos;) text.erase(at, part.size());
    return text;
}

} // namespace

// The names keep their prefix and suffix; run strips them only when it has to derive dates.
std::vector<std::string> SnapshotsDetector::parseSnapshotNames(const std::string& text) {
    std::vector<std::string> names;
    for (auto& line : lines(text))
        if (line.starts_with(kPrefix)) names.push_back(std::move(line));
    return names;
}

std::vector<TimePoint> SnapshotsDetector::parseDates(const std::string& text) {
    std::vector<TimePoint> dates;
    for (const auto& line : lines(text))
        if (auto date = parseDate(line)) dates.push_back(*date);
    // run relies on this order when it takes the first date as the oldest and the last as the
    // newest.
    std::sort(dates.begin(), dates.end());
    return dates;
}

// Finds columns by header name, so their order does not matter. Without a "number" column nothing
// can be named and the result is empty; missing "date" or "used-space" columns just leave those
// values empty.
std::vector<SnapshotsDetector::Snapshot> SnapshotsDetector::parseSnapper(const std::string& csv) {
    std::vector<Snapshot> out;
    const auto rows = lines(csv);
    if (rows.empty()) return out;
    auto cells = [](const std::string& row) {
        // Starts with one empty field and adds another at each comma, so empty cells keep their
        // place: "1,,5" gives "1", "" and "5".
        std::vector<std::string> fields(1);
        for (char c : row) {
            if (c == ',')
                fields.emplace_back();
            else
                fields.back() += c;
        }
        return fields;
    };
    const auto header = cells(rows.front());
    auto column = [&](const char* name) -> std::optional<size_t> {
        const auto found = std::find(header.begin(), header.end(), name);
        return found == header.end() ? std::nullopt : std::optional(size_t(found - header.begin()));
    };
    const auto number = column("number"), date = column("date"), used = column("used-space");
    if (!number) return out;
    for (size_t i = 1; i < rows.size(); ++i) {
        const auto fields = cells(rows[i]);
        // A row whose cell count differs from the header is dropped, because its cells could not
        // be matched to column names; the check also keeps the indexing by column within bounds.
        if (fields.size() != header.size() || fields[*number] == "0" || fields[*number].empty()) continue;
        Snapshot snapshot{fields[*number], date ? fields[*date] : std::string(), std::nullopt};
        // Digits only and at most 18 of them: the largest such number is below the int64_t limit
        // of about 9.22e18, so std::stoll cannot overflow. Other text leaves the size unset.
        if (used && !fields[*used].empty() && fields[*used].find_first_not_of("0123456789") == std::string::npos &&
            fields[*used].size() < 19)
            snapshot.bytes = std::stoll(fields[*used]);
        out.push_back(std::move(snapshot));
    }
    return out;
}

// The first group becomes the name and the second the date, so the sample row below gives "0" and
// "2024-01-05_10-00-01". Lines that do not match are skipped. Unlike parseSnapper this keeps
// number 0, and no size is read.
std::vector<SnapshotsDetector::Snapshot> SnapshotsDetector::parseTimeshift(const std::string& text) {
    // Rows such as "0    >  2024-01-05_10-00-01  O     before upgrade".
    static const auto row = platform::Regex::compile("^\\s*([0-9]+)\\s+>\\s+([0-9]{4}-[0-9]{2}-[0-9]{2}_[0-9-]+)");
    std::vector<Snapshot> out;
    for (const auto& line : lines(text))
        if (auto match = row.firstMatch(line); match && match->group(1) && match->group(2))
            out.push_back({*match->group(1), *match->group(2), std::nullopt});
    return out;
}

// Linux: the snapshots snapper or Timeshift keep, read only, never removed.
void SnapshotsDetector::linuxSnapshots(DetectorResult& result) const {
    // One row per tool: what to run and which parser reads its output. A further tool needs only a
    // row here and a parser with the same signature.
    struct Tool {
        const char* name;
        const char* executable;
        std::vector<std::string> arguments;
        std::vector<Snapshot> (*parse)(const std::string&);
    };
    // Set once a tool has started, even if it then fails, so the closing note appears only when
    // neither could be started.
    bool anyTool = false;
    for (const Tool& tool : {Tool{"snapper", "/usr/bin/snapper", {"--csvout", "list"}, &parseSnapper},
                             Tool{"Timeshift", "/usr/bin/timeshift", {"--list"}, &parseTimeshift}}) {
        // The runner is used without a check, so callers must make sure it is set, as run does.
        const auto output = config().runner->run(tool.executable, tool.arguments, kTimeout);
        if (!output.launched) continue;
        anyTool = true;
        if (!succeeded(output)) {
            result.notes.push_back("Could not check " + std::string(tool.name) + " snapshots (" +
                                   (output.timedOut ? "it timed out" : "it returned an error; it may need root") +
                                   "). Nothing was changed.");
            continue;
        }
        const auto snapshots = tool.parse(output.stdout);
        if (snapshots.empty()) continue;
        const std::string n = std::to_string(snapshots.size());
        int64_t bytes = 0;
        // A snapshot without a size adds 0, so the total is a lower bound when only some sizes are
        // known. The addition saturates instead of overflowing.
        for (const auto& snapshot : snapshots) bytes = saturatingAdd(bytes, snapshot.bytes.value_or(0));
        ReclaimCandidate c;
        c.id = "snapshots." + platform::Text::lowercased(tool.name);
        c.title = std::string(tool.name) + " snapshots (" + n + ")";
        c.summary = std::string(tool.name) + " keeps " + n +
                    " snapshot(s) of your file system so you can go back to an earlier state. They hold older "
                    "copies of files and can take a lot of space.";
        c.consequence = "Orvel only reports them and never removes them. Manage them with " + std::string(tool.name) +
                        " itself, which decides what an older snapshot still protects.";
        c.bytes = bytes;
        c.itemCount = static_cast<int64_t>(snapshots.size());
        c.risk = ReclaimRisk::review;
        c.category = ReclaimCategory::snapshots;
        c.action = ReclaimAction::reportOnly;
        c.regenerates = true;
        c.regenerationNote = std::string(tool.name) + " makes new snapshots on its own schedule.";
        c.evidence = {std::string(tool.name) + " lists " + n + " snapshot(s)"};
        // A total of 0 is taken as "size not reported", so the text does not claim that the
        // snapshots use no space.
        c.evidence.push_back(bytes > 0 ? "Space " + std::string(tool.name) +
                                             " reports for them: " + platform::byteCountFile(bytes)
                                       : std::string(tool.name) + " does not report their size, so none is shown");
        // Joined as "1 (2024-01-05), 2": the date in brackets is left out when the tool gave none.
        std::string names;
        for (const auto& snapshot : snapshots)
            names +=
                (names.empty() ? "" : ", ") + snapshot.name + (snapshot.date.empty() ? "" : " (" + snapshot.date + ")");
        c.evidence.push_back("Snapshots: " + names);
        result.candidates.push_back(std::move(c));
    }
    if (!anyTool)
        result.notes.push_back("Could not check local snapshots: neither Time Machine nor a Linux snapshot tool "
                               "(snapper, Timeshift) is installed. Nothing was changed.");
}

DetectorResult SnapshotsDetector::run(const ReclaimContext& context, const ProgressFn& progress) const {
    DetectorResult result;
    if (progress) progress("Asking the system which local snapshots exist (read-only)");
    // Without a runner an empty CommandOutput stands in, and the runner test on the next line then
    // keeps linuxSnapshots from being called.
    auto names = config().runner ? config().runner->run(kTool, {"listlocalsnapshots", "/"}, kTimeout) : CommandOutput{};
    // Failing to start is read as "Time Machine is not here"; a tmutil that starts and then fails
    // goes to the next branch and does not fall back to the Linux tools.
    if (!names.launched && config().runner) {
        linuxSnapshots(result);
    } else if (!succeeded(names)) {
        result.notes = {"Could not check Time Machine local snapshots (" +
                        std::string(names.timedOut ? "tmutil timed out" : "tmutil unavailable or returned an error") +
                        "). Nothing was changed."};
    } else {
        auto found = parseSnapshotNames(names.stdout);
        auto datesRun = config().runner->run(kTool, {"listlocalsnapshotdates"}, kTimeout);
        std::vector<TimePoint> dates;
        if (succeeded(datesRun)) dates = parseDates(datesRun.stdout);
        // Falls back to the dates inside the names:
        // "com.apple.TimeMachine.2024-01-05-100001.local" loses prefix and suffix and becomes
        // "2024-01-05-100001", which parseDate accepts. The added newline keeps the names on
        // separate lines.
        if (dates.empty()) {
            std::string derived;
            for (const auto& name : found) derived += removeAll(removeAll(name, kPrefix), ".local") + "\n";
            dates = parseDates(derived);
        }
        if (found.empty()) {
            result.notes = {"No Time Machine local snapshots found on this computer."};
        } else {
            const std::string n = std::to_string(found.size());
            ReclaimCandidate c;
            c.id = "snapshots.timemachine";
            c.title = "Time Machine local snapshots (" + n + ")";
            c.summary = "Time Machine keeps hourly snapshots of your disk on this computer, so you can restore files "
                        "while your backup drive is away. They can take a lot of space, and the system usually removes "
                        "them by itself when space is needed.";
            c.consequence = "Thinning them frees the space they hold, but you lose the ability to restore older "
                            "versions of files from these local snapshots. Backups on your Time Machine drive are not "
                            "affected. Orvel will never run this; the command is shown so you can copy it into "
                            "Terminal yourself, which asks for your password.";
            // These are snapshot names as tmutil lists them, not file system paths.
            c.paths = found;
            // Zero stands for "unknown" here; the evidence below tells the user that no size is
            // reported.
            c.bytes = 0;
            c.itemCount = static_cast<int64_t>(found.size());
            c.risk = ReclaimRisk::review;
            c.category = ReclaimCategory::snapshots;
            c.action = ReclaimAction::systemCommand;
            c.regenerates = true;
            c.regenerationNote = "Time Machine creates new snapshots while it is on.";
            c.evidence = {"The system lists " + n + " local snapshot(s) on /",
                          "The system does not report how much space snapshots use, so no size is shown here (Orvel "
                          "will not guess)"};
            if (!dates.empty()) {
                std::string days;
                for (const auto& date : dates) days += (days.empty() ? "" : ", ") + Fmt::date(date);
                c.evidence.push_back("Snapshot dates: " + days);
            }
            c.evidence.push_back("Command to copy into Terminal yourself (Orvel never runs it): " +
                                 std::string(kThinCommand));
            // Front and back exist only when there are dates; without them lastUsed stays unset.
            if (!dates.empty()) {
                c.evidence.push_back("Oldest snapshot: " + Fmt::ago(dates.front(), context.now));
                c.evidence.push_back("Newest snapshot: " + Fmt::ago(dates.back(), context.now));
                c.lastUsed = dates.back();
            }
            c.commandPreview = kThinCommand;
            result.candidates.push_back(std::move(c));
        }
    }

    auto capacity = config().capacity ? config().capacity(context.home) : std::nullopt;
    // The strict comparison means the difference is above zero: 80 GB for important use and 50 GB
    // available give 30 GB purgeable, while equal figures give no finding.
    if (capacity && capacity->importantUsage > capacity->available) {
        const int64_t purgeable = capacity->importantUsage - capacity->available;
        const std::string size = platform::byteCountFile(purgeable);
        ReclaimCandidate c;
        c.id = "snapshots.purgeable";
        c.title = "Purgeable space";
        c.summary = "The system reports " + size +
                    " as 'purgeable': space it can free by itself when something needs it (for example cached iCloud "
                    "files, snapshots and some caches). It counts as used in some tools and free in others, which is "
                    "why numbers differ.";
        c.consequence = "Nothing to do. The system frees this automatically when space is needed. Orvel only reports "
                        "it.";
        c.bytes = purgeable;
        c.risk = ReclaimRisk::safe;
        c.category = ReclaimCategory::snapshots;
        c.action = ReclaimAction::reportOnly;
        c.regenerates = true;
        c.evidence = {"Free right now: " + platform::byteCountFile(capacity->available),
                      "Free if purgeable space is released: " + platform::byteCountFile(capacity->importantUsage),
                      "Purgeable = " + platform::byteCountFile(capacity->importantUsage) + " \u2212 " +
                          platform::byteCountFile(capacity->available) + " = " + size};
        result.candidates.push_back(std::move(c));
    }
    return result;
}

} // namespace orvel::reclaim
