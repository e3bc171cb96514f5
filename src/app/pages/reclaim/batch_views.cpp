#include "app/pages/reclaim/batch_views.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QVBoxLayout>

#include "app/pages/reclaim/batch_text.h"
#include "app/pages/reclaim/reclaim_model.h"
#include "app/pages/reclaim/reclaim_outcome_lines.h"
#include "app/pages/reclaim/reclaim_row.h"
#include "app/pages/reclaim/reclaim_sheet_style.h"
#include "design/busy_indicator.h"
#include "design/divider.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_segmented.h"
#include "design/plain_text.h"
#include "design/role_label.h"
#include "design/shape.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "reclaim/execution/batch_planner.h"

namespace orvel::app {

using design::ColorRole;
using design::OrvelButton;
using design::qs;
using design::TextLabel;
using design::OrvelFont::ui;
using Phase = ReclaimModel::Phase;

namespace {

TextLabel* line(const QString& text, const QFont& font, ColorRole role, QWidget* parent) {
    auto* label = new TextLabel(text, font, role, parent);
    label->setWordWrap(true);
    return label;
}

QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// Every model signal that can change what a view shows.
template <class Fn>
void onModelChange(ReclaimModel& model, QObject* receiver, Fn fn) {
    for (auto signal :
         {&ReclaimModel::phaseChanged, &ReclaimModel::planChanged, &ReclaimModel::planningChanged,
          &ReclaimModel::receiptChanged, &ReclaimModel::batchesChanged, &ReclaimModel::batchReceiptsChanged,
          &ReclaimModel::nextBatchIndexChanged, &ReclaimModel::trashInfoChanged, &ReclaimModel::undoResultsChanged,
          &ReclaimModel::undoingChanged, &ReclaimModel::emptyTrashConfirmedChanged, &ReclaimModel::emptyPlanChanged,
          &ReclaimModel::emptyReceiptChanged, &ReclaimModel::modeChanged, &ReclaimModel::batchMaxBytesChanged,
          &ReclaimModel::planCandidatesChanged})
        QObject::connect(&model, signal, receiver, fn);
}

QCheckBox* checkBox(const QString& text, QWidget* parent) {
    auto* box = new QCheckBox(text, parent);
    box->setFont(ui(13));
    return box;
}

} // namespace

QStringList visibleTexts(const QWidget* root) {
    QStringList texts;
    for (auto* widget : root->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(root)) continue;
        if (auto* t = qobject_cast<TextLabel*>(widget)) {
            if (!t->text().isEmpty()) texts.push_back(t->text());
        } else if (auto* q = qobject_cast<QLabel*>(widget)) {
            if (!q->text().isEmpty()) texts.push_back(q->text());
        }
    }
    return texts;
}

// --- Options and preview ---

BatchOptions::BatchOptions(ReclaimModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = column(this, 8);
    auto* sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(10);
    sizeRow->addWidget(new TextLabel(QStringLiteral("Batch size"), ui(13, QFont::DemiBold), ColorRole::text, this));
    QList<design::OrvelSegmented::Option> sizes;
    for (int64_t bytes : reclaim::BatchPlanner::sizeOptions())
        sizes.push_back({QVariant::fromValue<qlonglong>(bytes), design::bytesText(bytes)});
    size_ = new design::OrvelSegmented(sizes, QVariant::fromValue<qlonglong>(model_.batchMaxBytes()), this);
    size_->setAccessibleName(QStringLiteral("Batch size"));
    connect(size_, &design::OrvelSegmented::selectionChanged, this, [this](const QVariant& value) {
        model_.setBatchSize(value.toLongLong());
        size_->setSelection(QVariant::fromValue<qlonglong>(model_.batchMaxBytes()), true);
    });
    sizeRow->addWidget(size_);
    sizeRow->addWidget(
        new TextLabel(QStringLiteral("Orvel does one batch, then waits for you."), ui(12), ColorRole::textMuted, this));
    sizeRow->addStretch(1);
    layout->addLayout(sizeRow);

    modeRow_ = new QWidget(this);
    auto* modeLayout = new QHBoxLayout(modeRow_);
    modeLayout->setContentsMargins(0, 0, 0, 0);
    modeLayout->setSpacing(10);
    modeLayout->addWidget(new TextLabel(QStringLiteral("Mode"), ui(13, QFont::DemiBold), ColorRole::text, modeRow_));
    mode_ = new design::OrvelSegmented(
        {{QVariant(int(reclaim::ReclaimMode::recoverable)), QStringLiteral("Move to Trash (recoverable)")},
         {QVariant(int(reclaim::ReclaimMode::permanent)), QStringLiteral("Delete cache files permanently")}},
        QVariant(int(model_.mode())), modeRow_);
    mode_->setAccessibleName(QStringLiteral("Mode"));
    connect(mode_, &design::OrvelSegmented::selectionChanged, this, [this](const QVariant& value) {
        model_.setMode(static_cast<reclaim::ReclaimMode>(value.toInt()));
        mode_->setSelection(QVariant(int(model_.mode())), true);
    });
    modeLayout->addWidget(mode_);
    modeLayout->addStretch(1);
    layout->addWidget(modeRow_);

    note_ = line(QString(), ui(12.5), ColorRole::textMuted, this);
    layout->addWidget(note_);
    trash_ = line(QString(), ui(12.5), ColorRole::textMuted, this);
    layout->addWidget(trash_);
    onModelChange(model_, this, [this] { refresh(); });
    refresh();
}

