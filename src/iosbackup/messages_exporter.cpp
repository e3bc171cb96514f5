/*
 * Turns the message database of a backup into an HTML page, a CSV table or both for each
 * conversation that has entries. exportKind opens the database and loads the chats and attachment
 * names once; then, chat by chat, loadEntries reads the joined rows into records, sorts them,
 * resolves reactions and builds the entries that the renderers write to a TextSink. Scratch
 * carries the record and entry buffers from chat to chat, so a chat's files must be written before
 * the next load overwrites them. A message text above keepBytes does not travel in its entry: the
 * entry holds the row id, and the renderers fetch the text through a LargeTextReader and clean it
 * in pieces. counts stands apart and only asks for totals.
 */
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

// Turns an empty text into an absent one, so that the fallback chains for titles, senders and
// attachment names treat an empty column like a NULL one.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
    if (text && text->empty()) return std::nullopt;
    return text;
}

constexpr std::string_view kReplacement = "\xEF\xBF\xBC";

// Without object replacement characters (U+FFFC), in place, in one pass.
void removeReplacements(std::string& text) {
    if (text.find(kReplacement) == std::string::npos) return;
    // kept never runs ahead of i, so each byte is written at or before the place it was read from
    // and no second buffer is needed.
    size_t kept = 0;
    for (size_t i = 0; i < text.size();) {
        if (std::string_view(text).substr(i, 3) == kReplacement) {
            i += 3;
            continue;
        }
        text[kept++] = text[i++];
    }
    text.resize(kept);
}

// Without object replacement characters and the white space around the
// text, in place: a message may be as large as its database allows.
void clean(std::string& text) {
    removeReplacements(text);
    // The view points into text itself, so the offset is taken before anything changes. The tail
    // is cut first because that leaves start valid; "  hi " gives start 2, is resized to "  hi"
    // and then loses its first two bytes.
    const std::string_view inner = platform::Text::trimmedView(text);
    const size_t start = size_t(inner.data() - text.data());
    text.resize(start + inner.size());
    text.erase(0, start);
}

// The part of stored text that clean() keeps: without the white space and
// object replacement characters at either end.
std::string_view cleanBounds(std::string_view raw) {
    // Repeats until a pass changes nothing, because removing a replacement character can bare more
    // white space and the other way round. For U+FFFC, blank, U+FFFC, "hi", the first pass drops
    // the first character, the second the blank and the next U+FFFC, and the third returns "hi".
    // Each pass that goes on has shortened the view, so the loop ends, on empty input at once.
    for (;;) {
        const std::string_view inner = platform::Text::trimmedView(raw);
        bool changed = inner.size() != raw.size();
        raw = inner;
        if (raw.starts_with(kReplacement)) {
            raw.remove_prefix(3);
            changed = true;
        }
        if (raw.ends_with(kReplacement)) {
            raw.remove_suffix(3);
            changed = true;
        }
        if (!changed) return raw;
    }
}

// The cleaned text of stored bytes in pieces of about 1 MiB: repaired as
// UTF-8, without object replacement characters. Pieces end before a lead
// byte, so repairing them one by one gives what repairing the whole would.
void forEachCleanPiece(std::string_view raw, const std::function<void(std::string_view)>& use) {
    const std::string_view inner = cleanBounds(raw);
    std::string piece;
    for (size_t at = 0; at < inner.size();) {
        // The end moves back over continuation bytes (10xxxxxx) to the start of a character, which
        // also keeps a three-byte U+FFFC from being split between two pieces. It stops at at + 1,
        // so even a run of nothing but continuation bytes moves forward.
        size_t end = std::min(inner.size(), at + (size_t(1) << 20));
        while (end < inner.size() && end > at + 1 && (static_cast<unsigned char>(inner[end]) & 0xC0) == 0x80) --end;
        piece = platform::Text::sanitizeUtf8(inner.substr(at, end - at));
        removeReplacements(piece);
        // The view handed out is good only during the call, as the next round overwrites piece.
        use(piece);
        at = end;
    }
}

