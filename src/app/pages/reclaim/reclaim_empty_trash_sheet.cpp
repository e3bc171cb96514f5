/*
 * Shows the emptying of the Trash as a sheet whose content follows the phase of a shared model:
 * the pending items with their two buttons, a busy bar, then the outcome with its failures. The
 * model's changed signal reaches rebuild() through the event queue, and rebuild() swaps the whole
 * content widget when the phase, or the presence of an outcome, differs from what was last built.
 * Buttons, Escape and closing the window only call the model; the sheet deletes nothing itself.
 * Both lists come from one view factory and one list model, and differ in their delegate.
 */
#include "app/pages/reclaim/reclaim_empty_trash_sheet.h"

#include <QAbstractListModel>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <algorithm>

#include "app/pages/reclaim/reclaim_row.h"
#include "app/pages/reclaim/reclaim_sheet_style.h"
#include "app/shell/workspace.h"
#include "design/framed_box.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/text_label.h"
#include "platform/paths.h"

namespace orvel::app {

using design::ColorRole;
using design::qs;
using design::TextLabel;
using design::OrvelFont::ui;

namespace {

// Numbered above Qt::UserRole so they cannot collide with Qt's own roles. Both delegates read rows
// only through these.
enum Role { pathRole = Qt::UserRole + 1, detailRole, folderRole, volumeRole };

// Pending items or failures, read from one shared copy however many there are.
class TrashListModel : public QAbstractListModel {
public:
    // One shape serves both lists: a failure fills path and detail and leaves the other fields at
    // their defaults.
    struct Row {
        std::string path;
        QString detail;               // the failure's reason
        std::optional<int64_t> bytes; // a pending item's size, written when drawn
        bool isDirectory = false;
        std::string volume; // of a pending item in another volume's Trash
    };
    // Takes the rows over by move; the constructor is the only place they are set.
    explicit TrashListModel(std::vector<Row> rows, QObject* parent)
        : QAbstractListModel(parent), rows_(std::move(rows)) {}
    int rowCount(const QModelIndex& parent) const override {
        // The list is flat, so a valid parent, which would be a row, has no children.
        return parent.isValid() ? 0 : static_cast<int>(rows_.size());
    }
    // Answers nothing for Qt::DisplayRole, so the visible text comes entirely from the two
    // delegates. A view of this model with Qt's default delegate would show blank rows.
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
        const Row& row = rows_[static_cast<size_t>(index.row())];
        switch (role) {
        case pathRole: return qs(row.path);
        case detailRole: return row.detail;
        case folderRole: return row.isDirectory;
        case volumeRole: return qs(row.volume);
        // File names can hold characters that Qt would take for markup in a tool tip, so the path
        // goes through the plain-text helper.
        case Qt::ToolTipRole: return design::plainToolTip(qs(row.path));
        case Qt::AccessibleTextRole: return qs(platform::lastComponent(row.path)) + QStringLiteral(", ") + row.detail;
        default: return {};
        }
    }

private:
    // Fixed after construction, which is why the model emits no reset or insert signals. A
    // different list means a new model in a new view.
    std::vector<Row> rows_;
};

// A pending item: icon, name over its full path, size; a divider under each row.
class PendingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Shared by every row, as listView() turns on uniform item sizes and the view then measures
    // one item for all of them.
    static constexpr int rowHeight = 46;
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(200, rowHeight); }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& p = design::paletteOf(option.widget);
        // The view paints its rows with one painter, so pen, font and render hints have to be put
        // back by the restore() at the end.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // The insets leave 34 of the 46 pixels for content: the name line starts at the top of
        // that and the path line follows one pixel under it.
        const QRectF r = QRectF(option.rect).adjusted(8, 6, -8, -6);
        design::Symbols::paint(*painter,
                               index.data(folderRole).toBool() ? design::symbol("folder") : design::symbol("doc"),
                               QRectF(r.left(), r.top(), 16, r.height()), design::toQColor(p.textMuted), 14);
        const QFont sizeFont = ui(12.5);
        const QString size = index.data(detailRole).toString();
        const double sizeWidth = QFontMetricsF(sizeFont).horizontalAdvance(size);
        painter->setFont(sizeFont);
        painter->setPen(design::toQColor(p.text2));
        painter->drawText(QRectF(r.right() - sizeWidth, r.top(), sizeWidth, r.height()),
                          Qt::AlignRight | Qt::AlignVCenter, size);
        const QString path = index.data(pathRole).toString();
        // The icon box is 16 wide, which leaves a gap of 10 before the text.
        const double textLeft = r.left() + 26;
        // The text ends 8 pixels before the right-hand column. With r running from 8 to 532 and a
        // column 50 wide, the text starts at 34 and gets 532 - 50 - 8 - 34 = 440. A very narrow
        // row would give a negative width, so it stops at 0.
        const double textWidth = std::max(0.0, r.right() - sizeWidth - 8 - textLeft);
        const QFont nameFont = ui(13);
        const QFontMetricsF nameMetrics(nameFont);
        painter->setFont(nameFont);
        painter->setPen(design::toQColor(p.text));
        // Eliding in the middle keeps both the start of the name and its extension readable.
        painter->drawText(QRectF(textLeft, r.top(), textWidth, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          nameMetrics.elidedText(design::oneLine(qs(platform::lastComponent(path.toStdString()))),
                                                 Qt::ElideMiddle, textWidth));
        const QFont pathFont = monoFont(11);
        const QFontMetricsF pathMetrics(pathFont);
        painter->setFont(pathFont);
        painter->setPen(design::toQColor(p.textMuted));
        // An item in another volume's Trash says which volume it is on.
        const QString volume = index.data(volumeRole).toString();
        // The volume goes in front because middle elision keeps the start of the line: volume
        // Backup and path /a/b.txt give "On Backup · /a/b.txt".
        const QString where =
            volume.isEmpty() ? path : QStringLiteral("On ") + volume + QStringLiteral(" \u00B7 ") + path;
        painter->drawText(QRectF(textLeft, r.top() + nameMetrics.height() + 1, textWidth, pathMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          pathMetrics.elidedText(design::oneLine(where), Qt::ElideMiddle, textWidth));
        painter->setPen(QPen(design::toQColor(p.border, 0.5), 1));
        // QRect::bottom() is top + height - 1, so a row at 0 with height 46 has its bottom at 45
        // and the line at 45.5. That is the centre of the last pixel row, so the one pixel wide
        // pen stays inside this row. The + 1 on right() makes up for the same convention.
        const double y = option.rect.bottom() + 0.5;
        painter->drawLine(QPointF(option.rect.left(), y), QPointF(option.rect.right() + 1, y));
        painter->restore();
    }
};

