#pragma once
// The Activity page's state: filter, loaded records, selection, copy checks, the
// undo of a copy and the outcome of the last CSV export. Lives on the main thread;
// checks, undos and export writes run on the thread pool and report back here.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QObject>

#include "activity/activity_filter.h"
#include "activity/activity_record.h"
#include "activity/activity_store.h"
#include "activity/copy_verifier.h"
#include "core/copy_reverter.h"
#include "core/system_trash.h"
#include "core/transfer_journal.h"

namespace orvel::app {

class Workspace;
struct FilePanels;

// One column key of the list's sort order.
struct ActivitySortKey {
    enum class Column { at, kind, items, bytes, result };
    Column column = Column::at;
    bool ascending = false;
    bool operator==(const ActivitySortKey&) const = default;
};

class ActivityModel : public QObject {
    Q_OBJECT
public:
    static constexpr int pageSize = 100;
    // Journal files of at least this size are parsed, filtered and paged on a worker;
    // the size is looked at instead of the records, which would mean parsing them here.
    static constexpr int64_t backgroundListingFromBytes = 256 * 1024;

    ActivityModel(activity::ActivityStore& store, core::TransferJournal& journal, Workspace& workspace,
                  FilePanels& panels, QObject* parent = nullptr);

    // Filter, set by the filter bar and the list's "Clear filters" (which reload themselves).
    const std::string& groupID() const { return groupID_; }
    void setGroupID(const std::string& id);
    std::optional<activity::ActivityResult> result() const { return result_; }
    void setResult(std::optional<activity::ActivityResult> result);
    const std::string& search() const { return search_; }
    void setSearch(const std::string& search);
    activity::ActivityFilter filter() const;
    bool isFiltered() const;

    const std::vector<activity::ActivityRecord>& records() const { return records_; }
    int total() const { return total_; }
    const std::optional<std::string>& selectedID() const { return selectedID_; }
    void setSelectedID(const std::optional<std::string>& id);
    const activity::ActivityRecord* selectedRecord() const;
    const activity::ActivityRecord* record(const std::string& id) const;

    const std::map<std::string, activity::VerifyReport>& verification() const { return verification_; }
    const std::set<std::string>& verifying() const { return verifying_; }

    bool showUndo() const { return showUndo_; }
    void setShowUndo(bool show);
    const std::optional<activity::ActivityRecord>& undoRecord() const { return undoRecord_; }
    void setUndoRecord(const std::optional<activity::ActivityRecord>& record);
    const std::optional<core::RevertPlan>& undoPlan() const { return undoPlan_; }
    void setUndoPlan(const std::optional<core::RevertPlan>& plan);
    const std::map<std::string, core::RevertReport>& undoReports() const { return undoReports_; }
    bool undoing() const { return undoing_; }

    const std::vector<ActivitySortKey>& sortOrder() const { return sortOrder_; }
    void setSortOrder(const std::vector<ActivitySortKey>& order);
    // The loaded records in the list's sort order.
    std::vector<activity::ActivityRecord> sortedRecords() const;
    // The same order as positions in records(), without copying a record.
    std::vector<size_t> sortedPositions() const;
    // Changes whenever the loaded records or their order change (not the selection),
    // so a view rebuilds its rows only then.
    int rowsRevision() const { return rowsRevision_; }

    const std::optional<std::string>& exportMessage() const { return exportMessage_; }
    void setExportMessage(const std::optional<std::string>& message);
    const std::optional<std::string>& exportError() const { return exportError_; }

    void reload();
    void loadMore();
    std::vector<activity::ActivityRecord> allMatching();

    // The record's copy pairs, one per journalled item when its entry exists.
    std::vector<activity::VerifyPair> verifyPairs(const activity::ActivityRecord& record) const;
    void verify(const activity::ActivityRecord& record);

    bool canUndo(const activity::ActivityRecord& record) const;
    bool isUndone(const activity::ActivityRecord& record) const;
    // Plans the undo on a worker; the sheet shows (showUndo) when the plan is in.
    void prepareUndo(const activity::ActivityRecord& record);
    void confirmUndo();

    std::string copyText() const;
    void showInFinder(const activity::ActivityRecord& record);
    bool canShowInFinder(const activity::ActivityRecord& record) const;
    void copyToClipboard(const std::string& text);

    void exportCSV();
    static std::string csv(const std::vector<activity::ActivityRecord>& records);
    static std::string proposedExportName(std::chrono::system_clock::time_point now);

    // Seams for the page and for tests: the save panel and the Trash function.
    void setTrash(core::TrashMove trash) { trash_ = std::move(trash); }

signals:
    // Any observed value changed.
    void changed();
    // A background check, undo plan, undo or export finished and its result was applied.
    void workFinished();

private:
    std::optional<core::TransferJournalEntry> undoEntry(const activity::ActivityRecord& record) const;
    std::optional<std::string> existingPath(const activity::ActivityRecord& record) const;
    static core::CopyReverter reverterNow(const core::TrashMove& trash);
    void applyReload(const activity::ActivityPageResult& page);
    bool listsInBackground() const;

    activity::ActivityStore& store_;
    core::TransferJournal& journal_;
    Workspace& workspace_;
    FilePanels& panels_;
    core::TrashMove trash_ = core::SystemTrash::move;

    std::string groupID_ = "all";
    std::optional<activity::ActivityResult> result_;
    std::string search_;
    std::vector<activity::ActivityRecord> records_;
    int total_ = 0;
    int reloadGeneration_ = 0;
    int rowsRevision_ = 0;
    int pagesAsked_ = 1; // kept across reloads, so a reload never takes back "Load more"
    std::optional<std::string> selectedID_;
    std::map<std::string, activity::VerifyReport> verification_;
    std::set<std::string> verifying_;
    bool showUndo_ = false;
    std::optional<activity::ActivityRecord> undoRecord_;
    std::optional<core::RevertPlan> undoPlan_;
    int undoPlanGeneration_ = 0; // the newest undo asked for; an older plan is dropped
    std::map<std::string, core::RevertReport> undoReports_;
    bool undoing_ = false;
    std::vector<ActivitySortKey> sortOrder_{ActivitySortKey{}};
    std::optional<std::string> exportMessage_;
    std::optional<std::string> exportError_;
};

} // namespace orvel::app
