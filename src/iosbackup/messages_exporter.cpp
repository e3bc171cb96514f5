#include <algorithm>

#include "iosbackup/app_database.h"
#include "iosbackup/device_decoders.h"
#include "iosbackup/exporters.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace orvel::iosbackup::MessagesExporter {

namespace {

constexpr const char* kDomain = "HomeDomain";
constexpr const char* kPath = "Library/SMS/sms.db";

constexpr platform::EnumName<EntryKind> kEntryKinds[] = {
    {EntryKind::message, "message"}, {EntryKind::reaction, "reaction"}, {EntryKind::update, "update"}};

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

std::string cleaned(std::string text) {
    for (size_t at; (at = text.find("\xEF\xBF\xBC")) != std::string::npos;) text.erase(at, 3);
    return platform::Text::trimmed(text);
}

// Words split at white space, joined by single blanks.
std::string oneLine(const std::string& text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
        size_t end = i;
        while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        if (end > i) {
            if (!out.empty()) out += ' ';
            out.append(text, i, end - i);
        }
        i = end;
    }
    return out;
}

std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

const std::vector<std::string> kMessageColumns = {"guid",
                                                  "text",
                                                  "attributedBody",
                                                  "date",
                                                  "is_from_me",
                                                  "service",
                                                  "item_type",
                                                  "group_title",
                                                  "associated_message_guid",
                                                  "associated_message_type",
                                                  "associated_message_emoji"};

} // namespace

struct Record {
    int64_t id = 0;
    std::optional<std::string> handle, guid;
    std::string text;
    std::optional<platform::TimePoint> date;
    bool fromMe = false;
    std::optional<std::string> service;
    std::optional<int64_t> itemType;
    std::optional<std::string> groupTitle, assocGuid;
    std::optional<int64_t> assocType;
    std::optional<std::string> assocEmoji;
};

Scratch::Scratch() = default;
Scratch::~Scratch() = default;

std::span<const platform::EnumName<EntryKind>> enumNames(EntryKind) {
    return kEntryKinds;
}

std::optional<std::string> reactionTarget(const std::optional<std::string>& guid) {
    if (!guid || guid->empty()) return std::nullopt;
    const size_t cut = guid->find_last_of("/:");
    std::string target = cut == std::string::npos ? *guid : guid->substr(cut + 1);
    if (target.empty()) return std::nullopt;
    return target;
}

std::vector<Chat> loadChats(SQLiteDB& db) {
    std::map<int64_t, std::vector<std::string>> participants;
    if (db.hasTable("chat_handle_join") && db.hasTable("handle"))
        db.query("SELECT j.chat_id AS chat, h.id AS handle FROM chat_handle_join j JOIN handle h ON h.ROWID = "
                 "j.handle_id ORDER BY j.chat_id, h.ROWID",
                 [&](const SQLRow& r) {
                     auto chat = r.integer("chat");
                     auto handle = r.text("handle");
                     if (chat && handle) participants[*chat].push_back(*handle);
                 });
    std::vector<Chat> chats;
    db.query("SELECT ROWID AS id, " + SQLiteDB::pick(db.columns("chat"), {"chat_identifier", "display_name", "style"}) +
                 " FROM chat ORDER BY ROWID",
             [&](const SQLRow& r) {
                 auto id = r.integer("id");
                 if (!id) return;
                 Chat chat;
                 chat.id = *id;
                 chat.participants = participants[*id];
                 const auto& people = chat.participants;
                 if (auto name = nonEmpty(r.text("display_name"))) {
                     chat.title = *name;
                 } else if (!people.empty()) {
                     std::vector<std::string> first(people.begin(),
                                                    people.begin() + std::min<size_t>(4, people.size()));
                     chat.title = joined(first, ", ");
                     if (people.size() > 4) chat.title += " and " + std::to_string(people.size() - 4) + " more";
                 } else if (auto identifier = nonEmpty(r.text("chat_identifier"))) {
                     chat.title = *identifier;
                 } else {
                     chat.title = "Conversation";
                 }
                 chat.isGroup = r.integer("style") == 43 || people.size() > 1;
                 chats.push_back(std::move(chat));
             });
    return chats;
}