// Words split at white space, joined by single blanks.
std::string oneLine(std::string_view text) {
    // The cast to unsigned char is needed because isspace is undefined for negative values, which
    // bytes of 0x80 and above would be where char is signed.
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

// A message as one quoted line of at most 60 characters ("…" after a cut).
// Only a prefix is read: enough for the 60 characters and the one after them.
std::string quotedPreview(std::string_view text) {
    // Doubles the prefix until it settles the answer. A cut text needs at least 62 characters on
    // its line, since the last one may be incomplete; a text that is mostly white space can shrink
    // to far fewer and gets a larger window. Once the window covers the text, the loop ends with
    // any count: 60 characters stay as they are, 61 become 60 and "…".
    for (size_t window = 4096;; window *= 2) {
        const bool whole = window >= text.size();
        std::string line = oneLine(whole ? text : text.substr(0, window));
        const size_t count = platform::Text::graphemeCount(line);
        if (!whole && count <= 61) continue; // the cut may still change the 60th character
        if (count > 60) line = platform::Text::truncateGraphemes(line, 60) + "…";
        return "“" + line + "”";
    }
}

// These ranges must match the ones loadEntries uses to choose a verb. A type accepted there but
// not here would be worded as a reaction yet keep the placeholder target.
bool isReaction(int64_t type) {
    return type == 1000 || (type >= 2000 && type <= 2007) || (type >= 3000 && type <= 3007);
}

// The separator depends on out being non-empty, so empty parts at the front leave no trace, while
// a later one does: "a", "", "b" with ", " gives "a, , b".
std::string joined(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += separator;
        out += p;
    }
    return out;
}

// loadEntries passes these to pick together with the columns the table really has, and reads each
// back by name, so a column added here also needs its read there.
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

// One message row between the query and its entry. Scratch holds a vector of these, which is why
// its constructor and destructor are defined below, where the type is complete.
struct Record {
    int64_t id = 0;
    std::optional<std::string> handle, guid;
    std::string text;
    std::optional<platform::TimePoint> date;
    bool fromMe = false;
    std::optional<std::string> service;
    std::optional<int64_t> itemType;
    // assocGuid is kept as stored, with any prefix; reactionTarget cuts it down before the lookup.
    std::optional<std::string> groupTitle, assocGuid;
    std::optional<int64_t> assocType;
    std::optional<std::string> assocEmoji;
    // A text over keepBytes is not kept: only its start, cleaned, for reactions.
    bool largeText = false;
};

Scratch::Scratch() = default;
Scratch::~Scratch() = default;

// Only the parameter's type matters: it picks the overload, and its value is not read.
std::span<const platform::EnumName<EntryKind>> enumNames(EntryKind) {
    return kEntryKinds;
}

// Keeps what follows the last slash or colon: "p:0/ABC" and "bp:ABC" both give "ABC", and a guid
// with neither is returned whole. A guid that ends in a separator, such as "p:0/", names no
// message and gives nothing.
std::optional<std::string> reactionTarget(const std::optional<std::string>& guid) {
    if (!guid || guid->empty()) return std::nullopt;
    const size_t cut = guid->find_last_of("/:");
    std::string target = cut == std::string::npos ? *guid : guid->substr(cut + 1);
    if (target.empty()) return std::nullopt;
    return target;
}

std::vector<Chat> loadChats(SQLiteDB& db) {
    // Participants are collected for all chats first, so that the chat query needs no nested query
    // per row. Without the two handle tables the map stays empty and titles fall back to the
    // chat's own columns.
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
                 // The title is the display name, else up to four participants, else the
                 // identifier, else a fixed word. With six participants it reads "a, b, c, d and 2
                 // more"; with four there is no suffix.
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
                 // A chat counts as a group by its style or by having more than one participant,
                 // so a missing style column still leaves a usable answer. renderHTML shows sender
                 // names only in groups.
                 chat.isGroup = r.integer("style") == 43 || people.size() > 1;
                 chats.push_back(std::move(chat));
             });
    return chats;
}