// A failure: its path, and under it the reason in the warning colour.
class FailureDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // The height of 38 is repeated in rebuild(), where the failure list's fixed height is worked
    // out. Change both together, or the list will cut a row or leave a gap.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return QSize(200, 38); }
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& p = design::paletteOf(option.widget);
        painter->save();
        const QRectF r = QRectF(option.rect).adjusted(0, 3, 0, -3);
        const QFont pathFont = monoFont(11.5);
        const QFontMetricsF pathMetrics(pathFont);
        painter->setFont(pathFont);
        painter->setPen(design::toQColor(p.text2));
        painter->drawText(
            QRectF(r.left(), r.top(), r.width(), pathMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
            pathMetrics.elidedText(design::oneLine(index.data(pathRole).toString()), Qt::ElideMiddle, r.width()));
        const QFont reasonFont = ui(12);
        const QFontMetricsF reasonMetrics(reasonFont);
        painter->setFont(reasonFont);
        painter->setPen(design::toQColor(p.warn));
        // The reason is elided at its end, unlike the path above it, since a sentence reads from
        // its beginning while a path also needs its last part.
        painter->drawText(QRectF(r.left(), r.top() + pathMetrics.height() + 1, r.width(), reasonMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          reasonMetrics.elidedText(index.data(detailRole).toString(), Qt::ElideRight, r.width()));
        painter->restore();
    }
};