void BatchOptions::refresh() {
    size_->setSelection(QVariant::fromValue<qlonglong>(model_.batchMaxBytes()), true);
    mode_->setSelection(QVariant(int(model_.mode())), true);
    modeRow_->setVisible(model_.hasCacheContents());
    const bool permanent = model_.mode() == reclaim::ReclaimMode::permanent;
    note_->setText(permanent ? QStringLiteral("Items still go to the Trash, but the contents of cache folders are "
                                              "deleted permanently. Those cannot be put back; the apps rebuild them.")
                             : QStringLiteral("Everything goes to the Trash first. You can put it back."));
    note_->setRole(permanent ? ColorRole::warn : ColorRole::textMuted);
    trash_->setText(qs(BatchText::trashLine(model_.trashInfo())));
}

namespace {

// A line of text per row in one font and colour role.
class TextLineDelegate : public QStyledItemDelegate {
public:
    TextLineDelegate(QFont font, ColorRole role, QObject* parent)
        : QStyledItemDelegate(parent), font_(std::move(font)), role_(role) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        painter->save();
        painter->setFont(font_);
        painter->setPen(design::toQColor(design::paletteOf(option.widget).color(role_)));
        const QFontMetricsF fm(font_);
        painter->drawText(QRectF(option.rect), Qt::AlignLeft | Qt::AlignVCenter,
                          fm.elidedText(index.data().toString(), Qt::ElideRight, option.rect.width()));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
        return {100, QFontMetrics(font_).height() + 3};
    }

private:
    QFont font_;
    ColorRole role_;
};

} // namespace

BatchPreviewList::BatchPreviewList(QWidget* parent) : QWidget(parent) {
    auto* layout = column(this, 3);
    lines_ = new QStringListModel(this);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("batchPreview"));
    list_->setModel(lines_);
    list_->setItemDelegate(new TextLineDelegate(ui(12.5), ColorRole::text2, list_));
    list_->setUniformItemSizes(true);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->viewport()->setAutoFillBackground(false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    design::themeItemView(list_);
    layout->addWidget(list_);
    empty_ = new TextLabel(QStringLiteral("Nothing in this selection can be moved."), ui(12.5), ColorRole::warn, this);
    layout->addWidget(empty_);
    setBatches({});
}

void BatchPreviewList::setBatches(const std::vector<reclaim::ReclaimBatch>& batches) {
    QStringList texts;
    for (const auto& batch : batches) texts.push_back(qs(BatchText::batchLine(batch)));
    lines_->setStringList(texts);
    const int row = QFontMetrics(ui(12.5)).height() + 3;
    list_->setFixedHeight(std::min(84, int(texts.size()) * row));
    list_->setVisible(!texts.isEmpty());
    empty_->setVisible(texts.isEmpty());
}

QStringList BatchPreviewList::lines() const {
    return lines_->stringList();
}

// --- Batch result ---