// Maps message row ids to display names in attachment order. An attachment without a usable name
// is still listed, under a generic one, because loadEntries skips a message that has neither text
// nor attachments.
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
    // The inner join drops links to messages that do not exist, while the left join keeps messages
    // whose handle is missing; those are later attributed to "Someone" unless they were sent by
    // the owner.
    db.query("SELECT m.ROWID AS id, h.id AS handle, " + SQLiteDB::pick(mcols, kMessageColumns, "m.") +
                 " FROM chat_message_join j JOIN message m ON m.ROWID = j.message_id LEFT JOIN handle h ON h.ROWID = "
                 "m.handle_id WHERE j.chat_id = ?",
             {chat.id}, {}, [&](const SQLRow& r) {
                 Record rec;
                 rec.id = r.integer("id").value_or(0);
                 rec.handle = r.text("handle");
                 rec.guid = r.text("guid");
                 // rawText lets the size be checked before the text is copied. If only white space
                 // and U+FFFC remain between the bounds, largeText stays false and the row goes on
                 // like one with an empty text.
                 if (auto raw = r.rawText("text"); raw && raw->size() > keepBytes) {
                     // Read again when written: never a copy of the whole beside SQLite's.
                     const std::string_view inner = cleanBounds(*raw);
                     rec.largeText = !inner.empty();
                     // At most 64 KiB is kept, moved back to a character start. The test cut <
                     // inner.size() comes before the byte is read, because a shorter text has no
                     // byte at cut.
                     size_t cut = std::min<size_t>(inner.size(), 64 * 1024);
                     while (cut > 0 && cut < inner.size() && (static_cast<unsigned char>(inner[cut]) & 0xC0) == 0x80)
                         --cut;
                     rec.text = platform::Text::sanitizeUtf8(inner.substr(0, cut));
                     removeReplacements(rec.text);
                 } else {
                     rec.text = r.text("text").value_or("");
                 }
                 // attributedBody is decoded only when the text column gave nothing, so the plain
                 // column wins when both are filled. A body that cannot be decoded leaves the text
                 // empty.
                 if (rec.text.empty())
                     if (auto body = r.blobView("attributedBody"))
                         if (auto decoded = TypedStream::text(*body)) rec.text = std::move(*decoded);
                 // A large text's prefix already starts at the first kept character, and it is
                 // used only by quotedPreview, which collapses white space itself.
                 if (!rec.largeText) clean(rec.text);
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
    // Sorted here, not by the query: SQLite's sorter would copy every row's
    // texts (a huge message several times over), and the order is by the date as read.
    std::stable_sort(records.begin(), records.end(), [](const Record& a, const Record& b) {
        // Rows without a date come first, then rising dates, with the row id deciding ties.
        // Because of this, the last entry has the newest date, which exportKind gives to the files
        // as their modification date.
        if (a.date != b.date) return !a.date || (b.date && *a.date < *b.date);
        return a.id < b.id;
    });
    // What each reaction points at, before the texts move into the entries:
    // a quoted line, never a copy of the whole message.
    std::map<std::string_view, size_t> byGuid; // the last row of a guid wins
    for (size_t i = 0; i < records.size(); ++i)
        if (records[i].guid) byGuid[*records[i].guid] = i;
    // The placeholder stays when the reaction names no guid, when the target is not in this chat,
    // or when the target has no text, as with a message that is only a picture.
    std::vector<std::string> targets(records.size(), "a message");
    for (size_t i = 0; i < records.size(); ++i) {
        if (!isReaction(records[i].assocType.value_or(-1))) continue;
        if (auto guid = reactionTarget(records[i].assocGuid))
            if (auto it = byGuid.find(*guid); it != byGuid.end() && !records[it->second].text.empty())
                targets[i] = quotedPreview(records[it->second].text);
    }

    std::vector<Entry>& entries = scratch.entries;
    entries.clear();
    for (size_t i = 0; i < records.size(); ++i) {
        Record& rec = records[i];
        Entry entry;
        entry.date = rec.date;
        entry.fromMe = rec.fromMe;
        // The sender is left empty for the owner's own messages even if the row has a handle,
        // since there the handle does not name the author.
        entry.sender = rec.fromMe ? std::nullopt : nonEmpty(rec.handle);
        entry.service = nonEmpty(rec.service);
        const std::string actor = rec.fromMe ? "You" : entry.sender.value_or("Someone");
        std::optional<std::string> verb;
        bool adding = true;
        // -1 stands for a missing type and lies outside all the ranges below. Adding and removing
        // share one verb table: 2001 and 3001 both use index 1, and only the second clears adding.
        // The table must therefore hold at least eight verbs.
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
            // The emoji is put in only for the verb spelled exactly "Reacted to", so that text has
            // to stay the same here and in reactionVerbs. With a heart it becomes "Reacted ❤️ to",
            // which is lowercased below and placed between the actor and the quoted target.
            if (rec.assocEmoji && !rec.assocEmoji->empty() && *verb == "Reacted to")
                verb = "Reacted " + *rec.assocEmoji + " to";
            const std::string& target = targets[i];
            const std::string lower = platform::Text::lowercased(*verb);
            entry.kind = EntryKind::reaction;
            entry.text = adding ? actor + " " + lower + " " + target
                                : actor + " removed a reaction (" + lower + ") from " + target;
        } else if (rec.itemType && *rec.itemType != 0) {
            // A row with a non-zero item type is a change to the conversation, not something
            // written. Only a new group title is told in detail; the rest share one general
            // sentence.
            entry.kind = EntryKind::update;
            entry.text = rec.groupTitle && !rec.groupTitle->empty()
                             ? actor + " named the conversation “" + *rec.groupTitle + "”"
                             : "The conversation changed (people or name).";
        } else {
            auto it = attachments.find(rec.id);
            if (it != attachments.end()) entry.attachments = it->second;
            // Nothing to show, so the row is counted as skipped and makes no entry. Entries can
            // therefore be fewer than records, and an index into one must not be used for the
            // other.
            if (rec.text.empty() && entry.attachments.empty()) {
                context.skip("Message with no readable text", 1);
                continue;
            }
            // Only the row id is passed on, and entry.text stays empty; the prefix in rec.text
            // must not be taken for the whole message.
            if (rec.largeText)
                entry.textRow = rec.id;
            else
                entry.text = std::move(rec.text);
        }
        entries.push_back(std::move(entry));
    }
}