// Builds the view both lists use and takes ownership of the delegate passed in. Neither setModel()
// nor setItemDelegate() takes ownership in Qt, so the model and the delegate are made children of
// the view and go away with it when rebuild() drops the old content.
QListView* listView(std::vector<TrashListModel::Row> rows, QStyledItemDelegate* delegate, Workspace& workspace,
                    QWidget* parent) {
    auto* view = new QListView(parent);
    view->setModel(new TrashListModel(std::move(rows), view));
    delegate->setParent(view);
    view->setItemDelegate(delegate);
    // Lets the view lay out a long list without asking for the size of each row. It holds only
    // while each delegate returns the same height for all its rows.
    view->setUniformItemSizes(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setSelectionMode(QAbstractItemView::NoSelection);
    // With the bar permanently there, the width left for the rows does not depend on how many
    // there are.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The frame or the sheet shows through.
    QPalette clear = view->palette();
    clear.setColor(QPalette::Base, Qt::transparent);
    view->setPalette(clear);
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu action keeps this address, so the workspace must outlive the view.
    Workspace* ws = &workspace;
    QObject::connect(view, &QListView::customContextMenuRequested, view, [view, ws](const QPoint& at) {
        // The position arrives in viewport coordinates, which is what indexAt() expects and why
        // the menu is placed through viewport() below. A click under the last row finds no index
        // and opens no menu.
        const QModelIndex index = view->indexAt(at);
        if (!index.isValid()) return;
        // Copied out before the menu opens: exec() runs its own event loop, and a model index
        // should not be kept across that.
        const QString path = index.data(pathRole).toString();
        QMenu menu(view);
        menu.addAction(QStringLiteral("Copy path"), [ws, path] { ws->copyToClipboard(path); });
        menu.exec(view->viewport()->mapToGlobal(at));
    });
    return view;
}

} // namespace

// Shares ownership of the model, but only refers to the workspace, which must outlive the sheet.
// The first rebuild() is called directly, so the sheet has content before the model has signalled
// anything.
ReclaimEmptyTrashSheet::ReclaimEmptyTrashSheet(std::shared_ptr<ReclaimTrashModel> model, Workspace& workspace,
                                               QWidget* parent)
    : design::Sheet(QStringLiteral("Empty the Trash"), design::Sheet::Look{620, 0, ColorRole::bg, false}, parent),
      model_(std::move(model)), workspace_(workspace) {
    setObjectName(QStringLiteral("emptyTrashSheet"));
    setMinimumHeight(440);
    // The header added below takes the place of the sheet's own title.
    titleLabel()->hide();
    header_ = new ReclaimSheetHeader(design::symbol("trash"), design::OrvelTone::danger, QString(), std::nullopt, this);
    titleRow()->addWidget(header_, 1);
    // Queued: the sheet's own buttons change the model, and a rebuild deletes them.
    connect(
        model_.get(), &ReclaimTrashModel::changed, this, [this] { rebuild(); }, Qt::QueuedConnection);
    rebuild();
}