BatchResultView::BatchResultView(ReclaimModel& model, Workspace& workspace, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* layout = column(this, 10);
    header_ = new ReclaimSheetHeader(design::symbol("checkmark"), design::OrvelTone::ok, QString(),
                                     QStringLiteral("Moved items are in the Trash. You can put them back."), this);
    layout->addWidget(header_);
    free_ = line(QString(), ui(15, QFont::DemiBold), ColorRole::text, this);
    free_->setTabularDigits(true);
    truth_ = line(QString(), ui(12.5), ColorRole::textMuted, this);
    notes_ = line(QString(), ui(12.5), ColorRole::warn, this);
    trash_ = line(QString(), ui(12.5), ColorRole::textMuted, this);
    for (auto* w : {free_, truth_, notes_, trash_}) layout->addWidget(w);
    steps_ = new ReclaimReceiptSteps(workspace, 280, this);
    layout->addWidget(steps_);

    undoBlock_ = new QWidget(this);
    auto* undoLayout = column(undoBlock_, 6);
    undoLayout->addWidget(new design::Divider(undoBlock_));
    undoLayout->addWidget(
        new TextLabel(QStringLiteral("Undo result"), ui(13, QFont::DemiBold), ColorRole::text, undoBlock_));
    // What the undo put back, before its lines.
    undoNote_ = line(QString(), ui(12.5), ColorRole::text2, undoBlock_);
    undoNote_->setObjectName(QStringLiteral("undoNote"));
    undoLayout->addWidget(undoNote_);
    undoSteps_ = new ReclaimReceiptSteps(workspace, 160, undoBlock_);
    undoSteps_->setObjectName(QStringLiteral("undoSteps"));
    undoSteps_->setUndo(true);
    undoLayout->addWidget(undoSteps_);
    layout->addWidget(undoBlock_);

    next_ = line(QString(), ui(12.5), ColorRole::text2, this);
    nextNote_ = line(QStringLiteral("The next batch is checked again against your disk when it starts. Items that "
                                    "changed are skipped."),
                     ui(12), ColorRole::textMuted, this);
    layout->addWidget(next_);
    layout->addWidget(nextNote_);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    undo_ = new OrvelButton(QStringLiteral("Undo this batch"), OrvelButton::Style::outline, this);
    undo_->setAccessibleDescription(QStringLiteral("Puts the items of this batch back where they were"));
    connect(undo_, &QPushButton::clicked, this, [this] {
        if (model_.receipt()) model_.undo(model_.receipt()->id);
    });
    stop_ = new OrvelButton(QStringLiteral("Stop here"), OrvelButton::Style::outline, this);
    connect(stop_, &QPushButton::clicked, this, [this] { model_.stopHere(); });
    continue_ = new OrvelButton(QStringLiteral("Continue with next batch"), OrvelButton::Style::primary, this);
    connect(continue_, &QPushButton::clicked, this, [this] { model_.continueWithNextBatch(); });
    buttons->addWidget(undo_);
    buttons->addStretch(1);
    buttons->addWidget(stop_);
    buttons->addWidget(continue_);
    layout->addLayout(buttons);

    onModelChange(model_, this, [this] { refresh(); });
    refresh();
}

void BatchResultView::refresh() {
    const auto& receipt = model_.receipt();
    setVisible(receipt.has_value());
    if (!receipt) return;
    const auto batches = static_cast<int64_t>(model_.batches().size());
    header_->setTitle(qs(BatchText::batchResultTitle(*receipt, batches)));
    free_->setText(qs(BatchText::freeSpaceLine(*receipt)));
    truth_->setText(qs(BatchText::truthLine(*receipt)));
    // What the executor had to say about the run as a whole ("Nothing was changed." …).
    QStringList notes;
    for (const auto& note : receipt->notes) notes.push_back(qs(note));
    notes_->setText(notes.join(QLatin1Char('\n')));
    notes_->setVisible(!notes.isEmpty());
    trash_->setText(qs(BatchText::trashLine(model_.trashInfo())));
    if (!steps_->outcomes()->shows(receipt->results)) steps_->setReceipt(*receipt);
    if (!undoSteps_->outcomes()->shows(model_.undoResults())) undoSteps_->setResults(model_.undoResults());
    undoNote_->setText(qs(model_.historyUndoNote().value_or(std::string())));
    undoBlock_->setVisible(!model_.undoResults().empty());

    const auto remaining = model_.remainingBatches();
    next_->setText(qs(BatchText::nextLine(remaining)));
    next_->setVisible(!remaining.empty());
    nextNote_->setVisible(!remaining.empty());
    undo_->setVisible(receipt->hasRestorable());
    undo_->setEnabled(!model_.undoing());
    stop_->setText(remaining.empty() ? QStringLiteral("Finish") : QStringLiteral("Stop here"));
    continue_->setVisible(!remaining.empty());
    continue_->setEnabled(!model_.undoing());
    if (!remaining.empty())
        continue_->setAccessibleDescription(qs(BatchText::continueHint(remaining.front().index, batches)));
}