std::map<int64_t, std::vector<std::string>> loadAttachmentNames(SQLiteDB& db) {
    std::map<int64_t, std::vector<std::string>> names;
    if (!db.hasTable("attachment") || !db.hasTable("message_attachment_join")) return names;
    db.query("SELECT j.message_id AS message, " +
                 SQLiteDB::pick(db.columns("attachment"), {"filename", "transfer_name"}, "a.") +
                 " FROM message_attachment_join j JOIN attachment a ON a.ROWID = j.attachment_id ORDER BY "
                 "j.message_id, a.ROWID",
             [&](const SQLRow& r) {
                 auto message = r.integer("message");
                 if (!message) return;
                 std::string name;
                 if (auto transfer = nonEmpty(r.text("transfer_name")))
                     name = *transfer;
                 else if (auto file = r.text("filename"); file && !platform::lastComponent(*file).empty())
                     name = platform::lastComponent(*file);
                 else
                     name = "attachment";
                 names[*message].push_back(name);
             });
    return names;
}

void loadEntries(SQLiteDB& db, const Chat& chat, const std::set<std::string>& mcols,
                 const std::map<int64_t, std::vector<std::string>>& attachments, ExportContext& context,
                 Scratch& scratch) {
    std::vector<Record>& records = scratch.records;
    records.clear();
    db.query("SELECT m.ROWID AS id, h.id AS handle, " + SQLiteDB::pick(mcols, kMessageColumns, "m.") +
                 " FROM chat_message_join j JOIN message m ON m.ROWID = j.message_id LEFT JOIN handle h ON h.ROWID = "
                 "m.handle_id WHERE j.chat_id = ? ORDER BY m.date, m.ROWID",
             {chat.id}, {}, [&](const SQLRow& r) {
                 Record rec;
                 rec.id = r.integer("id").value_or(0);
                 rec.handle = r.text("handle");
                 rec.guid = r.text("guid");
                 std::string text = r.text("text").value_or("");
                 if (text.empty())
                     if (auto body = r.blob("attributedBody"))
                         if (auto decoded = TypedStream::text(*body)) text = *decoded;
                 rec.text = cleaned(std::move(text));
                 rec.date = AppleDates::message(r.real("date"));
                 rec.fromMe = r.integer("is_from_me") == 1;
                 rec.service = r.text("service");
                 rec.itemType = r.integer("item_type");
                 rec.groupTitle = r.text("group_title");
                 rec.assocGuid = r.text("associated_message_guid");
                 rec.assocType = r.integer("associated_message_type");
                 rec.assocEmoji = r.text("associated_message_emoji");
                 records.push_back(std::move(rec));
             });
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        if (a.date != b.date) return !a.date || (b.date && *a.date < *b.date);
        return a.id < b.id;
    });
    std::map<std::string, std::string> byGuid;
    for (const auto& rec : records)
        if (rec.guid) byGuid[*rec.guid] = rec.text;

    std::vector<Entry>& entries = scratch.entries;
    entries.clear();
    for (const auto& rec : records) {
        Entry entry;
        entry.date = rec.date;
        entry.fromMe = rec.fromMe;
        entry.sender = rec.fromMe ? std::nullopt : nonEmpty(rec.handle);
        entry.service = nonEmpty(rec.service);
        const std::string actor = rec.fromMe ? "You" : entry.sender.value_or("Someone");
        std::optional<std::string> verb;
        bool adding = true;
        const int64_t type = rec.assocType.value_or(-1);
        if (type == 1000) {
            verb = "Put a sticker on";
        } else if (type >= 2000 && type <= 2007) {
            verb = reactionVerbs[type - 2000];
        } else if (type >= 3000 && type <= 3007) {
            verb = reactionVerbs[type - 3000];
            adding = false;
        }
        if (verb) {
            if (rec.assocEmoji && !rec.assocEmoji->empty() && *verb == "Reacted to")
                verb = "Reacted " + *rec.assocEmoji + " to";
            std::string target = "a message";
            if (auto guid = reactionTarget(rec.assocGuid)) {
                auto it = byGuid.find(*guid);
                if (it != byGuid.end() && !it->second.empty()) {
                    std::string line = oneLine(it->second);
                    if (platform::Text::graphemeCount(line) > 60)
                        line = platform::Text::truncateGraphemes(line, 60) + "…";
                    target = "“" + line + "”";
                }
            }
            const std::string lower = platform::Text::lowercased(*verb);
            entry.kind = EntryKind::reaction;
            entry.text = adding ? actor + " " + lower + " " + target
                                : actor + " removed a reaction (" + lower + ") from " + target;
        } else if (rec.itemType && *rec.itemType != 0) {
            entry.kind = EntryKind::update;
            entry.text = rec.groupTitle && !rec.groupTitle->empty()
                             ? actor + " named the conversation “" + *rec.groupTitle + "”"
                             : "The conversation changed (people or name).";
        } else {
            auto it = attachments.find(rec.id);
            if (it != attachments.end()) entry.attachments = it->second;
            if (rec.text.empty() && entry.attachments.empty()) {
                context.skip("Message with no readable text", 1);
                continue;
            }
            entry.text = rec.text;
        }
        entries.push_back(std::move(entry));
    }
}

