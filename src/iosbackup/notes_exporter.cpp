#include "iosbackup/app_database.h"
#include "iosbackup/device_decoders.h"
#include "iosbackup/exporters.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace orvel::iosbackup::NotesExporter {

namespace {

constexpr const char* kModernDomain = "AppDomainGroup-group.com.apple.notes";
constexpr const char* kModernPath = "NoteStore.sqlite";
constexpr const char* kLegacyDomain = "HomeDomain";
constexpr const char* kLegacyPath = "Library/Notes/notes.sqlite";

using Row = std::vector<std::optional<std::string>>;

std::string titleOf(const std::optional<std::string>& stored) {
    if (stored && !platform::Text::trimmed(*stored, false).empty()) return *stored;
    return "Untitled note";
}

std::string optionalColumn(const std::set<std::string>& columns, const std::string& column, const std::string& alias) {
    return columns.count(column) ? "n." + column + " AS " + alias : "NULL AS " + alias;
}

std::optional<std::string> formatted(const std::optional<platform::TimePoint>& date, const TimeFormatter& time) {
    return date ? std::optional(time.df(*date)) : std::nullopt;
}

struct Collected {
    std::vector<Note> notes;
    std::vector<Row> index;
};

void readModern(SQLiteDB& db, ExportContext& context, Collected& out, ExportItemResult& result) {
    const auto dataColumns = db.columns("ZICNOTEDATA");
    if (!dataColumns.count("ZDATA") || !dataColumns.count("ZNOTE")) {
        context.notes.push_back("The notes database has a layout Orvel does not know.");
        result.error = "Unknown notes database layout.";
        return;
    }
    const auto columns = db.columns("ZICCLOUDSYNCINGOBJECT");
    std::map<int64_t, std::string> folders;
    if (columns.count("ZTITLE2"))
        db.query("SELECT Z_PK AS id, ZTITLE2 AS title FROM ZICCLOUDSYNCINGOBJECT WHERE ZTITLE2 IS NOT NULL",
                 [&](const SQLRow& r) {
                     if (auto id = r.integer("id"))
                         if (auto title = r.text("title")) folders[*id] = *title;
                 });
    std::string select = "SELECT d.ZDATA AS data";
    for (const auto& [column, alias] :
         std::vector<std::pair<std::string, std::string>>{{"ZTITLE1", "title"},
                                                          {"ZFOLDER", "folder"},
                                                          {"ZCREATIONDATE3", "created3"},
                                                          {"ZCREATIONDATE1", "created1"},
                                                          {"ZMODIFICATIONDATE1", "modified"},
                                                          {"ZISPASSWORDPROTECTED", "locked"},
                                                          {"ZMARKEDFORDELETION", "deleted"}})
        select += ", " + optionalColumn(columns, column, alias);
    select += " FROM ZICNOTEDATA d JOIN ZICCLOUDSYNCINGOBJECT n ON d.ZNOTE = n.Z_PK";
    db.query(select, [&](const SQLRow& r) {
        Note note;
        note.title = titleOf(r.text("title"));
        if (auto folder = r.integer("folder")) {
            auto it = folders.find(*folder);
            if (it != folders.end()) note.folder = it->second;
        }
        note.created = AppleDates::fromApple(r.real("created3"));
        if (!note.created) note.created = AppleDates::fromApple(r.real("created1"));
        note.modified = AppleDates::fromApple(r.real("modified"));
        const Row row = {note.title, note.folder, formatted(note.created, context.time),
                         formatted(note.modified, context.time)};
        auto withStatus = [&](const char* status) {
            Row indexRow = row;
            indexRow.push_back(std::string(status));
            out.index.push_back(std::move(indexRow));
        };
        if (r.integer("deleted") == 1) {
            context.skip("Note was deleted on the device", 1);
            return;
        }
        if (r.integer("locked") == 1) {
            context.skip("Locked note (protected by its own password)", 1);
            withStatus("Locked - not exported");
            return;
        }
        auto data = r.blob("data");
        auto text = data ? NoteBody::text(*data) : std::nullopt;
        if (!text) {
            context.skip("Note body could not be decoded", 1);
            withStatus("Could not be decoded");
            return;
        }
        for (size_t at; (at = text->find("\xEF\xBF\xBC")) != std::string::npos;) text->replace(at, 3, "[attachment]");
        note.text = std::move(*text);
        out.notes.push_back(std::move(note));
        withStatus("Exported (text only)");
    });
}

void readLegacy(SQLiteDB& db, Collected& out, ExportContext& context) {
    const auto noteColumns = db.columns("ZNOTE");
    if (!noteColumns.count("ZBODY") || !db.columns("ZNOTEBODY").count("ZCONTENT")) return;
    db.query("SELECT b.ZCONTENT AS content, " + optionalColumn(noteColumns, "ZTITLE", "title") + ", " +
                 optionalColumn(noteColumns, "ZCREATIONDATE", "created") + ", " +
                 optionalColumn(noteColumns, "ZMODIFICATIONDATE", "modified") +
                 " FROM ZNOTE n JOIN ZNOTEBODY b ON n.ZBODY = b.Z_PK",
             [&](const SQLRow& r) {
                 auto content = r.text("content");
                 if (!content) return;
                 Note note;
                 note.title = titleOf(r.text("title"));
                 note.created = AppleDates::fromApple(r.real("created"));
                 note.modified = AppleDates::fromApple(r.real("modified"));
                 note.folder = "On My iPhone (older notes)";
                 note.text = htmlToText(*content);
                 out.index.push_back({note.title, note.folder, formatted(note.created, context.time),
                                      formatted(note.modified, context.time), std::string("Exported (text only)")});
                 out.notes.push_back(std::move(note));
             });
}

std::vector<std::string> metaLines(const Note& note, const TimeFormatter& time) {
    std::vector<std::string> lines;
    if (note.folder) lines.push_back("Folder: " + *note.folder);
    if (note.created) lines.push_back("Created: " + time.df(*note.created));
    if (note.modified) lines.push_back("Modified: " + time.df(*note.modified));
    return lines;
}

std::string joinLines(const std::vector<std::string>& lines, const std::string& separator) {
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? separator : "") + lines[i];
    return out;
}

} // namespace

