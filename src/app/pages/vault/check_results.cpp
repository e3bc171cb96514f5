/*
 * Shows the findings of a vault check as a card: a summary line, one badge per kind of finding,
 * and either an all-clear notice or a sorted table. CheckResultsCard::setReport takes the report
 * apart and passes its issues to IssueTable, which fills IssueTableModel and sets its own height.
 * The actions column holds no widgets: a delegate paints the buttons, and IssueTable::rowControls
 * describes the same rectangles for clicks, tooltips and assistive technology. Rows are replaced
 * with each new report, so the selection and the actions go by issue id, not by row number.
 * Accepting goes to the VaultModel, revealing and copying go through the Workspace.
 */
#include "app/pages/vault/check_results.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "app/pages/vault/vault_model.h"
#include "app/pages/vault/vault_page.h"
#include "app/pages/vault/vault_texts.h"
#include "app/shell/workspace.h"
#include "design/badge.h"
#include "design/icon_tile.h"
#include "design/notice.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "platform/formatters.h"
#include "platform/text.h"
#include "vault/vault_walker.h"

namespace orvel::app {

using design::qs;
using vault::VaultIssue;
using vault::VaultIssueKind;

namespace {

// Answered by IssueTableModel::data for the actions column only. Elsewhere the variant is invalid,
// which toBool() reads as false, so no button is painted there.
constexpr int kAcceptRole = Qt::UserRole + 40; // bool: the row offers "Accept"
constexpr int kRevealRole = Qt::UserRole + 41; // bool: the row offers reveal

// The actions cell: "Accept" for an edited file, then the reveal arrow.
class ActionsDelegate : public CellDelegate {
public:
    using CellDelegate::CellDelegate;
    // Shared by paint and IssueTable::rowControls, so what is drawn and what reacts stay in the
    // same place. In a cell that starts at x = 0, Accept covers 8 to 55 and the arrow 60 to 75,
    // which fits the column's fixed 90 pixels.
    static QRect acceptRect(const QRect& cell) { return {cell.left() + 8, cell.top(), 48, cell.height()}; }
    // The arrow keeps its place when the row has no Accept, so the arrows line up down the column.
    static QRect revealRect(const QRect& cell) { return {cell.left() + 60, cell.center().y() - 8, 16, 16}; }

    // The base class paints the cell first and the buttons go on top of it. The model gives this
    // column no display text, so nothing lies under them.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyleOptionViewItem blank = option;
        CellDelegate::paint(painter, blank, index.siblingAtColumn(IssueTableModel::actions));
        const auto& p = design::paletteOf(option.widget);
        // The view uses one painter for its cells, so the font and pen set here must not leak into
        // the next one.
        painter->save();
        if (index.data(kAcceptRole).toBool()) {
            painter->setFont(design::OrvelFont::ui(12.5, QFont::Medium));
            painter->setPen(design::toQColor(p.accent));
            painter->drawText(acceptRect(option.rect), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Accept"));
        }
        if (index.data(kRevealRole).toBool())
            design::Symbols::paint(*painter, design::symbol("arrow.forward.circle"), revealRect(option.rect),
                                   design::toQColor(p.text2), 15);
        painter->restore();
    }
};

} // namespace

IssueTableModel::IssueTableModel()
    : SortedRowsModel({"Status", "File", "What happened", ""}, {status, file}, status, &IssueTableModel::before) {}

// The rows are copied in; the model keeps no link to the report they came from.
void IssueTableModel::setIssues(const std::vector<VaultIssue>& issues) {
    replaceRows(issues);
}

// The order of two rows for either sort direction. Equal keys must give false both ways: with only
// a plain "less" turned round for descending, two equal rows would each come before the other,
// which a sort may not be told. The empty optional carries that third case.
bool IssueTableModel::before(const VaultIssue& a, const VaultIssue& b, int column, Qt::SortOrder order) {
    const auto ascending = [&]() -> std::optional<bool> {
        if (column == file) {
            if (a.relativePath == b.relativePath) return std::nullopt;
            return vault::plainTextLess(a.relativePath, b.relativePath);
        }
        // Every column but the file column sorts by severity. With severities 3 and 1, ascending
        // is false, so a descending sort answers true and the 3 goes first.
        const int sa = VaultTexts::severity(a), sb = VaultTexts::severity(b);
        if (sa == sb) return std::nullopt;
        return sa < sb;
    }();
    if (!ascending) return false;
    return order == Qt::AscendingOrder ? *ascending : !*ascending;
}

// Each column answers only the roles it knows; anything else falls through to the empty variant at
// the end, which leaves the view to its defaults.
QVariant IssueTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const VaultIssue& issue = rowAt(index);
    switch (index.column()) {
    case status:
        if (role == Qt::DisplayRole) return VaultTexts::kindTitle(issue.kind);
        if (role == CellRole::badgeTone) return int(VaultTexts::kindTone(issue.kind));
        break;
    case file:
        // The cell shows the path within the vault on one line, while the tooltip gives the full
        // path.
        if (role == Qt::DisplayRole) return design::oneLine(qs(issue.relativePath));
        if (role == Qt::ToolTipRole) return design::plainToolTip(issue.path);
        break;
    case what:
        if (role == Qt::DisplayRole) return qs(issue.explanation);
        if (role == Qt::ToolTipRole) return design::plainToolTip(issue.explanation);
        if (role == CellRole::textColor) return int(design::ColorRole::textMuted);
        if (role == CellRole::sentence) return true;
        break;
    // These two conditions must match those in rowControls, or a button would be painted that does
    // not react, or react without being painted.
    case actions:
        // Each button's own tip comes from the table (rowControls).
        if (role == kAcceptRole) return issue.kind == VaultIssueKind::edited;
        // A missing file has nothing to reveal; every other kind still has a file at its path.
        if (role == kRevealRole) return issue.kind != VaultIssueKind::missing;
        break;
    default: break;
    }
    return {};
}