namespace {

const char* const kStyle[] = {
    "body{font:15px/1.4 system-ui,sans-serif;max-width:46rem;margin:0 auto;padding:1.5rem "
    "1rem;color:#1c1c1e;background:#fff}",
    "h1{font-size:20px;margin:0}p.sub{color:#6e6e73;font-size:13px;margin:.25rem 0 1.5rem}",
    ".day{text-align:center;color:#6e6e73;font-size:12px;margin:1.25rem 0 .5rem;clear:both}",
    ".note{text-align:center;color:#6e6e73;font-size:12px;margin:.35rem 0;clear:both}",
    ".msg{max-width:75%;margin:.2rem 0;padding:.45rem .7rem;border-radius:1rem;clear:both;white-space:pre-wrap;"
    "overflow-wrap:anywhere}",
    ".msg.me{float:right;background:#0b6bcb;color:#fff}.msg.them{float:left;background:#ececee}",
    ".who{font-size:12px;font-weight:600;margin-bottom:.15rem}.time{font-size:11px;opacity:.7;margin-top:.15rem}",
    ".att{font-style:italic;opacity:.8}",
    "main::after{content:\"\";display:block;clear:both}",
};

std::string div(const std::string& cls, const std::string& content) {
    return "<div class=\"" + cls + "\">" + content + "</div>";
}

} // namespace

std::string renderHTML(const Chat& chat, const std::vector<Entry>& entries, const TimeFormatter& time) {
    using ExportText::html;
    std::vector<std::string> lines;
    std::optional<std::string> lastDay;
    for (const auto& e : entries) {
        const std::string stamp = e.date ? time.df(*e.date) : std::string();
        const std::string day = stamp.substr(0, std::min<size_t>(10, stamp.size()));
        const std::string clock = stamp.size() >= 16 ? stamp.substr(11, 5) : std::string();
        std::string line;
        if (!stamp.empty() && day != lastDay) {
            line += div("day", html(day));
            lastDay = day;
        }
        if (e.kind != EntryKind::message) {
            line += div("note", html(e.text) + (clock.empty() ? "" : " · " + html(clock)));
        } else {
            std::string inner;
            if (!e.fromMe && chat.isGroup && e.sender) inner += div("who", html(*e.sender));
            if (!e.text.empty()) inner += div("text", html(e.text));
            for (const auto& a : e.attachments) inner += div("att", html("[Attachment: " + a + "]"));
            std::string when = html(clock);
            if (e.service && *e.service != "iMessage") when += " · " + html(*e.service);
            inner += div("time", when);
            line += div(std::string("msg ") + (e.fromMe ? "me" : "them"), inner);
        }
        lines.push_back(std::move(line));
    }
    std::vector<std::string> sub;
    const std::string people = joined(chat.participants, ", ");
    if (chat.isGroup)
        sub.push_back(std::to_string(chat.participants.size()) + " people: " + people);
    else
        sub.push_back(people);
    sub.push_back(std::to_string(entries.size()) + " entries");
    sub.erase(std::remove(sub.begin(), sub.end(), std::string()), sub.end());

    const std::string title = html(chat.title);
    std::string page = "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
                       "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
                       "'unsafe-inline'\">\n"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
                       "<title>" +
                       title + "</title>\n<style>\n";
    for (const char* rule : kStyle) page += std::string(rule) + "\n";
    page += "</style></head><body><h1>" + title + "</h1><p class=\"sub\">" + html(joined(sub, " · ")) + "</p><main>\n";
    page += joined(lines, "\n") + "\n</main></body></html>\n";
    return page;
}

