#pragma once
// What happened to each executed step: one line per step result (the
// outcome's symbol, the path, the outcome in words), listed by a view over a
// model so a receipt of any size costs only its visible rows. Paths are copied
// exactly (Ctrl+C or the context menu); the lines show them with controls visible.
#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <vector>

#include "design/list_rows.h"
#include "design/palette.h"
#include "design/symbols.h"
#include "reclaim/execution/reclaim_records.h"

namespace orvel::app {

class Workspace;

// The exact text to copy from a row of the clean-up lists.
constexpr int kPathRole = Qt::UserRole + 1;

// A row of the outcome list: one step's result.
struct OutcomeRow {
    reclaim::StepResult result;
    std::string key() const { return result.step.id(); }
    bool operator==(const OutcomeRow&) const = default;
};

// The results say what changed as a run goes on: new steps are inserted, a
// step whose result changed repaints, and the rows already seen stay put.
class OutcomeListModel : public design::ListRows<OutcomeRow> {
    Q_OBJECT
public:
    using ListRows::ListRows;
    void setResults(const std::vector<reclaim::StepResult>& results);
    // Whether these are the results shown now.
    bool shows(const std::vector<reclaim::StepResult>& results) const;
    // The results are an undo's: each says whether its step came back.
    void setUndo(bool undo);
    bool undo() const { return undo_; }
    const reclaim::StepResult& at(int row) const { return rows()[static_cast<size_t>(row)].result; }

    QVariant data(const QModelIndex& index, int role) const override;

private:
    bool undo_ = false;
};

// One executed step as a line.
class ReclaimOutcomeLine : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Look {
        design::Symbol symbol;
        design::ColorRole role;
        QString status;
    };
    // A clean-up's step: what was done to it. An undo's step: whether it came
    // back ("Restored to …" is a success, not a skipped step), else why not.
    static Look look(const reclaim::StepResult& result, bool undo);
    static constexpr int rowHeight = 38;

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

// Copies the kPathRole text of the selected rows, joined by line feeds.
void copySelectedPaths(QAbstractItemView* view, Workspace& workspace);
// Ctrl+C and a context menu "Copy Path" on a view of paths.
void enablePathCopy(QAbstractItemView* view, Workspace& workspace);

// The scrolling list of a receipt's (or an undo's) step results, at most
// maxHeight high; shorter lists take only their rows' height.
class ReclaimReceiptSteps : public QListView {
    Q_OBJECT
public:
    ReclaimReceiptSteps(Workspace& workspace, int maxHeight = 280, QWidget* parent = nullptr);
    // Lists an undo's results from now on.
    void setUndo(bool undo) { model_->setUndo(undo); }

    void setResults(const std::vector<reclaim::StepResult>& results);
    void setReceipt(const reclaim::ReclaimReceipt& receipt) { setResults(receipt.results); }
    OutcomeListModel* outcomes() const { return model_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

private:
    OutcomeListModel* model_;
    int maxHeight_;
};

} // namespace orvel::app