// Replaces the content with a new one for the model's phase. The button and list members are
// QPointers: they become null once the old widgets are really deleted, but until then a phase that
// does not set them leaves them pointing at the hidden ones.
void ReclaimEmptyTrashSheet::rebuild() {
    const auto phase = model_->phase();
    const bool withOutcome = model_->outcome().has_value();
    // Changes that alter neither value leave the widgets, and so the list's scroll position,
    // alone. The outcome counts as well as the phase: if done is reached before its outcome
    // exists, the content stays bare, and the outcome's arrival flips this flag and lets the
    // rebuild through.
    if (content_ && built_ == phase && builtWithOutcome_ == withOutcome) return;
    built_ = phase;
    builtWithOutcome_ = withOutcome;
    // The old content lives until the event loop deletes it, so it is hidden first; otherwise both
    // would share the sheet for a moment.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    body()->addWidget(content_, 1);
    const auto count = static_cast<int64_t>(model_->pending().size());
    switch (phase) {
    case ReclaimTrashModel::Phase::review: {
        header_->setSymbol(design::symbol("trash"));
        header_->setTone(design::OrvelTone::danger);
        header_->setTitle(QStringLiteral("Empty the Trash?"));
        header_->setSubtitle(qs(ReclaimTrashText::reviewSubtitle(count, model_->pendingBytes())));
        column->addWidget(new design::Notice(
            design::OrvelTone::danger, QStringLiteral("This cannot be undone"),
            QStringLiteral("These items are deleted permanently, including ones you put in the Trash yourself. Undo "
                           "will no longer work for anything Orvel moved there. Items added to the Trash after this "
                           "list was made are not touched."),
            content_));
        column->addWidget(new design::SectionHeader(QStringLiteral("Will be deleted"), nullptr, content_));
        std::vector<TrashListModel::Row> rows;
        rows.reserve(model_->pending().size());
        // The rows are copies, so the list does not depend on the model's pending vector staying
        // as it is.
        for (const auto& item : model_->pending())
            rows.push_back({item.path, QString(), item.bytes, item.isDirectory, item.volume});
        auto* frame = new design::FramedBox(10, ColorRole::surface, ColorRole::border, 0.5, content_);
        pendingList_ = listView(std::move(rows), new PendingDelegate, workspace_, frame);
        pendingList_->setObjectName(QStringLiteral("pendingList"));
        frame->setContent(pendingList_, 1);
        frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        column->addWidget(frame, 1);
        cancel_ = new design::OrvelButton(QStringLiteral("Cancel"), design::OrvelButton::Style::outline, content_);
        // The click handlers hold their own share of the model, so it stays alive while a handler
        // runs even if the sheet lets go of its share.
        auto m = model_;
        connect(cancel_, &QPushButton::clicked, this, [m] { m->cancel(); });
        delete_ = makeDestructiveButton(qs(ReclaimTrashText::deleteButton(count)), content_);
        delete_->setAccessibleDescription(QStringLiteral("Permanently deletes the listed items from the Trash"));
        connect(delete_, &QPushButton::clicked, this, [m] { m->confirmEmpty(); });
        // Made by the phases that show buttons, and owned by the column at once.
        auto* buttons = new QHBoxLayout;
        column->addLayout(buttons);
        buttons->addStretch(1);
        buttons->addWidget(cancel_);
        buttons->addWidget(delete_);
        // Gives the list room without shrinking a sheet the user has enlarged: a height of 440
        // becomes 600, while 720 stays 720.
        resize(width(), std::max(height(), 600));
        return;
    }
    // Sets neither symbol nor tone, so the trash symbol and danger tone of the review stay. No
    // buttons are made, which leaves nothing to press while the deletion runs.
    case ReclaimTrashModel::Phase::emptying: {
        column->setSpacing(10);
        header_->setTitle(QStringLiteral("Emptying the Trash\u2026"));
        header_->setSubtitle(qs(design::OrvelText::count(count, "item")));
        auto* progress = new QProgressBar(content_);
        progress->setObjectName(QStringLiteral("emptyingProgress"));
        // An empty range turns QProgressBar into a busy indicator without a percentage.
        progress->setRange(0, 0);
        progress->setTextVisible(false);
        progress->setFixedHeight(6);
        column->addWidget(progress);
        column->addStretch(1);
        return;
    }
    case ReclaimTrashModel::Phase::done: {
        const auto& outcome = model_->outcome();
        // Without an outcome there is nothing to report yet; rebuild() comes back here when one is
        // set.
        if (!outcome) return;
        // Symbol and title depend on whether anything was deleted, the tone on whether anything
        // failed. With 8 deleted and 2 failures the header shows the checkmark and "The Trash was
        // emptied" in the warning tone.
        header_->setSymbol(outcome->deleted >= 1 ? design::symbol("checkmark")
                                                 : design::symbol("exclamationmark.triangle"));
        header_->setTone(outcome->failures.empty() ? design::OrvelTone::ok : design::OrvelTone::warn);
        header_->setTitle(outcome->deleted >= 1 ? QStringLiteral("The Trash was emptied")
                                                : QStringLiteral("The Trash was not emptied"));
        header_->setSubtitle(qs(ReclaimTrashText::doneSubtitle(*outcome)));
        if (!outcome->failures.empty()) {
            auto* notice = new design::Notice(
                design::OrvelTone::warn,
                qs(design::OrvelText::count(static_cast<int64_t>(outcome->failures.size()), "item")) +
                    QStringLiteral(" could not be deleted"),
                QStringLiteral("They are still in the Trash."), content_);
            notice->setObjectName(QStringLiteral("failureNotice"));
            column->addWidget(notice);
            std::vector<TrashListModel::Row> rows;
            for (const auto& failure : outcome->failures)
                rows.push_back({failure.path, qs(failure.reason), std::nullopt, false, {}});
            // Has to be read before the rows are moved into the view on the next line, as the
            // moved-from vector no longer has a dependable size.
            const int shownRows = static_cast<int>(std::min<size_t>(rows.size(), 5));
            failureList_ = listView(std::move(rows), new FailureDelegate, workspace_, content_);
            failureList_->setObjectName(QStringLiteral("failureList"));
            // Three failures give 3 * 38 + 2 = 116 pixels. Twelve count as five and give 192, and
            // the rest are reached by scrolling. The limit of 200 only takes effect if the row
            // height or the five is raised.
            failureList_->setFixedHeight(std::min(200, shownRows * 38 + 2));
            column->addWidget(failureList_);
        }
        column->addWidget(new TextLabel(QStringLiteral("The system can take a moment to update free space."), ui(12.5),
                                        ColorRole::textMuted, content_));
        column->addStretch(1);
        done_ = new design::OrvelButton(QStringLiteral("Done"), design::OrvelButton::Style::primary, content_);
        auto m = model_;
        connect(done_, &QPushButton::clicked, this, [m] { m->finish(); });
        auto* buttons = new QHBoxLayout;
        column->addLayout(buttons);
        buttons->addStretch(1);
        buttons->addWidget(done_);
        return;
    }
    }
}