std::string renderCSV(const std::vector<Entry>& entries, const TimeFormatter& time) {
    std::string out;
    out.reserve(64 + entries.size() * 96);
    ExportText::csvHeader(out, {"Date", "From", "Type", "Service", "Text", "Attachments"});
    for (const auto& e : entries) {
        const std::optional<std::string> date = e.date ? std::optional(time.df(*e.date)) : std::nullopt;
        const std::optional<std::string> attachments =
            e.attachments.empty() ? std::nullopt : std::optional(joined(e.attachments, "; "));
        ExportText::csvRow(out, {date, e.fromMe ? std::optional<std::string_view>("Me") : e.sender,
                                 platform::rawValue(e.kind), e.service, e.text, attachments});
    }
    return out;
}

ExportItemResult exportKind(ExportContext& context) {
    ExportItemResult result;
    result.kind = ExportKind::messages;
    auto db = AppDatabase::load(context.session, kDomain, kPath, context.cancel.flag());
    if (!db) {
        result.notInBackup = true;
        return result;
    }
    const auto mcols = db->columns("message");
    if (!mcols.count("date") || !db->hasTable("chat") || !db->hasTable("chat_message_join")) {
        context.notes.push_back("The message database has a layout Orvel does not know.");
        result.error = "Unknown message database layout.";
        return result;
    }
    const auto chats = loadChats(*db);
    const auto attachments = loadAttachmentNames(*db);
    const std::string folder = context.directory("Messages");
    std::set<std::string> used;
    Scratch scratch;
    const auto& entries = scratch.entries;
    const size_t n = chats.size();
    for (size_t j = 0; j < n; ++j) {
        context.checkCancelled();
        context.progress("Messages: conversation " + std::to_string(j + 1) + " of " + std::to_string(n),
                         double(j) / double(std::max<size_t>(n, 1)));
        loadEntries(*db, chats[j], mcols, attachments, context, scratch);
        if (entries.empty()) continue;
        const std::string base =
            ExportContext::uniqueName(ExportText::fileName(chats[j].title, "Conversation", 80), used);
        const auto modified = entries.back().date;
        if (context.options.messagesFormat != MessagesFormat::csv)
            context.write(renderHTML(chats[j], entries, context.time), folder, base + ".html", modified);
        if (context.options.messagesFormat != MessagesFormat::html)
            context.write(renderCSV(entries, context.time), folder, base + ".csv", modified);
        result.count += int64_t(entries.size());
        result.groups += 1;
    }
    context.notes.push_back(
        "Messages: attachment files, message effects, edit history and link previews are not exported.");
    return result;
}

std::optional<std::pair<int64_t, int64_t>> counts(const BackupSession& session) {
    try {
        auto db = AppDatabase::load(session, kDomain, kPath);
        if (!db || !db->hasTable("message")) return std::nullopt;
        const int64_t messages = db->scalar("SELECT count(*) FROM message").value_or(0);
        const int64_t conversations =
            db->hasTable("chat_message_join")
                ? db->scalar("SELECT count(DISTINCT chat_id) FROM chat_message_join").value_or(0)
                : 0;
        return std::pair(messages, conversations);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace orvel::iosbackup::MessagesExporter