IssueTable::IssueTable(VaultModel& model, Workspace& workspace, QWidget* parent)
    : ShortTable(parent), vault_(model), workspace_(workspace), model_(new IssueTableModel) {
    // setModel does not take ownership, so the table becomes the model's parent and deletes it.
    model_->setParent(this);
    // Has to come before the header and selection lines below: the header has no sections to size
    // without a model, and setModel is what creates the selection model connected further down.
    setModel(model_);
    setItemDelegateForColumn(IssueTableModel::actions, new ActionsDelegate(this));
    setSortingEnabled(true);
    // Descending, so that the highest severity stands at the top.
    horizontalHeader()->setSortIndicator(IssueTableModel::status, Qt::DescendingOrder);
    verticalHeader()->setDefaultSectionSize(26);
    horizontalHeader()->setFixedHeight(36);
    horizontalHeader()->setSectionResizeMode(IssueTableModel::status, QHeaderView::Fixed);
    horizontalHeader()->setSectionResizeMode(IssueTableModel::file, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(IssueTableModel::what, QHeaderView::Stretch);
    horizontalHeader()->setSectionResizeMode(IssueTableModel::actions, QHeaderView::Fixed);
    setColumnWidth(IssueTableModel::status, 96);
    setColumnWidth(IssueTableModel::actions, 90);
    // Records the ids on each change by the user, ready for restoreSelection when the next report
    // replaces the rows.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { keepSelection(); });
    // For a scroll area the position is in viewport coordinates, which suits indexAt and is why
    // the viewport maps it to the screen. The menu is a child of the table, so without the
    // delete-on-close flag each right-click would leave one behind until the table goes.
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu* menu = menuFor(idsOf(chosenRows(indexAt(at))));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(viewport()->mapToGlobal(at));
    });
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { revealIds(idsOf(chosenRows(index))); });
    // The signal brings an index but no position, so the cursor is asked where in the cell the
    // click fell. A click beside the buttons does nothing here.
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        if (!index.isValid() || index.column() != IssueTableModel::actions) return;
        const QPoint at = viewport()->mapFromGlobal(QCursor::pos());
        for (const auto& control : rowControls(index.row()))
            if (control.rect.contains(at)) {
                // Returns after the first hit, so one click presses one button.
                control.press();
                return;
            }
    });
    design::installPaintedListAccess(this);
}

// Describes the row's buttons afresh on each call, in viewport coordinates, so the rectangles
// follow scrolling and column widths. They are not to be kept across a scroll or a new report.
std::vector<design::PaintedControl> IssueTable::rowControls(int row) const {
    std::vector<design::PaintedControl> controls;
    // issueAt indexes the rows without a check, so a row outside the table has to stop here.
    if (row < 0 || row >= model_->rowCount()) return controls;
    // A copy, because the press handlers below may run after the rows have been replaced.
    const VaultIssue issue = model_->issueAt(row);
    const QRect cell = visualRect(model_->index(row, IssueTableModel::actions));
    const QString name = design::oneLine(qs(issue.relativePath));
    if (issue.kind == VaultIssueKind::edited) {
        auto accept =
            design::PaintedControl::button(QStringLiteral("Accept ") + name, ActionsDelegate::acceptRect(cell), true,
                                           [this, issue] { vault_.accept(issue); });
        accept.tip = QString::fromUtf8(acceptTip);
        controls.push_back(std::move(accept));
    }
    // The target is 4 pixels larger than the arrow on each side. In a cell starting at x = 0 it
    // runs from 56 to 79, just past Accept, which ends at 55, so the two never overlap.
    if (issue.kind != VaultIssueKind::missing) {
        auto reveal = design::PaintedControl::button(QStringLiteral("Show ") + name + QStringLiteral(" in Folder"),
                                                     ActionsDelegate::revealRect(cell).adjusted(-4, -4, 4, 4), true,
                                                     [this, path = issue.path] { revealExisting(workspace_, {path}); });
        reveal.tip = QStringLiteral("Show in Folder");
        controls.push_back(std::move(reveal));
    }
    return controls;
}