QStringList BatchResultView::texts() const {
    return visibleTexts(this);
}

// --- Finished ---

namespace {

constexpr int kEntryUndoWidth = 128;

class BatchEntryDelegate : public QStyledItemDelegate {
public:
    BatchEntryDelegate(ReclaimModel& model, BatchEntryList* list)
        : QStyledItemDelegate(list), model_(model), list_(list) {}

    static QString label(const reclaim::ReclaimReceipt& r) {
        return QStringLiteral("Batch ") + QString::number(r.batchNumber.value_or(0));
    }

    static int truthHeight(const QString& text, double width) {
        const QFontMetricsF fm(ui(12));
        return int(
            std::ceil(fm.boundingRect(QRectF(0, 0, std::max(40.0, width), 1e6), Qt::TextWordWrap, text).height()));
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const auto& receipts = model_.batchReceipts();
        if (index.row() >= static_cast<int>(receipts.size())) return;
        const auto& r = receipts[static_cast<size_t>(index.row())];
        const auto& p = design::paletteOf(option.widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRect cell = option.rect;
        const QFont labelFont = ui(13, QFont::DemiBold);
        const QFontMetricsF lm(labelFont);
        painter->setFont(labelFont);
        painter->setPen(design::toQColor(p.text));
        const QString name = label(r);
        const double rowMid = cell.top() + 17;
        painter->drawText(QPointF(cell.left(), rowMid - lm.height() / 2 + lm.ascent()), name);
        const double x = cell.left() + lm.horizontalAdvance(name) + 8;
        const bool undoShown = r.hasRestorable();
        const double right = cell.right() - (undoShown ? kEntryUndoWidth + 8 : 0);
        const QFont freeFont = ui(12.5);
        const QFontMetricsF fm(freeFont);
        painter->setFont(freeFont);
        painter->setPen(design::toQColor(p.textMuted));
        painter->drawText(QPointF(x, rowMid - fm.height() / 2 + fm.ascent()),
                          fm.elidedText(qs(BatchText::freeSpaceLine(r)), Qt::ElideRight, right - x));
        if (undoShown) {
            const QRectF button = list_->undoRect(index.row());
            const auto look = design::OrvelOutlineButtonStyle::look(p, !model_.undoing(), false);
            design::fillRounded(*painter, button, 9, look.background);
            design::strokeInside(*painter, button, 9, look.stroke, look.strokeWidth);
            painter->setFont(ui(13.5, QFont::Medium));
            painter->setPen(look.label);
            painter->drawText(button, Qt::AlignCenter, QStringLiteral("Undo this batch"));
        }
        painter->setFont(ui(12));
        painter->setPen(design::toQColor(p.textMuted));
        const int top = cell.top() + 34 + 3;
        painter->drawText(QRectF(cell.left(), top, cell.width(), cell.bottom() - top), Qt::TextWordWrap,
                          qs(BatchText::truthLine(r)));
        painter->fillRect(QRectF(cell.left(), cell.bottom() - 0.5, cell.width(), 1), design::toQColor(p.border));
        painter->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        const auto& receipts = model_.batchReceipts();
        if (index.row() >= static_cast<int>(receipts.size())) return {};
        const int width = list_->viewport()->width();
        return {width, 34 + 3 + truthHeight(qs(BatchText::truthLine(receipts[size_t(index.row())])), width) + 10};
    }

private:
    ReclaimModel& model_;
    BatchEntryList* list_;
};

} // namespace

BatchEntryList::BatchEntryList(ReclaimModel& model, QWidget* parent) : QListView(parent), model_(model) {
    setObjectName(QStringLiteral("batchEntries"));
    setModel(new QStringListModel(this));
    setItemDelegate(new BatchEntryDelegate(model_, this));
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setResizeMode(QListView::Adjust);
    viewport()->setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setMouseTracking(true);
    design::themeItemView(this);
    refresh();
    design::installPaintedListAccess(this);
}

int BatchEntryList::accessibleRowCount() const {
    return int(model_.batchReceipts().size());
}

QString BatchEntryList::accessibleRowName(int row) const {
    const auto& receipts = model_.batchReceipts();
    return row >= 0 && row < int(receipts.size()) ? BatchEntryDelegate::label(receipts[size_t(row)]) : QString();
}

QRect BatchEntryList::accessibleRowRect(int row) const {
    return visualRect(model()->index(row, 0));
}

std::vector<design::PaintedControl> BatchEntryList::accessibleControls(int row) const {
    using design::PaintedControl;
    const auto& receipts = model_.batchReceipts();
    if (row < 0 || row >= int(receipts.size())) return {};
    const auto& r = receipts[size_t(row)];
    const QRect cell = accessibleRowRect(row);
    std::vector<PaintedControl> controls{
        PaintedControl::text(qs(BatchText::freeSpaceLine(r)), QRect(cell.left(), cell.top(), cell.width(), 34)),
        PaintedControl::text(qs(BatchText::truthLine(r)), cell.adjusted(0, 37, 0, 0)),
    };
    if (r.hasRestorable()) {
        auto* self = const_cast<BatchEntryList*>(this);
        controls.push_back(PaintedControl::button(QStringLiteral("Undo this batch"), undoRect(row), !model_.undoing(),
                                                  [self, id = r.id] { self->model_.undo(id); }));
    }
    return controls;
}

void BatchEntryList::refresh() {
    QStringList ids;
    for (const auto& r : model_.batchReceipts()) ids.push_back(qs(r.id));
    auto* list = static_cast<QStringListModel*>(model());
    if (list->stringList() != ids) list->setStringList(ids);
    doItemsLayout();
    viewport()->update();
    updateGeometry();
}

QRect BatchEntryList::undoRect(int row) const {
    const QRect cell = visualRect(model()->index(row, 0));
    return QRect(cell.right() - kEntryUndoWidth, cell.top(), kEntryUndoWidth, 34);
}

QSize BatchEntryList::sizeHint() const {
    int height = 0;
    for (int row = 0; row < model()->rowCount() && height < 260; ++row) height += sizeHintForRow(row) + spacing();
    return {400, std::min(260, height)};
}

void BatchEntryList::mouseReleaseEvent(QMouseEvent* event) {
    const QModelIndex index = indexAt(event->position().toPoint());
    const auto& receipts = model_.batchReceipts();
    if (index.isValid() && index.row() < static_cast<int>(receipts.size()) && !model_.undoing() &&
        receipts[size_t(index.row())].hasRestorable() && undoRect(index.row()).contains(event->position().toPoint())) {
        model_.undo(receipts[size_t(index.row())].id);
        return;
    }
    QListView::mouseReleaseEvent(event);
}

void BatchEntryList::resizeEvent(QResizeEvent* event) {
    QListView::resizeEvent(event);
    updateGeometry();
}

BatchFinishedView::BatchFinishedView(ReclaimModel& model, Workspace& workspace, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* layout = column(this, 10);
    title_ = line(QString(), design::OrvelFont::display(24, QFont::DemiBold), ColorRole::text, this);
    waiting_ = line(QString(), ui(13), ColorRole::text, this);
    trash_ = line(QString(), ui(12.5), ColorRole::textMuted, this);
    for (auto* w : {title_, waiting_, trash_}) layout->addWidget(w);
    entries_ = new BatchEntryList(model_, this);
    layout->addWidget(entries_);
    // What the last undo put back, before its lines.
    undoNote_ = line(QString(), ui(12.5), ColorRole::text2, this);
    undoNote_->setObjectName(QStringLiteral("undoNote"));
    layout->addWidget(undoNote_);
    undoSteps_ = new ReclaimReceiptSteps(workspace, 160, this);
    undoSteps_->setObjectName(QStringLiteral("undoSteps"));
    undoSteps_->setUndo(true);
    layout->addWidget(undoSteps_);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    empty_ = new OrvelButton(QString(), OrvelButton::Style::outline, this);
    connect(empty_, &QPushButton::clicked, this, [this] { model_.beginEmptyTrash(); });
    close_ = new OrvelButton(QStringLiteral("Close"), OrvelButton::Style::primary, this);
    connect(close_, &QPushButton::clicked, this, [this] { model_.setShowSheet(false); });
    buttons->addWidget(empty_);
    buttons->addStretch(1);
    buttons->addWidget(close_);
    layout->addLayout(buttons);

    onModelChange(model_, this, [this] { refresh(); });
    refresh();
}

void BatchFinishedView::refresh() {
    title_->setText(qs(BatchText::finishedTitle(static_cast<int64_t>(model_.batchReceipts().size()),
                                                static_cast<int64_t>(model_.batches().size()))));
    waiting_->setText(qs(BatchText::waitingLine(model_.movedToTrashBytes())));
    trash_->setText(qs(BatchText::trashLine(model_.trashInfo())));
    entries_->refresh();
    if (!undoSteps_->outcomes()->shows(model_.undoResults())) undoSteps_->setResults(model_.undoResults());
    undoSteps_->setVisible(!model_.undoResults().empty());
    undoNote_->setText(qs(model_.historyUndoNote().value_or(std::string())));
    undoNote_->setVisible(!model_.undoResults().empty());
    const auto label = BatchText::emptyTrashLabel(model_.trashInfo());
    empty_->setVisible(label.has_value());
    if (label) {
        empty_->setText(qs(*label));
        const bool known = model_.trashInfo() && model_.trashInfo()->bytes;
        empty_->setAccessibleDescription(
            known ? QStringLiteral("Opens a separate confirmation. Emptying the Trash is permanent.") : QString());
        empty_->updateGeometry();
    }
}

QStringList BatchFinishedView::texts() const {
    return visibleTexts(this);
}

// --- Empty the Trash ---

EmptyTrashView::EmptyTrashView(ReclaimModel& model, Workspace& workspace, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* layout = column(this, 0);

    review_ = new QWidget(this);
    auto* review = column(review_, 12);
    header_ = new ReclaimSheetHeader(design::symbol("trash"), design::OrvelTone::danger,
                                     QStringLiteral("Empty the Trash?"), QString(), review_);
    review->addWidget(header_);
    review->addWidget(line(QStringLiteral("This permanently deletes everything in your Trash, including items you put "
                                          "there yourself. It cannot be undone, and Undo will no longer work for items "
                                          "moved there by Orvel."),
                           ui(13), ColorRole::warn, review_));
    auto* pathRow = new QHBoxLayout;
    planning_ = new design::BusyIndicator(review_);
    pathRow->addWidget(planning_);
    path_ = new design::RoleLabel(QString(), monoFont(12), ColorRole::text2, review_);
    path_->setObjectName(QStringLiteral("trashPath"));
    path_->setTextFormat(Qt::PlainText);
    path_->setWordWrap(true);
    path_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    pathRow->addWidget(path_, 1);
    review->addLayout(pathRow);
    refusal_ = line(QString(), ui(12.5), ColorRole::warn, review_);
    review->addWidget(refusal_);
    confirm_ = checkBox(QStringLiteral("I understand this permanently deletes everything in the Trash"), review_);
    connect(confirm_, &QCheckBox::toggled, this, [this](bool on) { model_.setEmptyTrashConfirmed(on); });
    review->addWidget(confirm_);
    review->addStretch(1);
    auto* reviewButtons = new QHBoxLayout;
    reviewButtons->addStretch(1);
    back_ = new OrvelButton(QStringLiteral("Back"), OrvelButton::Style::outline, review_);
    connect(back_, &QPushButton::clicked, this, [this] { model_.backFromEmptyTrash(); });
    empty_ = makeDestructiveButton(QStringLiteral("Empty Trash permanently"), review_);
    connect(empty_, &QPushButton::clicked, this, [this] { model_.confirmEmptyTrash(); });
    reviewButtons->addWidget(back_);
    reviewButtons->addWidget(empty_);
    review->addLayout(reviewButtons);
    layout->addWidget(review_, 1);

    running_ = new QWidget(this);
    auto* running = column(running_, 0);
    auto* runningRow = new QHBoxLayout;
    runningRow->setSpacing(8);
    runningRow->addWidget(new design::BusyIndicator(running_));
    runningRow->addWidget(
        new TextLabel(QStringLiteral("Emptying the Trash\u2026"), ui(16, QFont::DemiBold), ColorRole::text, running_));
    runningRow->addStretch(1);
    running->addLayout(runningRow);
    running->addStretch(1);
    layout->addWidget(running_, 1);

    done_ = new QWidget(this);
    auto* done = column(done_, 10);
    doneTitle_ = line(QString(), design::OrvelFont::display(26, QFont::DemiBold), ColorRole::text, done_);
    doneFree_ = line(QString(), ui(15, QFont::DemiBold), ColorRole::text, done_);
    doneFree_->setTabularDigits(true);
    doneSentence_ = line(QString(), ui(12.5), ColorRole::textMuted, done_);
    doneTrash_ = line(QString(), ui(12.5), ColorRole::textMuted, done_);
    for (auto* w : {doneTitle_, doneFree_, doneSentence_, doneTrash_}) done->addWidget(w);
    doneSteps_ = new ReclaimReceiptSteps(workspace, 200, done_);
    done->addWidget(doneSteps_);
    doneNote_ = line(QString(), ui(12), ColorRole::warn, done_);
    done->addWidget(doneNote_);
    done->addStretch(1);
    auto* doneButtons = new QHBoxLayout;
    doneButtons->addStretch(1);
    close_ = new OrvelButton(QStringLiteral("Close"), OrvelButton::Style::primary, done_);
    connect(close_, &QPushButton::clicked, this, [this] { model_.setShowSheet(false); });
    doneButtons->addWidget(close_);
    done->addLayout(doneButtons);
    layout->addWidget(done_, 1);

    onModelChange(model_, this, [this] { refresh(); });
    refresh();
}

void EmptyTrashView::refresh() {
    const Phase phase = model_.phase();
    review_->setVisible(phase == Phase::emptyTrashReview);
    running_->setVisible(phase == Phase::emptyingTrash);
    const auto& receipt = model_.emptyReceipt();
    done_->setVisible(phase != Phase::emptyTrashReview && phase != Phase::emptyingTrash && receipt.has_value());

    header_->setSubtitle(qs(BatchText::trashLine(model_.trashInfo())));
    const auto& plan = model_.emptyPlan();
    const bool hasStep = plan && !plan->steps.empty();
    planning_->setVisible(!plan && model_.planning());
    path_->setVisible(hasStep);
    refusal_->setVisible(false);
    if (hasStep) {
        const auto& step = plan->steps.front();
        path_->setText(design::oneLine(qs(step.path)));
        if (const auto& reason = step.verdict.refusal()) {
            refusal_->setText(QStringLiteral("Refused: ") + qs(*reason));
            refusal_->setVisible(true);
        }
    }
    {
        const QSignalBlocker block(confirm_);
        confirm_->setChecked(model_.emptyTrashConfirmed());
    }
    empty_->setEnabled(model_.canEmptyTrash());

    if (receipt) {
        doneTitle_->setText(qs(BatchText::emptiedTitle(*receipt)));
        doneFree_->setText(qs(BatchText::freeSpaceLine(*receipt)));
        doneSentence_->setText(qs(BatchText::emptiedSentence(*receipt)));
        doneTrash_->setText(qs(BatchText::trashLine(model_.trashInfo())));
        if (!doneSteps_->outcomes()->shows(receipt->results)) doneSteps_->setReceipt(*receipt);
        const auto note = BatchText::permissionNote(*receipt);
        doneNote_->setText(note ? qs(*note) : QString());
        doneNote_->setVisible(note.has_value());
    }
}

QStringList EmptyTrashView::texts() const {
    return visibleTexts(this);
}

} // namespace orvel::app
