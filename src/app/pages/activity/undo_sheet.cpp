/*
 * Builds the dialog that asks before a copy is undone and lists each planned item with what will
 * happen to it. The constructor reads the model's undo plan once for the summary and the rows, so
 * a later model change touches only the confirm button, through refreshButtons. Confirming calls
 * the model and leaves the sheet open; it closes when a changed signal finds showUndo off.
 * Cancelling runs the other way: reject clears the undo state in the model, then closes the
 * dialog. Without a plan there is only a Cancel button and confirm_ stays null.
 */
#include "app/pages/activity/undo_sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/pages/activity/activity_look.h"
#include "app/pages/activity/activity_model.h"
#include "design/badge.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/row_list.h"
#include "design/text_label.h"
#include "design/theme_environment.h"

namespace orvel::app {

using design::plainToolTip;

using design::qs;

using design::ColorRole;
using design::OrvelTone;
using design::TextLabel;
using design::OrvelFont::ui;

namespace {

QWidget* itemRow(const core::RevertPlanItem& planItem, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 8, 12, 8);
    layout->setSpacing(10);
    // The case decides which other part of the action is read: restoreOriginal for a copy that
    // goes to the Trash, the skip message for one that is left alone.
    bool trash = planItem.action.kind == core::RevertPlanItem::Action::Case::trashCopy;
    const auto& palette = design::paletteOf(parent);
    auto* glyph = new QLabel(row);
    glyph->setFixedWidth(16);
    auto sym = trash ? design::symbol("trash") : design::symbol("hand.raised");
    glyph->setPixmap(
        design::Symbols::icon(sym, design::toQColor(trash ? palette.text2 : palette.warn), 14).pixmap(14, 14));
    layout->addWidget(glyph, 0, Qt::AlignTop);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(2);
    auto* first = new TextLabel(design::oneLine(qs(planItem.item.destination)), ui(12),
                                trash ? ColorRole::text : ColorRole::text2, row);
    first->setWordWrap(true);
    // Two lines may not hold a long path. Eliding in the middle keeps the start and the file name
    // readable, and the tooltip carries the text that was cut.
    first->setMaxLines(2);
    first->setElideMode(Qt::ElideMiddle);
    first->setToolTip(plainToolTip(design::oneLine(qs(planItem.item.destination))));
    lines->addWidget(first);
    // Exactly one of the three branches below creates this label, so it is not null when it is
    // added to the column.
    TextLabel* second = nullptr;
    if (!trash) {
        second = new TextLabel(qs(planItem.action.skip.message()), ui(11.5), ColorRole::warn, row);
        second->setWordWrap(true);
    } else if (planItem.action.restoreOriginal) {
        second =
            new TextLabel("First restores the original from the Trash to " + design::oneLine(qs(planItem.item.source)),
                          ui(11.5), ColorRole::accent, row);
        second->setWordWrap(true);
        second->setMaxLines(2);
        second->setElideMode(Qt::ElideMiddle);
    } else {
        second = new TextLabel("Original stays at " + design::oneLine(qs(planItem.item.source)), ui(11.5),
                               ColorRole::textMuted, row);
        second->setMaxLines(1);
        second->setElideMode(Qt::ElideMiddle);
    }
    lines->addWidget(second);
    layout->addLayout(lines, 1);
    layout->addWidget(trash ? new design::Badge(QStringLiteral("To Trash"), OrvelTone::warn, std::nullopt, row)
                            : new design::Badge(QStringLiteral("Left alone"), OrvelTone::neutral, std::nullopt, row),
                      0, Qt::AlignTop);
    return row;
}

} // namespace

UndoSheet::UndoSheet(ActivityModel& model, QWidget* parent)
    : Sheet(QStringLiteral("Undo this copy?"), Look{.width = sheetWidth}, parent), model_(model) {
    QVBoxLayout* column = body();

    const auto& plan = model_.undoPlan();
    if (plan) {
        // The summary counts only what goes to the Trash, while the list below shows the whole
        // plan. With five items of which three are in toTrash, the notice speaks of three and the
        // list has five rows.
        auto toTrash = plan->toTrash();
        design::Notice* summary = nullptr;
        if (!toTrash.empty()) {
            summary = new design::Notice(
                OrvelTone::info,
                qs(design::OrvelText::count(static_cast<int64_t>(toTrash.size()), "item") + " (" +
                   design::OrvelText::bytes(plan->bytesToTrash()) + ") will move to the Trash"),
                QStringLiteral("These are the copies in the vault. You can put them back from the Trash. Nothing is "
                               "deleted permanently."),
                this);
        } else {
            summary = new design::Notice(OrvelTone::neutral, QStringLiteral("Nothing can be undone right now"),
                                         QStringLiteral("Every item in this copy was already moved or changed."), this);
        }
        column->addWidget(summary);

        auto* frame = new design::RowList(120, 300, 0.5, this);
        for (const auto& item : plan->items) frame->addRow(itemRow(item, frame->rowsParent()));
        frame->fitHeight();
        column->addWidget(frame);
    }

    QHBoxLayout* buttons = buttonRow();
    auto* cancel = new design::OrvelButton(QStringLiteral("Cancel"), design::OrvelButton::Style::outline, this);
    connect(cancel, &QPushButton::clicked, this, &UndoSheet::reject);
    buttons->addWidget(cancel);
    if (plan) {
        confirm_ = new design::OrvelButton(QStringLiteral("Move to Trash"), design::OrvelButton::Style::destructive, this);
        connect(confirm_, &QPushButton::clicked, this, [this] { model_.confirmUndo(); });
        buttons->addWidget(confirm_);
    }

    // The model can end the undo by itself, so its state decides whether the sheet stays. The base
    // reject is called here, not the override, because the override would write to the model again
    // and clear its plan and record.
    connect(&model_, &ActivityModel::changed, this, [this] {
        if (!model_.showUndo()) {
            QDialog::reject();
            return;
        }
        refreshButtons();
    });
    refreshButtons();
}

void UndoSheet::refreshButtons() {
    if (!confirm_) return;
    bool working = model_.undoing();
    confirm_->setText(working ? QStringLiteral("Working\u2026") : QStringLiteral("Move to Trash"));
    // The plan is tested before it is dereferenced, since reject empties it in the model while
    // this sheet still listens. A plan with nothing for the Trash also leaves the button disabled.
    confirm_->setEnabled(!working && model_.undoPlan() && !model_.undoPlan()->toTrash().empty());
}

void UndoSheet::reject() {
    // Cancel and Escape close without undoing; a running undo still finishes.
    model_.setShowUndo(false);
    // The plan and the record live in the model and would outlast this sheet if they were not
    // emptied here.
    model_.setUndoPlan(std::nullopt);
    model_.setUndoRecord(std::nullopt);
    QDialog::reject();
}

} // namespace orvel::app