namespace {

// The class names must match those renderHTML passes to div and textDiv. Bubbles use pre-wrap to
// keep a message's line breaks, so white space added to the markup inside them would show on the
// page. The last rule makes main enclose the floated bubbles.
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

// <div class="cls">…</div> around what `inner` writes.
template <typename Inner>
void div(TextSink& out, std::string_view cls, Inner inner) {
    out += "<div class=\"";
    out += cls;
    out += "\">";
    inner();
    out += "</div>";
}

void textDiv(TextSink& out, std::string_view cls, std::string_view text) {
    div(out, cls, [&] { ExportText::appendHtml(out, text); });
}

} // namespace

// Writes the page front to back into the sink without building it in memory. Entries must already
// be in order, since day headings come from comparing neighbours, and entries with a textRow need
// `large`, because their own text is empty.
void renderHTML(const Chat& chat, const std::vector<Entry>& entries, const TimeFormatter& time, TextSink& out,
                const LargeTextReader& large) {
    using ExportText::html;
    std::vector<std::string> sub;
    const std::string people = joined(chat.participants, ", ");
    if (chat.isGroup)
        sub.push_back(std::to_string(chat.participants.size()) + " people: " + people);
    else
        sub.push_back(people);
    sub.push_back(std::to_string(entries.size()) + " entries");
    // A chat without participants gives an empty people text, which is dropped here so that the
    // line reads just "12 entries".
    sub.erase(std::remove(sub.begin(), sub.end(), std::string()), sub.end());

    const std::string title = html(chat.title);
    // The policy forbids the page to load or run anything except its inline styles, so adding a
    // script, image or outside font would also need a change here.
    out += "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src "
           "'unsafe-inline'\">\n"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
           "<title>";
    out += title;
    out += "</title>\n<style>\n";
    for (const char* rule : kStyle) {
        out += rule;
        out += '\n';
    }
    out += "</style></head><body><h1>" + title + "</h1><p class=\"sub\">" + html(joined(sub, " · ")) + "</p><main>\n";
    if (entries.empty()) out += '\n';
    std::optional<std::string> lastDay;
    for (const auto& e : entries) {
        // The stamp is cut by position: "2024-03-05 14:07:33" gives the day "2024-03-05" and the
        // clock "14:07". A change to the formatter's layout has to be followed here. Undated
        // entries have an empty stamp and get neither a heading nor a clock.
        const std::string stamp = e.date ? time.df(*e.date) : std::string();
        const std::string day = stamp.substr(0, std::min<size_t>(10, stamp.size()));
        const std::string clock = stamp.size() >= 16 ? stamp.substr(11, 5) : std::string();
        if (!stamp.empty() && day != lastDay) {
            textDiv(out, "day", day);
            lastDay = day;
        }
        if (e.kind != EntryKind::message) {
            div(out, "note", [&] {
                ExportText::appendHtml(out, e.text);
                if (!clock.empty()) out += " · " + html(clock);
            });
        } else {
            div(out, e.fromMe ? "msg me" : "msg them", [&] {
                if (!e.fromMe && chat.isGroup && e.sender) textDiv(out, "who", *e.sender);
                // The nested callbacks pass the stored bytes straight from the reader through
                // cleaning and escaping to the sink, so the whole text is never copied into a
                // string here.
                if (e.textRow && large)
                    div(out, "text", [&] {
                        large(*e.textRow, [&](std::string_view raw) {
                            forEachCleanPiece(raw, [&](std::string_view piece) { ExportText::appendHtml(out, piece); });
                        });
                    });
                else if (!e.text.empty())
                    textDiv(out, "text", e.text);
                for (const auto& a : e.attachments) textDiv(out, "att", "[Attachment: " + a + "]");
                std::string when = html(clock);
                // The service is named only when it is not iMessage, as in "14:07 · SMS".
                if (e.service && *e.service != "iMessage") when += " · " + html(*e.service);
                div(out, "time", [&] { out += when; });
            });
        }
        out += '\n';
    }
    out += "</main></body></html>\n";
}