int IssueTable::accessibleRowCount() const {
    return model_->rowCount();
}

// Joins what the first three cells display into one phrase; the buttons are described separately
// through rowControls.
QString IssueTable::accessibleRowName(int row) const {
    if (row < 0 || row >= model_->rowCount()) return {};
    QStringList parts;
    for (int column : {IssueTableModel::status, IssueTableModel::file, IssueTableModel::what})
        parts << model_->index(row, column).data().toString();
    return parts.join(QStringLiteral(", "));
}

// The first and last cells together span the whole row, since united also covers what lies between
// them.
QRect IssueTable::accessibleRowRect(int row) const {
    return visualRect(model_->index(row, 0)).united(visualRect(model_->index(row, IssueTableModel::actions)));
}

// Takes over tooltips in the actions column, where one cell holds two buttons with different tips.
// Other columns go on to the base class and the model's tooltip role.
bool IssueTable::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        if (index.isValid() && index.column() == IssueTableModel::actions) {
            // Only over a button, and that button's own tip.
            for (const auto& control : rowControls(index.row()))
                if (control.rect.contains(help->pos())) {
                    QToolTip::showText(help->globalPos(), design::plainToolTip(control.tip), viewport(), control.rect);
                    return true;
                }
            // Between the buttons any open tip is closed. Returning true keeps the event from the
            // base class.
            QToolTip::hideText();
            event->ignore();
            return true;
        }
    }
    return ShortTable::viewportEvent(event);
}

// Rows must be valid, as issueAt does not check them; a row given twice counts once.
std::set<std::string> IssueTable::idsOf(const std::vector<int>& rows) const {
    std::set<std::string> ids;
    for (int row : rows) ids.insert(model_->issueAt(row).id());
    return ids;
}

// Rebuilds the set from the view. selectedRows lists only rows selected across all columns, which
// is why restoreSelection selects from the first column to the last.
void IssueTable::keepSelection() {
    selection_.clear();
    for (const auto& index : selectionModel()->selectedRows()) selection_.insert(model_->issueAt(index.row()).id());
}

// Selects again the rows whose ids were remembered. The select call can fire selectionChanged and
// so run keepSelection, which overwrites selection_ with the visible rows only; the copy is put
// back so that ids absent from this report are remembered too.
void IssueTable::restoreSelection() {
    const auto kept = selection_;
    QItemSelection selection;
    for (int row = 0; row < model_->rowCount(); ++row)
        if (kept.contains(model_->issueAt(row).id()))
            selection.select(model_->index(row, 0), model_->index(row, IssueTableModel::columnCount_ - 1));
    selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    selection_ = kept;
}

void IssueTable::setIssues(const std::vector<VaultIssue>& issues) {
    // Copied before the rows change, because a selection change during the replacement would run
    // keepSelection and lose the ids.
    const auto kept = selection_;
    model_->setIssues(issues);
    selection_ = kept;
    restoreSelection();
    setFixedHeight(VaultTexts::tableHeight(model_->rowCount(), 420));
}

// Builds the menu from the current report, not from the table's rows, so ids no longer reported
// drop out and the paths come in report order, whatever the sorting. Two edited files and a
// missing one give "Copy Paths" for three, "Show in Folder" for two and "Accept 2 Changes".
QMenu* IssueTable::menuFor(const std::set<std::string>& ids) {
    auto* menu = new QMenu(this);
    std::vector<VaultIssue> picked;
    for (const auto& issue : vault_.report() ? vault_.report()->issues : std::vector<VaultIssue>{})
        if (ids.contains(issue.id())) picked.push_back(issue);
    std::vector<std::string> reveal, paths;
    std::vector<VaultIssue> edited;
    for (const auto& issue : picked) {
        paths.push_back(issue.path);
        if (issue.kind != VaultIssueKind::missing) reveal.push_back(issue.path);
        if (issue.kind == VaultIssueKind::edited) edited.push_back(issue);
    }
    QAction* revealAction = menu->addAction(QStringLiteral("Show in Folder"));
    revealAction->setEnabled(!reveal.empty());
    connect(revealAction, &QAction::triggered, this, [this, reveal] { revealExisting(workspace_, reveal); });
    QAction* copy = menu->addAction(picked.size() < 2 ? QStringLiteral("Copy Path") : QStringLiteral("Copy Paths"));
    connect(copy, &QAction::triggered, this, [this, text = joinedLines(paths)] { workspace_.copyToClipboard(text); });
    if (!edited.empty()) {
        menu->addSeparator();
        const QString label = edited.size() == 1 ? QStringLiteral("Accept Change")
                                                 : QStringLiteral("Accept %1 Changes").arg(edited.size());
        // The handler holds copies of the issues, so accepting one cannot disturb the rest of the
        // list if the report changes meanwhile. The guard covers a vault model destroyed while the
        // menu is still open.
        QPointer<VaultModel> guard(&vault_);
        connect(menu->addAction(label), &QAction::triggered, this, [guard, edited] {
            if (!guard) return;
            for (const auto& issue : edited) guard->accept(issue);
        });
    }
    return menu;
}