// Handles only a plain Escape; other keys, and Escape with a modifier, go to the base sheet. The
// event is accepted before the phase is looked at, so Escape is also swallowed while the Trash is
// being emptied.
void ReclaimEmptyTrashSheet::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape || event->modifiers() != Qt::NoModifier) {
        design::Sheet::keyPressEvent(event);
        return;
    }
    // Escape is the safe way out of each step: Cancel in review, Done at the end, nothing meanwhile.
    event->accept();
    switch (model_->phase()) {
    case ReclaimTrashModel::Phase::review: model_->cancel(); break;
    case ReclaimTrashModel::Phase::done: model_->finish(); break;
    case ReclaimTrashModel::Phase::emptying: break;
    }
}

// Leaves out the base class's reject(), so a call here is only a request to the model.
void ReclaimEmptyTrashSheet::reject() {
    // The sheet closes when the model says so; never while deleting.
    model_->cancel();
}

// Ignoring the event keeps the window open while items are being deleted. In the other phases the
// model is told first and the window then closes, unlike reject(), which leaves the closing to the
// model.
void ReclaimEmptyTrashSheet::closeEvent(QCloseEvent* event) {
    if (model_->phase() == ReclaimTrashModel::Phase::emptying) {
        event->ignore();
        return;
    }
    model_->cancel();
    event->accept();
}

} // namespace orvel::app