std::string renderHTML(const Chat& chat, const std::vector<Entry>& entries, const TimeFormatter& time) {
    std::string page;
    TextSink out(page);
    renderHTML(chat, entries, time, out);
    // The page is complete only after the flush, so it has to come before the return.
    out.flush();
    return page;
}

namespace {

// A large text as one CSV cell, written piece by piece. Its stored bytes
// have the cleaned text's first character and its quotes, commas and line
// breaks: repairing and dropping U+FFFC change no ASCII.
void largeCell(TextSink& out, std::string_view raw) {
    // The bounds passed for the quoting decision are the same ones forEachCleanPiece applies. With
    // the raw text instead, leading white space or a U+FFFC would be taken for the cell's first
    // character.
    ExportText::csvCellInPieces(out, cleanBounds(raw), [&](const std::function<void(std::string_view)>& write) {
        forEachCleanPiece(raw, write);
    });
}

} // namespace

void renderCSV(const std::vector<Entry>& entries, const TimeFormatter& time, TextSink& out,
               const LargeTextReader& large) {
    ExportText::csvHeader(out, {"Date", "From", "Type", "Service", "Text", "Attachments"});
    for (const auto& e : entries) {
        // The formatted date and the joined names live in locals because the cells are passed on
        // as views, which must stay valid until the row is written.
        const std::optional<std::string> date = e.date ? std::optional(time.df(*e.date)) : std::nullopt;
        const std::optional<std::string> attachments =
            e.attachments.empty() ? std::nullopt : std::optional(joined(e.attachments, "; "));
        const std::optional<std::string_view> from = e.fromMe ? std::optional<std::string_view>("Me") : e.sender;
        if (!e.textRow || !large) {
            ExportText::csvRow(out, {date, from, platform::rawValue(e.kind), e.service, e.text, attachments});
            continue;
        }
        // Writes by hand the same six columns as csvRow above, with the large text streamed into
        // the fifth. Column order, commas and line ending have to stay in step with the header and
        // that call.
        for (const auto cell :
             {std::optional<std::string_view>(date), from, std::optional<std::string_view>(platform::rawValue(e.kind)),
              std::optional<std::string_view>(e.service)}) {
            ExportText::csvCell(out, cell);
            out += ',';
        }
        // If the reader finds no text for the row, nothing is written between the two commas, and
        // the later columns keep their places.
        large(*e.textRow, [&](std::string_view raw) { largeCell(out, raw); });
        out += ',';
        ExportText::csvCell(out, attachments);
        out += "\r\n";
    }
}

