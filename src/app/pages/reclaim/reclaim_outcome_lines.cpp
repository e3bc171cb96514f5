/*
 * Turns step results into list rows and draws each one as a path with its outcome in words below.
 * The receipt view hands results to the model; the delegate then asks the model for a row's result
 * and the undo flag. Painting and the accessible text both take their wording from look(), so what
 * is seen and what is read aloud agree. Copying takes a separate path through kPathRole, which
 * gives the path unaltered instead of its one-line display form.
 */
#include "app/pages/reclaim/reclaim_outcome_lines.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QShortcut>

#include <algorithm>

#include "app/pages/reclaim/batch_text.h"
#include "app/pages/reclaim/reclaim_row.h"
#include "app/shell/workspace.h"
#include "design/orvel_font.h"
#include "design/plain_text.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::ColorRole;
using design::qs;
using reclaim::StepOutcome;

// Builds the whole next list and leaves the comparison with the current one to update(). A row's
// key is its step id while its equality covers the full result, so a step with a new outcome keeps
// its key but no longer compares equal.
void OutcomeListModel::setResults(const std::vector<reclaim::StepResult>& results) {
    std::vector<OutcomeRow> next;
    next.reserve(results.size());
    for (const auto& result : results) next.push_back({result});
    update(std::move(next));
}

bool OutcomeListModel::shows(const std::vector<reclaim::StepResult>& results) const {
    // The four-iterator form also compares lengths, so a list that is merely a prefix of the other
    // does not match; order counts too.
    return std::equal(rows().begin(), rows().end(), results.begin(), results.end(),
                      [](const OutcomeRow& row, const reclaim::StepResult& result) { return row.result == result; });
}

void OutcomeListModel::setUndo(bool undo) {
    // Setting the same value again emits nothing. An empty list has no first or last index to
    // report, so it only stores the flag; three rows report 0 to 2.
    if (undo_ == undo) return;
    undo_ = undo;
    // Every line's symbol and words follow the flag.
    if (rowCount() > 0) emit dataChanged(index(0), index(rowCount() - 1));
}

QVariant OutcomeListModel::data(const QModelIndex& index, int role) const {
    // at() indexes the vector without a check, so a stale or invalid index has to stop here.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const auto& result = at(index.row());
    switch (role) {
    case Qt::DisplayRole: return design::oneLine(qs(result.step.path));
    case kPathRole: return qs(result.step.path);
    case Qt::ToolTipRole: return design::plainToolTip(design::oneLine(qs(result.step.path)));
    // The status is painted by the delegate and is not part of DisplayRole, so it is added here
    // for screen readers.
    case Qt::AccessibleTextRole:
        return design::oneLine(qs(result.step.path)) + QStringLiteral(", ") +
               ReclaimOutcomeLine::look(result, undo_).status;
    default: return {};
    }
}

ReclaimOutcomeLine::Look ReclaimOutcomeLine::look(const reclaim::StepResult& result, bool undo) {
    const StepOutcome& outcome = result.outcome;
    if (undo) {
        // The undo's own sentences ("Restored to …", "It is no longer in the Trash …").
        const QString status = qs(outcome.text());
        // Tested before the kind: a restored step is a success whatever kind its outcome carries.
        // Without restored being true, a failure shows as danger and the rest fall to the warning
        // below.
        if (result.restored == true) return {design::symbol("arrow.uturn.backward.circle.fill"), ColorRole::ok, status};
        if (outcome.kind() == StepOutcome::Kind::failed)
            return {design::symbol("xmark.octagon.fill"), ColorRole::danger, status};
        return {design::symbol("minus.circle.fill"), ColorRole::warn, status};
    }
    const QString status = qs(BatchText::outcomeText(outcome));
    switch (outcome.kind()) {
    case StepOutcome::Kind::trashed: return {design::symbol("trash.circle.fill"), ColorRole::ok, status};
    case StepOutcome::Kind::deleted: return {design::symbol("checkmark.circle.fill"), ColorRole::ok, status};
    case StepOutcome::Kind::skipped: return {design::symbol("minus.circle.fill"), ColorRole::warn, status};
    case StepOutcome::Kind::failed: return {design::symbol("xmark.octagon.fill"), ColorRole::danger, status};
    }
    // The switch has no default, so compilers that warn about unhandled enumerators can point out
    // a kind added later; this line answers for a value no case matched.
    return {design::symbol("minus.circle.fill"), ColorRole::warn, status};
}

