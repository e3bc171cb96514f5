/*
 * Holds the Activity page's state and does its work: listing, sorting, verifying, undoing and
 * exporting records. Setters go through assign() and emit changed only when a value really
 * differs, which lets views call them freely from their own refresh. Records come from the store
 * through filter() and applyReload(); rowsRevision_ rises when they or their order change. Slow
 * work goes to runInBackground() as two functions: the first works on captured values, the second
 * writes the result into the model and emits. Generation counters drop results that a newer
 * request has overtaken.
 */
#include "app/pages/activity/activity_model.h"

#include <algorithm>
#include <exception>

#include <sys/stat.h>

#include "app/services/background.h"
#include "app/services/file_panels.h"
#include "app/shell/workspace.h"
#include "core/organizer_settings.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "platform/calendar.h"
#include "platform/formatters.h"
#include "platform/fs_ops.h"
#include "platform/iso_time.h"
#include "platform/store_io.h"

namespace orvel::app {

using design::qs;

using activity::ActivityRecord;
using activity::ActivityResult;

namespace {

// Stores the value and tells whether it differed. Both arguments must have the very same type,
// which is why clearing an optional passes a typed empty optional and not std::nullopt.
template <typename T>
bool assign(T& slot, const T& value) {
    if (slot == value) return false;
    slot = value;
    return true;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// Text of blanks only ends with start equal to end, possibly at the text's size, where substr()
// still validly gives an empty string.
std::string trimBlanks(const std::string& text) {
    size_t start = 0, end = text.size();
    while (start < end && isBlank(text[start])) ++start;
    while (end > start && isBlank(text[end - 1])) --end;
    return text.substr(start, end - start);
}

// A spreadsheet reads a cell that starts like this as a formula; file names come from anywhere.
std::string defuseFormula(const std::string& field) {
    // Only the first character counts: "=1+1" becomes "'=1+1", while "a=1" stays as it is.
    if (!field.empty() && (field[0] == '=' || field[0] == '+' || field[0] == '-' || field[0] == '@' ||
                           field[0] == '\t' || field[0] == '\r'))
        return "'" + field;
    return field;
}

// A field with a comma, quote or line break is wrapped in quotes and its own quotes are doubled:
// a"b becomes "a""b". Other fields pass unchanged.
std::string quoted(const std::string& field) {
    if (field.find_first_of(",\"\n\r") == std::string::npos) return field;
    std::string out = "\"";
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// The order matters: =a,b first becomes '=a,b and then "'=a,b". Quoted first, the field would
// start with a quote and the formula check would miss it.
std::string textField(const std::string& field) {
    return quoted(defuseFormula(field));
}

std::string displayDate(const ActivityRecord& record) {
    if (auto date = record.date())
        return platform::formatDateTime(*date, platform::DateStyle::medium, platform::DateStyle::shortStyle);
    return record.at;
}

// The returned function refers to the journal, so it must not outlive it. A journal that cannot be
// read counts as having no entry, and the trash location is passed on only if the original was
// trashed.
activity::JournalLookup lookupIn(core::TransferJournal& journal) {
    return [&journal](const std::string& id) -> std::optional<std::vector<activity::JournalledCopy>> {
        std::optional<core::TransferJournalEntry> entry;
        try {
            entry = journal.entry(id);
        } catch (const platform::StoreReadError&) {}
        if (!entry) return std::nullopt;
        std::vector<activity::JournalledCopy> copies;
        for (const auto& item : entry->items)
            copies.push_back({item.source, item.destination, item.sizeBytes, item.isDirectory,
                              item.revertedAt.has_value(),
                              item.originalTrashed ? item.originalTrashURL : std::nullopt});
        return copies;
    };
}

// Gives -1, 0 or 1. Kinds and results are compared by their labels, not by enum value, and times
// by the stored text without parsing.
int compareRecords(const ActivityRecord& a, const ActivityRecord& b, ActivitySortKey::Column column) {
    auto three = [](const auto& x, const auto& y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (column) {
    case ActivitySortKey::Column::at: return three(a.at, b.at);
    case ActivitySortKey::Column::kind: return three(activity::label(a.kind), activity::label(b.kind));
    case ActivitySortKey::Column::items: return three(a.items, b.items);
    case ActivitySortKey::Column::bytes: return three(a.bytes, b.bytes);
    case ActivitySortKey::Column::result: return three(activity::label(a.result), activity::label(b.result));
    }
    return 0;
}

} // namespace

// Keeps references only, and workers get plain pointers to the store and journal, so these must
// outlive the model and its running work.
ActivityModel::ActivityModel(activity::ActivityStore& store, core::TransferJournal& journal, Workspace& workspace,
                             FilePanels& panels, QObject* parent)
    : QObject(parent), store_(store), journal_(journal), workspace_(workspace), panels_(panels) {}

// Like setResult() and setSearch(), changes only the filter. The caller has to call reload() to
// get matching records.
void ActivityModel::setGroupID(const std::string& id) {
    if (assign(groupID_, id)) emit changed();
}
void ActivityModel::setResult(std::optional<ActivityResult> result) {
    if (assign(result_, result)) emit changed();
}
void ActivityModel::setSearch(const std::string& search) {
    if (assign(search_, search)) emit changed();
}
void ActivityModel::setSelectedID(const std::optional<std::string>& id) {
    if (assign(selectedID_, id)) emit changed();
}
void ActivityModel::setShowUndo(bool show) {
    if (assign(showUndo_, show)) emit changed();
}
void ActivityModel::setUndoRecord(const std::optional<ActivityRecord>& record) {
    if (assign(undoRecord_, record)) emit changed();
}
void ActivityModel::setUndoPlan(const std::optional<core::RevertPlan>& plan) {
    if (assign(undoPlan_, plan)) emit changed();
}
// The revision has to rise before the signal, because the table compares it while handling changed
// and would otherwise keep the old order.
void ActivityModel::setSortOrder(const std::vector<ActivitySortKey>& order) {
    if (!assign(sortOrder_, order)) return;
    ++rowsRevision_;
    emit changed();
}
void ActivityModel::setExportMessage(const std::optional<std::string>& message) {
    if (assign(exportMessage_, message)) emit changed();
}

// A group id that matches no group leaves the kinds at their default.
activity::ActivityFilter ActivityModel::filter() const {
    activity::ActivityFilter filter;
    for (const auto& group : activity::ActivityGroups::all())
        if (group.id == groupID_) filter.kinds = group.kinds;
    filter.result = result_;
    filter.search = search_;
    return filter;
}

// A search of blanks only does not count as a filter here, though filter() passes the text on as
// it was typed.
bool ActivityModel::isFiltered() const {
    return groupID_ != "all" || result_ || !trimBlanks(search_).empty();
}

// The pointer leads into records_ and is good only until that vector changes.
const ActivityRecord* ActivityModel::record(const std::string& id) const {
    for (const auto& record : records_)
        if (record.id == id) return &record;
    return nullptr;
}

const ActivityRecord* ActivityModel::selectedRecord() const {
    return selectedID_ ? record(*selectedID_) : nullptr;
}

// Sorts positions, not records, so records_ keeps the store's order. The first key that differs
// decides, and full ties stay in store order because the sort is stable: sizes 5, 9, 5 in
// descending order give positions 1, 0, 2. Equal records must compare as false in both directions,
// as std::stable_sort requires.
std::vector<size_t> ActivityModel::sortedPositions() const {
    std::vector<size_t> order(records_.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [this](size_t a, size_t b) {
        for (const auto& key : sortOrder_) {
            int compared = compareRecords(records_[a], records_[b], key.column);
            if (compared != 0) return key.ascending ? compared < 0 : compared > 0;
        }
        return false;
    });
    return order;
}

std::vector<ActivityRecord> ActivityModel::sortedRecords() const {
    std::vector<ActivityRecord> rows;
    rows.reserve(records_.size());
    for (size_t position : sortedPositions()) rows.push_back(records_[position]);
    return rows;
}

// Looks at the file's size anew on each call. If the file cannot be examined, for example because
// it does not exist yet, the listing runs directly.
bool ActivityModel::listsInBackground() const {
    struct stat info {};
    return ::stat(store_.fileURL().c_str(), &info) == 0 && info.st_size >= backgroundListingFromBytes;
}

void ActivityModel::reload() {
    // Asks for at least as many records as are loaded, so a reload does not fold the list back to
    // its first page. If a page were 100, two pages asked for and 230 records loaded would give
    // 230.
    int limit = std::max(static_cast<int>(records_.size()), pagesAsked_ * pageSize);
    // Raised for direct listings too, so a worker still busy with an earlier request cannot
    // overwrite their result.
    const int generation = ++reloadGeneration_;
    // A large journal takes long enough to parse and search to freeze the window:
    // list it on a worker, and let a newer reload supersede an older one's result.
    if (listsInBackground()) {
        auto* store = &store_;
        runInBackground(
            this, [store, filter = filter(), limit] { return store->list(filter, limit, 0); },
            [this, generation](activity::ActivityPageResult page) {
                if (generation == reloadGeneration_) applyReload(page);
            });
        return;
    }
    applyReload(store_.list(filter(), limit, 0));
}

// The new records must be in place before the selection is checked against them. A selected id
// that is gone gives way to the first record in store order, or to none when the list is empty.
// Using |= and not || makes sure that assign() runs each time, and a single signal covers all
// changes.
void ActivityModel::applyReload(const activity::ActivityPageResult& page) {
    bool changedAny = assign(records_, page.records);
    if (changedAny) ++rowsRevision_;
    changedAny |= assign(total_, page.total);
    std::optional<std::string> selection = selectedID_;
    if (selection && !record(*selection)) selection.reset();
    if (!selection && !records_.empty()) selection = records_.front().id;
    changedAny |= assign(selectedID_, selection);
    if (changedAny) emit changed();
}

void ActivityModel::loadMore() {
    // Counted first, because on the background path reload() takes its limit from it.
    ++pagesAsked_;
    if (listsInBackground()) {
        reload();
        return;
    }
    auto page = store_.list(filter(), pageSize, static_cast<int>(records_.size()));
    std::set<std::string> loaded;
    for (const auto& record : records_) loaded.insert(record.id);
    bool changedAny = false;
    // Records added to the store since the last load shift the offset. With 100 loaded and 2 newer
    // ones ahead of them, the next page starts with two that are already here; they are skipped by
    // id.
    for (auto& record : page.records) {
        if (loaded.count(record.id)) continue;
        records_.push_back(std::move(record));
        changedAny = true;
    }
    if (changedAny) ++rowsRevision_;
    changedAny |= assign(total_, page.total);
    if (changedAny) emit changed();
}

std::vector<ActivityRecord> ActivityModel::allMatching() {
    // Asks again until the page holds the whole count, so records appended since the
    // last reload never push the oldest ones out of an export.
    int limit = std::max({total_, static_cast<int>(records_.size()), store_.count(), 1});
    for (;;) {
        auto page = store_.list(filter(), limit, 0);
        // If the limit was 120 and the store now counts 125 matches, the next round asks for 125.
        // The records come in store order, not in the table's sort order.
        if (static_cast<int>(page.records.size()) >= page.total) return page.records;
        limit = page.total;
    }
}

std::vector<activity::VerifyPair> ActivityModel::verifyPairs(const ActivityRecord& record) const {
    return activity::CopyVerifier::pairs(record, lookupIn(journal_));
}

// At most one check runs per record id, and a record with nothing to compare starts none. The
// worker gets only the pairs, and the id finds the record's slot when the report arrives,
// replacing an earlier report.
void ActivityModel::verify(const ActivityRecord& record) {
    auto pairs = verifyPairs(record);
    if (pairs.empty() || verifying_.count(record.id)) return;
    verifying_.insert(record.id);
    emit changed();
    std::string id = record.id;
    runInBackground(
        this, [pairs] { return activity::CopyVerifier::verify(pairs); },
        [this, id](activity::VerifyReport report) {
            verification_[id] = std::move(report);
            verifying_.erase(id);
            emit changed();
            emit workFinished();
        });
}

std::optional<core::TransferJournalEntry> ActivityModel::undoEntry(const ActivityRecord& record) const {
    auto id = activity::ActivityUndo::journalID(record);
    if (!id) return std::nullopt;
    try {
        return journal_.entry(*id);
    } catch (const platform::StoreReadError&) {
        return std::nullopt; // an unreadable journal offers no undo
    }
}

// The cheap tests come first, so the journal is read only for a copy while no undo is running. One
// running undo blocks the undo of every record.
bool ActivityModel::canUndo(const ActivityRecord& record) const {
    if (record.kind != activity::ActivityKind::transfer || undoing_) return false;
    auto entry = undoEntry(record);
    return entry && !entry->isFullyReverted();
}

bool ActivityModel::isUndone(const ActivityRecord& record) const {
    auto entry = undoEntry(record);
    return entry && entry->isFullyReverted();
}

// The organizer's protected paths hold for undo too: no original goes back into one.
core::CopyReverter ActivityModel::reverterNow(const core::TrashMove& trash) {
    // Loaded for each call, so the plan and the later undo each use the settings in force at their
    // own time.
    auto settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
    return core::CopyReverter(settings.vaultPath.value_or(""), trash, settings.protectedPaths);
}

void ActivityModel::prepareUndo(const ActivityRecord& record) {
    auto entry = undoEntry(record);
    if (!entry) return;
    // The plan opens every copy's folder and reads it: a worker's job for a large copy.
    const int generation = ++undoPlanGeneration_;
    runInBackground(
        this, [reverter = reverterNow(trash_), entry = std::move(*entry)] { return reverter.plan(entry); },
        [this, generation, record](core::RevertPlan plan) {
            if (generation != undoPlanGeneration_) return; // another copy's undo was asked for since
            // The three fields are set directly and announced once, so no listener sees the undo
            // shown without its plan.
            undoRecord_ = record;
            undoPlan_ = std::move(plan);
            showUndo_ = true;
            emit changed();
            emit workFinished();
        });
}

void ActivityModel::confirmUndo() {
    if (!undoRecord_ || undoing_) return;
    // Reads the journal again and works from that entry, not from the stored plan, since the entry
    // may have changed after the plan was made.
    auto entry = undoEntry(*undoRecord_);
    if (!entry) return;
    undoing_ = true;
    emit changed();
    core::CopyReverter reverter = reverterNow(trash_);
    // A copy, because undoRecord_ may be set to another record while the worker runs.
    ActivityRecord undone = *undoRecord_;
    core::TransferJournal* journal = &journal_;
    activity::ActivityStore* store = &store_;
    runInBackground(
        this,
        [entry = *entry, reverter, journal, store, undone] {
            auto report = reverter.revert(entry, journal);
            // Neither failures nor skips give ok; failures with nothing removed give failed; the
            // rest stays partial. So 3 removed and 1 skipped is partial, and so is 0 removed with
            // 2 skipped.
            ActivityResult outcome = ActivityResult::partial;
            if (report.failed() == 0 && report.skipped() == 0)
                outcome = ActivityResult::ok;
            else if (report.removed() == 0 && report.failed() > 0)
                outcome = ActivityResult::failed;
            activity::NewActivity revert;
            revert.kind = activity::ActivityKind::revert;
            revert.items = report.removed();
            revert.bytes = report.bytesRemoved();
            revert.source = undone.source;
            revert.destination = undone.destination;
            revert.result = outcome;
            revert.detail = "Undid copy: " + report.summary() + ".";
            // Appended before the worker returns, so the reload() that follows can list the undo
            // as a record of its own.
            store->append(revert);
            return report;
        },
        [this, id = undone.id](core::RevertReport report) {
            undoReports_[id] = std::move(report);
            undoing_ = false;
            undoPlan_.reset();
            showUndo_ = false;
            emit changed();
            // For a large store this returns before the new list is there, so workFinished below
            // does not wait for it.
            reload();
            emit workFinished();
        });
}

// Covers the loaded records only, in store order. The size appears just in the items line, so a
// record with 0 items shows none.
std::string ActivityModel::copyText() const {
    std::string text;
    for (const auto& record : records_) {
        if (!text.empty()) text += "\n\n";
        text += displayDate(record) + "  " + std::string(activity::label(record.kind)) + "  " +
                std::string(activity::label(record.result));
        text += "\n  " + record.detail;
        if (record.items > 0) {
            text += "\n  Items: " + std::to_string(record.items);
            if (record.bytes >= 1) text += " (" + platform::byteCountFile(record.bytes) + ")";
        }
        if (record.source) text += "\n  From: " + *record.source;
        if (record.destination) text += "\n  To: " + *record.destination;
    }
    return text;
}

// The destination is tried first, then the source; a path that is absent, empty or no longer on
// disk is passed over.
std::optional<std::string> ActivityModel::existingPath(const ActivityRecord& record) const {
    for (const auto& path : {record.destination, record.source})
        if (path && !path->empty() && platform::lexists(*path)) return path;
    return std::nullopt;
}

// Looks for the path again, since the file may have vanished after the menu was opened.
void ActivityModel::showInFinder(const ActivityRecord& record) {
    if (auto path = existingPath(record)) workspace_.revealInFileManager(QString::fromStdString(*path));
}

bool ActivityModel::canShowInFinder(const ActivityRecord& record) const {
    return existingPath(record).has_value();
}

void ActivityModel::copyToClipboard(const std::string& text) {
    workspace_.copyToClipboard(QString::fromStdString(text));
}

// The fields must stay in the order of the heading. Items and bytes are written as bare numbers,
// without textField(), so a spreadsheet can calculate with them; the stored time text is written
// unformatted.
std::string ActivityModel::csv(const std::vector<ActivityRecord>& records) {
    std::string out = "Date,Action,Result,Items,Bytes,Size,Source,Destination,Detail,ID\r\n";
    for (const auto& record : records) {
        std::vector<std::string> fields{
            textField(record.at),
            textField(std::string(activity::label(record.kind))),
            textField(std::string(activity::label(record.result))),
            std::to_string(record.items),
            std::to_string(record.bytes),
            textField(platform::byteCountFile(record.bytes)),
            textField(record.source.value_or("")),
            textField(record.destination.value_or("")),
            textField(record.detail),
            textField(record.id),
        };
        for (size_t i = 0; i < fields.size(); ++i) out += (i ? "," : "") + fields[i];
        out += "\r\n";
    }
    return out;
}

std::string ActivityModel::proposedExportName(std::chrono::system_clock::time_point now) {
    // The first ten characters of an ISO time are its YYYY-MM-DD part.
    return "Orvel activity " + platform::isoSeconds(now).substr(0, 10) + ".csv";
}

void ActivityModel::exportCSV() {
    if (!panels_.chooseSaveDestination) return;
    const auto chosen = panels_.chooseSaveDestination(
        {QStringLiteral("Export the activity shown with the current filters as a CSV file."),
         qs(proposedExportName(std::chrono::system_clock::now())), QStringLiteral("CSV (*.csv)"),
         QStringLiteral("Export")});
    if (!chosen || chosen->isEmpty()) return;
    const auto location = std::optional<std::string>(chosen->toStdString());
    // Collected after the dialog closes, so records added while it was open are included, as are
    // matches not yet loaded in the table.
    auto records = allMatching();
    std::string text = csv(records);
    // Removes the outcome of an earlier export, so that it does not stand beside the new one.
    bool cleared = assign(exportMessage_, std::optional<std::string>());
    cleared |= assign(exportError_, std::optional<std::string>());
    if (cleared) emit changed();
    std::string path = *location;
    int64_t count = static_cast<int64_t>(records.size());
    runInBackground(
        this,
        [text = std::move(text), path]() -> std::optional<std::string> {
            // The worker turns an exception into text: an empty optional means the file was
            // written, anything else is the reason shown.
            try {
                platform::writeFileAtomically(path, text);
                return std::nullopt;
            } catch (const std::exception& error) {
                return std::string(error.what());
            }
        },
        [this, path, count](std::optional<std::string> failure) {
            if (failure) {
                exportError_ = "Could not save the CSV: " + *failure;
            } else {
                // The part after the last slash; without a slash, npos + 1 wraps to 0 and the
                // whole path is the name.
                std::string name = path.substr(path.find_last_of('/') + 1);
                exportMessage_ = "Exported " + design::OrvelText::count(count, "record") + " to " + name + ".";
            }
            emit changed();
            emit workFinished();
        });
}

} // namespace orvel::app