// Missing files are left out, so a double-click on one passes on an empty list.
void IssueTable::revealIds(const std::set<std::string>& ids) {
    std::vector<std::string> paths;
    if (vault_.report())
        for (const auto& issue : vault_.report()->issues)
            if (ids.contains(issue.id()) && issue.kind != VaultIssueKind::missing) paths.push_back(issue.path);
    revealExisting(workspace_, paths);
}

CheckResultsCard::CheckResultsCard(VaultModel& model, Workspace& workspace, QWidget* parent)
    : Card(parent), model_(model) {
    auto* column = contentLayout();
    column->setSpacing(12);
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    row->addWidget(new design::IconTile(design::symbol("checklist"), 30, 8, 15, design::ColorRole::accentSoft,
                                        design::ColorRole::accent, header));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(new design::TextLabel(QStringLiteral("Check results"), design::OrvelFont::ui(15, QFont::DemiBold),
                                            design::ColorRole::text, header));
    subtitle_ = new design::TextLabel(QString(), design::OrvelFont::ui(12), design::ColorRole::textMuted, header);
    titles->addWidget(subtitle_);
    row->addLayout(titles, 1);
    // The badges have a widget and row of their own, so setReport can empty that row without
    // touching the rest of the header.
    badges_ = new QWidget(header);
    badgeRow_ = new QHBoxLayout(badges_);
    badgeRow_->setContentsMargins(0, 0, 0, 0);
    badgeRow_->setSpacing(6);
    row->addWidget(badges_);
    column->addWidget(header);

    allClear_ = new design::Notice(design::OrvelTone::ok, QStringLiteral("Nothing to look at"),
                                   QStringLiteral("Every re-read file matches the baseline."), this);
    column->addWidget(allClear_);
    table_ = new IssueTable(model, workspace, this);
    column->addWidget(table_);
    footnote_ = new design::TextLabel(QStringLiteral("Verified means the contents were re-read and match. Files not "
                                                     "re-read have the same size and date as recorded but were outside "
                                                     "the sample."),
                                      design::OrvelFont::ui(11.5), design::ColorRole::textMuted, this);
    footnote_->setWordWrap(true);
    column->addWidget(footnote_);
}

// Can be called again for each new report; everything shown is replaced.
void CheckResultsCard::setReport(const vault::VaultCheckReport& report) {
    subtitle_->setText(VaultTexts::date(report.checkedAt) + QStringLiteral(" \u00b7 ") +
                       qs(design::OrvelText::count(report.ok, "file")) + QStringLiteral(" verified, ") +
                       design::qs(platform::groupedInteger(report.notSampled)) + QStringLiteral(" not re-read"));
    // takeAt hands over the layout item, and deleting the item does not delete its widget, so both
    // are deleted. Otherwise old badges would stay beside the new ones.
    while (QLayoutItem* item = badgeRow_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    // This list fixes the badge order, whatever the counts; kinds with no findings get no badge.
    for (const VaultIssueKind kind : {VaultIssueKind::suspicious, VaultIssueKind::missing, VaultIssueKind::unreadable,
                                      VaultIssueKind::edited, VaultIssueKind::added}) {
        const int count = report.count(kind);
        if (count == 0) continue;
        badgeRow_->addWidget(new design::Badge(design::qs(platform::groupedInteger(count)) + QStringLiteral(" ") +
                                                   VaultTexts::kindTitle(kind).toLower(),
                                               VaultTexts::kindTone(kind), std::nullopt, badges_));
    }
    const bool clear = report.issues.empty();
    allClear_->setVisible(clear);
    table_->setVisible(!clear);
    footnote_->setVisible(!clear);
    // Also called with an empty list, so the hidden table does not keep the last report's rows.
    table_->setIssues(report.issues);
}

} // namespace orvel::app