void ReclaimOutcomeLine::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // The cast needs the view to use the model directly. With a proxy model in between it yields
    // null and the row stays blank.
    const auto* model = qobject_cast<const OutcomeListModel*>(index.model());
    if (!model) return;
    const auto& palette = design::paletteOf(option.widget);
    const Look l = look(model->at(index.row()), model->undo());
    const QRectF r = QRectF(option.rect).adjusted(2, 3, -2, -3);
    painter->save();
    if (option.state & QStyle::State_Selected) painter->fillRect(option.rect, design::toQColor(palette.accentSoft));
    const QColor tone = design::toQColor(palette.color(l.role));
    const QFont path = monoFont(12);
    const QFont status = design::OrvelFont::ui(12);
    const QFontMetricsF pathMetrics(path);
    design::Symbols::paint(*painter, l.symbol, QRectF(r.left(), r.top(), 14, pathMetrics.height()), tone, 12);
    // In a row 400 wide starting at 0, the inset puts r at 2 to 398, so text starts at 2 + 14 + 8
    // = 24 and has 374 to fill before it is elided.
    const double x = r.left() + 14 + 8;
    const double width = r.right() - x;
    painter->setFont(path);
    painter->setPen(design::toQColor(palette.text2));
    painter->drawText(QPointF(x, r.top() + pathMetrics.ascent()),
                      pathMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, width));
    const QFontMetricsF statusMetrics(status);
    painter->setFont(status);
    painter->setPen(tone);
    painter->drawText(QPointF(x, r.top() + pathMetrics.height() + 1 + statusMetrics.ascent()),
                      statusMetrics.elidedText(l.status, Qt::ElideRight, width));
    painter->restore();
}

// The same for every row, which setUniformItemSizes() relies on: the view measures one item and
// reuses its size.
QSize ReclaimOutcomeLine::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    return {200, rowHeight};
}

void copySelectedPaths(QAbstractItemView* view, Workspace& workspace) {
    auto rows = view->selectionModel() ? view->selectionModel()->selectedIndexes() : QModelIndexList{};
    if (rows.isEmpty() && view->currentIndex().isValid()) rows.push_back(view->currentIndex());
    // Selected indexes come in no promised order, so sorting makes the copied lines follow the
    // list: picking row 5 and then row 2 copies row 2 first.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    QStringList paths;
    for (const auto& index : rows) {
        const QString path = index.data(kPathRole).toString();
        if (!path.isEmpty()) paths.push_back(path);
    }
    if (!paths.isEmpty()) workspace.copyToClipboard(paths.join(QLatin1Char('\n')));
}

void enablePathCopy(QAbstractItemView* view, Workspace& workspace) {
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    auto* copy = new QShortcut(QKeySequence::Copy, view);
    // Works only while the view itself has focus, so several such views in one window do not
    // compete for the same key.
    copy->setContext(Qt::WidgetShortcut);
    Workspace* ws = &workspace;
    QObject::connect(copy, &QShortcut::activated, view, [view, ws] { copySelectedPaths(view, *ws); });
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [view, ws](const QPoint& at) {
        const QModelIndex index = view->indexAt(at);
        if (!index.isValid() || index.data(kPathRole).toString().isEmpty()) return;
        // A right click outside the selection moves to the clicked row first, so the copy acts on
        // what was clicked; inside the selection, all selected rows stay chosen.
        if (!view->selectionModel()->isSelected(index)) view->setCurrentIndex(index);
        QMenu menu(view);
        menu.addAction(QStringLiteral("Copy Path"), view, [view, ws] { copySelectedPaths(view, *ws); });
        menu.exec(view->viewport()->mapToGlobal(at));
    });
}

ReclaimReceiptSteps::ReclaimReceiptSteps(Workspace& workspace, int maxHeight, QWidget* parent)
    : QListView(parent), model_(new OutcomeListModel(this)), maxHeight_(maxHeight) {
    setObjectName(QStringLiteral("receiptSteps"));
    setModel(model_);
    setItemDelegate(new ReclaimOutcomeLine(this));
    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    enablePathCopy(this, workspace);
    design::themeItemView(this);
}

void ReclaimReceiptSteps::setResults(const std::vector<reclaim::StepResult>& results) {
    model_->setResults(results);
    // The height hint depends on the row count and the vertical policy is Fixed, so the layout has
    // to be told to ask again.
    updateGeometry();
}

QSize ReclaimReceiptSteps::sizeHint() const {
    const int64_t rows = model_->rowCount();
    // With a limit of 280 and no frame, 5 rows take 190 and 10 rows want 380 but get 280. The
    // 64-bit product cannot overflow before the limit is applied, as an int would beyond about 56
    // million rows.
    const int64_t wanted = rows * ReclaimOutcomeLine::rowHeight + 2 * frameWidth();
    return {400, static_cast<int>(std::min<int64_t>(maxHeight_, wanted))};
}

} // namespace orvel::app
