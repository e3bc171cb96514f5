#pragma once
// The five exporters of a device backup export. Each answers the result for
// its kind or throws; each opens its own database and closes it on every way
// out; `counts` never throws and answers none when it has nothing to give
// (also once `cancel` has stopped it).
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "iosbackup/export_context.h"
#include "iosbackup/export_types.h"

namespace orvel::iosbackup {

class SQLiteDB;

namespace MessagesExporter {

struct Chat {
    int64_t id = 0;
    std::string title;
    std::vector<std::string> participants;
    bool isGroup = false;
};

enum class EntryKind { message, reaction, update };
std::span<const platform::EnumName<EntryKind>> enumNames(EntryKind);

struct Entry {
    std::optional<platform::TimePoint> date;
    bool fromMe = false;
    std::optional<std::string> sender;
    std::optional<std::string> service;
    EntryKind kind = EntryKind::message;
    std::string text;
    // A text too large to keep (over keepBytes): read again from the
    // database, by its message's row, when it is written.
    std::optional<int64_t> textRow;
    std::vector<std::string> attachments;
};

inline constexpr size_t keepBytes = 4 * 1024 * 1024;
// Hands the stored bytes of a message's text, by its row, to `use`.
using LargeTextReader = std::function<void(int64_t row, const std::function<void(std::string_view raw)>& use)>;

inline constexpr const char* reactionVerbs[] = {"Loved",      "Liked",      "Disliked",   "Laughed at",
                                                "Emphasised", "Questioned", "Reacted to", "Put a sticker on"};

ExportItemResult exportKind(ExportContext& context);
// (messages, conversations)
std::optional<std::pair<int64_t, int64_t>> counts(const BackupSession& session,
                                                  const platform::CancelFlag& cancel = {});
std::vector<Chat> loadChats(SQLiteDB& db);
std::map<int64_t, std::vector<std::string>> loadAttachmentNames(SQLiteDB& db);
struct Record; // one message row as read
// Storage a run reuses from one conversation to the next: a run exports
// thousands, and memory handed back at the end of each is taken again at the
// start of the next.
struct Scratch {
    Scratch();
    ~Scratch();
    std::vector<Record> records;
    std::vector<Entry> entries;
};
// Fills scratch.entries (emptied first) with the conversation's entries.
void loadEntries(SQLiteDB& db, const Chat& chat, const std::set<std::string>& mcols,
                 const std::map<int64_t, std::vector<std::string>>& attachments, ExportContext& context,
                 Scratch& scratch);
std::optional<std::string> reactionTarget(const std::optional<std::string>& guid);
// Written as they are made (a file's sink flushes every MiB); the string forms are the same text whole.
void renderHTML(const Chat& chat, const std::vector<Entry>& entries, const TimeFormatter& time, TextSink& out,
                const LargeTextReader& large = {});
void renderCSV(const std::vector<Entry>& entries, const TimeFormatter& time, TextSink& out,
               const LargeTextReader& large = {});
std::string renderHTML(const Chat& chat, const std::vector<Entry>& entries, const TimeFormatter& time);
std::string renderCSV(const std::vector<Entry>& entries, const TimeFormatter& time);

} // namespace MessagesExporter

namespace NotesExporter {

struct Note {
    std::string title;
    std::optional<std::string> folder;
    std::optional<platform::TimePoint> created;
    std::optional<platform::TimePoint> modified;
    std::string text;
};

ExportItemResult exportKind(ExportContext& context);
std::optional<int64_t> counts(const BackupSession& session, const platform::CancelFlag& cancel = {});
std::string renderHTML(const Note& note, const TimeFormatter& time);
std::string renderMarkdown(const Note& note, const TimeFormatter& time);
std::string htmlToText(const std::string& html);

} // namespace NotesExporter

namespace ContactsExporter {

enum class Prop { phone, email, address, url };

ExportItemResult exportKind(ExportContext& context);
std::optional<int64_t> counts(const BackupSession& session, const platform::CancelFlag& cancel = {});
std::map<int64_t, std::string> loadPhotos(const BackupSession& session, platform::CancelFlag cancel = {});
std::string vcardEscape(const std::string& text);
std::string cleanLabel(const std::optional<std::string>& label);
std::string typeParam(const std::optional<std::string>& label, Prop prop);
std::optional<std::string> imageType(std::string_view bytes);
std::string fold(const std::string& line);

} // namespace ContactsExporter

namespace CalendarExporter {

ExportItemResult exportKind(ExportContext& context);
std::optional<int64_t> counts(const BackupSession& session, const platform::CancelFlag& cancel = {});
std::string stamp(platform::TimePoint date);
std::string day(platform::TimePoint date);
std::string icsEscape(const std::string& text);

} // namespace CalendarExporter

namespace CallsExporter {

ExportItemResult exportKind(ExportContext& context);
std::optional<int64_t> counts(const BackupSession& session, const platform::CancelFlag& cancel = {});
const std::map<int64_t, std::string>& types();

} // namespace CallsExporter

} // namespace orvel::iosbackup