std::string htmlToText(const std::string& html) {
    static const auto breaks = platform::Regex::compile("<(br|/div|/p|/li|/h[1-6])\\s*/?>", {.caseInsensitive = true});
    static const auto tags = platform::Regex::compile("<[^>]*>");
    static const auto blankRuns = platform::Regex::compile("\n{3,}");
    std::string text = tags.replaceAll(breaks.replaceAll(html, "\n"), "");
    for (const auto& [entity, plain] : std::vector<std::pair<std::string, std::string>>{
             {"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&amp;", "&"}})
        for (size_t at = 0; (at = text.find(entity, at)) != std::string::npos; at += plain.size())
            text.replace(at, entity.size(), plain);
    return platform::Text::trimmed(blankRuns.replaceAll(text, "\n\n"));
}

std::string renderMarkdown(const Note& note, const TimeFormatter& time) {
    using ExportText::escapeMarkdown;
    std::vector<std::string> meta;
    for (const auto& line : metaLines(note, time)) meta.push_back(escapeMarkdown(line));
    std::vector<std::string> body;
    size_t start = 0;
    for (;;) {
        const size_t end = note.text.find('\n', start);
        body.push_back(
            escapeMarkdown(note.text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return "# " + escapeMarkdown(note.title) + "\n\n" + joinLines(meta, "  \n") + "\n\n" + joinLines(body, "  \n") +
           "\n";
}

std::string renderHTML(const Note& note, const TimeFormatter& time) {
    using ExportText::html;
    const std::string title = html(note.title);
    std::vector<std::string> meta;
    for (const auto& line : metaLines(note, time)) meta.push_back(html(line));
    return "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
           "<title>" +
           title +
           "</title>\n<style>body{font:16px/1.5 system-ui,sans-serif;max-width:46rem;margin:2rem auto;padding:0 "
           "1rem;color:#1c1c1e}p.meta{color:#6e6e73;font-size:13px}pre{white-space:pre-wrap;font:inherit}</style>\n"
           "</head><body><h1>" +
           title + "</h1><p class=\"meta\">" + joinLines(meta, " · ") + "</p><pre>" + html(note.text) +
           "</pre></body></html>\n";
}

ExportItemResult exportKind(ExportContext& context) {
    ExportItemResult result;
    result.kind = ExportKind::notes;
    Collected collected;
    const auto cancel = context.cancel.flag();
    auto modern = AppDatabase::load(context.session, kModernDomain, kModernPath, cancel);
    if (modern) {
        readModern(*modern, context, collected, result);
        modern->close();
    }
    auto legacy = AppDatabase::load(context.session, kLegacyDomain, kLegacyPath, cancel);
    if (legacy) {
        readLegacy(*legacy, collected, context);
        legacy->close();
    }
    if (!modern && !legacy) {
        result.notInBackup = true;
        return result;
    }
    if (collected.index.empty()) return result;

    const std::string root = context.directory("Notes");
    const bool asHtml = context.options.notesFormat == NotesFormat::html;
    std::set<std::string> usedFolders;
    std::map<std::string, std::pair<std::string, std::set<std::string>>> subfolders; // key → (path, used names)
    const size_t n = collected.notes.size();
    for (size_t i = 0; i < n; ++i) {
        const Note& note = collected.notes[i];
        context.checkCancelled();
        context.progress("Notes: " + std::to_string(i + 1) + " of " + std::to_string(n),
                         double(i) / double(std::max<size_t>(n, 1)));
        const std::string key = note.folder.value_or("Notes");
        auto it = subfolders.find(key);
        if (it == subfolders.end()) {
            const std::string name = ExportContext::uniqueName(ExportText::fileName(key, "Notes", 80), usedFolders);
            it = subfolders.emplace(key, std::pair(context.directory("Notes/" + name), std::set<std::string>())).first;
        }
        const std::string file =
            ExportContext::uniqueName(ExportText::fileName(note.title, "Untitled note", 100), it->second.second) +
            (asHtml ? ".html" : ".md");
        context.write(asHtml ? renderHTML(note, context.time) : renderMarkdown(note, context.time), it->second.first,
                      file, note.modified ? note.modified : note.created);
        result.count += 1;
    }
    context.write(ExportText::csv({"Title", "Folder", "Created", "Modified", "Status"}, collected.index), root,
                  "Notes index.csv", std::nullopt);
    context.notes.push_back(
        "Notes are exported as text. Styles, checklists, tables, drawings and attachments are not included.");
    return result;
}

std::optional<int64_t> counts(const BackupSession& session, const platform::CancelFlag& cancel) {
    std::optional<int64_t> total;
    try {
        if (auto db = AppDatabase::load(session, kModernDomain, kModernPath, cancel);
            db && db->hasTable("ZICNOTEDATA") && db->hasTable("ZICCLOUDSYNCINGOBJECT")) {
            const auto columns = db->columns("ZICCLOUDSYNCINGOBJECT");
            std::string sql = "SELECT count(*) FROM ZICNOTEDATA d JOIN ZICCLOUDSYNCINGOBJECT n ON d.ZNOTE = n.Z_PK "
                              "WHERE d.ZDATA IS NOT NULL";
            if (columns.count("ZMARKEDFORDELETION")) sql += " AND ifnull(n.ZMARKEDFORDELETION, 0) != 1";
            if (columns.count("ZISPASSWORDPROTECTED")) sql += " AND ifnull(n.ZISPASSWORDPROTECTED, 0) != 1";
            total = db->scalar(sql).value_or(0);
        }
    } catch (const std::exception&) {
        total = 0; // a store that is there but cannot be read counts as none of its notes
    }
    try {
        if (auto db = AppDatabase::load(session, kLegacyDomain, kLegacyPath, cancel); db && db->hasTable("ZNOTE"))
            return total.value_or(0) + db->scalar("SELECT count(*) FROM ZNOTE").value_or(0);
    } catch (const std::exception&) {}
    return total;
}

} // namespace orvel::iosbackup::NotesExporter