std::string renderCSV(const std::vector<Entry>& entries, const TimeFormatter& time) {
    std::string document;
    TextSink out(document);
    renderCSV(entries, time, out);
    out.flush();
    return document;
}

ExportItemResult exportKind(ExportContext& context) {
    ExportItemResult result;
    result.kind = ExportKind::messages;
    auto db = AppDatabase::load(context.session, kDomain, kPath, context.cancel.flag());
    // A backup without this database is a normal outcome and is reported by a flag, not as an
    // error.
    if (!db) {
        result.notInBackup = true;
        return result;
    }
    const auto mcols = db->columns("message");
    // Only what the export cannot do without is required: dates, chats and the link between chats
    // and messages. Handles and attachments are checked where they are loaded and may be missing.
    if (!mcols.count("date") || !db->hasTable("chat") || !db->hasTable("chat_message_join")) {
        context.notes.push_back("The message database has a layout Orvel does not know.");
        result.error = "Unknown message database layout.";
        return result;
    }
    const auto chats = loadChats(*db);
    const auto attachments = loadAttachmentNames(*db);
    // Holds db by reference, so it must not outlive this call. Each use runs its own lookup by row
    // id, and the bytes are handed on while the row is still current.
    const LargeTextReader large = [&db](int64_t row, const std::function<void(std::string_view)>& use) {
        db->query("SELECT text FROM message WHERE ROWID = ?", {row}, {}, [&](const SQLRow& r) {
            if (auto raw = r.rawText("text")) use(*raw);
        });
    };
    const std::string folder = context.directory("Messages");
    // Shared by all chats, so that two conversations with the same title get different file names.
    std::set<std::string> used;
    Scratch scratch;
    const auto& entries = scratch.entries;
    const size_t n = chats.size();
    for (size_t j = 0; j < n; ++j) {
        context.checkCancelled();
        context.progress("Messages: conversation " + std::to_string(j + 1) + " of " + std::to_string(n),
                         double(j) / double(std::max<size_t>(n, 1)));
        loadEntries(*db, chats[j], mcols, attachments, context, scratch);
        // A conversation with no entries gets no file, uses up no name and is not counted as a
        // group.
        if (entries.empty()) continue;
        const std::string base =
            ExportContext::uniqueName(ExportText::fileName(chats[j].title, "Conversation", 80), used);
        const auto modified = entries.back().date;
        const Chat& chat = chats[j];
        // Each format is written unless the other one alone was asked for, so the remaining choice
        // writes both under the same base name.
        if (context.options.messagesFormat != MessagesFormat::csv)
            context.write([&](TextSink& out) { renderHTML(chat, entries, context.time, out, large); }, folder,
                          base + ".html", modified);
        if (context.options.messagesFormat != MessagesFormat::html)
            context.write([&](TextSink& out) { renderCSV(entries, context.time, out, large); }, folder, base + ".csv",
                          modified);
        result.count += int64_t(entries.size());
        result.groups += 1;
    }
    context.notes.push_back(
        "Messages: attachment files, message effects, edit history and link previews are not exported.");
    return result;
}

// Counts message rows, not entries: rows the export would skip are included, and a message linked
// to two chats counts once here but is exported twice. Any standard exception, whether from
// loading or from a query, gives no result instead of reaching the caller.
std::optional<std::pair<int64_t, int64_t>> counts(const BackupSession& session, const platform::CancelFlag& cancel) {
    try {
        auto db = AppDatabase::load(session, kDomain, kPath, cancel);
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
