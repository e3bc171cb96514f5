/*
 * Shows past clean-ups as a foldable card, with a header that stays visible and one entry widget
 * per receipt in the model's history. Entries exist only while the card is open, and a change to
 * the history, the fold or an entry's steps goes through rebuild(), which discards the old entries
 * and makes new ones. The fold and the set of receipts with open steps live in the card, so they
 * outlast the widgets. An undo click goes to the model, and its signals bring back the note, the
 * new history and the buttons' enabled state.
 */
#include "app/pages/reclaim/reclaim_history_card.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/pages/reclaim/batch_text.h"
#include "app/pages/reclaim/reclaim_model.h"
#include "app/pages/reclaim/reclaim_outcome_lines.h"
#include "app/pages/reclaim/reclaim_row.h"
#include "design/divider.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/plain_text.h"
#include "design/symbol_view.h"
#include "design/text_label.h"

namespace orvel::app {

using design::ColorRole;
using design::qs;
using design::TextLabel;
using design::OrvelFont::ui;

ReclaimHistoryCard::ReclaimHistoryCard(ReclaimModel& model, Workspace& workspace, QWidget* parent)
    : Card(parent), model_(model), workspace_(workspace) {
    setObjectName(QStringLiteral("historyCard"));
    auto* column = contentLayout();
    column->setSpacing(8);

    headerButton_ = new ClickArea([this] { toggleOpen(); }, this);
    headerButton_->setObjectName(QStringLiteral("historyHeader"));
    auto* row = new QHBoxLayout(headerButton_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    chevron_ = new design::SymbolView(design::symbol("chevron.right"), 11, ColorRole::text, headerButton_);
    row->addWidget(chevron_);
    row->addWidget(new TextLabel(QStringLiteral("History"), ui(15, QFont::DemiBold), ColorRole::text, headerButton_));
    count_ = new TextLabel(QString(), ui(12.5), ColorRole::textMuted, headerButton_);
    row->addWidget(count_);
    row->addStretch(1);
    column->addWidget(headerButton_);

    note_ = new TextLabel(QString(), ui(12.5), ColorRole::text2, this);
    note_->setWordWrap(true);
    column->addWidget(note_);
    entries_ = new QWidget(this);
    entryColumn_ = new QVBoxLayout(entries_);
    entryColumn_->setContentsMargins(0, 0, 0, 0);
    entryColumn_->setSpacing(8);
    column->addWidget(entries_);

    // Both parts depend on the history: the header shows its count and the entries are made from
    // its receipts.
    connect(&model_, &ReclaimModel::historyChanged, this, [this] {
        refreshHeader();
        rebuild();
    });
    connect(&model_, &ReclaimModel::historyUndoNoteChanged, this, [this] { refreshHeader(); });
    // The existing buttons are switched in place, which keeps the entries as they are while an
    // undo starts or ends. When folded there is nothing to switch, and rebuild() sets the state of
    // buttons made later.
    connect(&model_, &ReclaimModel::undoingChanged, this, [this] {
        for (auto* button : entries_->findChildren<design::OrvelButton*>()) button->setEnabled(!model_.undoing());
    });
    // The signals report only later changes, so the first content is filled in by hand once all
    // widgets exist.
    refreshHeader();
    rebuild();
}

void ReclaimHistoryCard::toggleOpen() {
    open_ = !open_;
    refreshHeader();
    rebuild();
}

void ReclaimHistoryCard::refreshHeader() {
    chevron_->setSymbol(open_ ? design::symbol("chevron.down") : design::symbol("chevron.right"));
    count_->setText(qs(BatchText::historyCount(static_cast<int64_t>(model_.history().size()))));
    headerButton_->setAccessibleName(QStringLiteral("History, ") + count_->text());
    headerButton_->setAccessibleDescription(open_ ? QStringLiteral("Collapse history")
                                                  : QStringLiteral("Expand history"));
    const auto& note = model_.historyUndoNote();
    note_->setText(note ? qs(*note) : QString());
    // The undo note is hidden with the entries when the card folds, but the model keeps it, so
    // unfolding shows it again.
    note_->setVisible(open_ && note.has_value());
}

void ReclaimHistoryCard::toggleSteps(const std::string& receiptID) {
    // erase() returns 0 when the id was not in the set, which means the steps were closed and must
    // now open. Keying by receipt id keeps the right entry open when the history changes order.
    if (!openSteps_.erase(receiptID)) openSteps_.insert(receiptID);
    rebuild();
}

void ReclaimHistoryCard::rebuild() {
    // takeAt() hands over the layout item but not its widget, so both need releasing. A rebuild
    // can start from a click inside an entry, so the widget is deleted later, after that click has
    // returned. It is hidden at once so old and new entries don't show together.
    while (QLayoutItem* item = entryColumn_->takeAt(0)) {
        if (QWidget* old = item->widget()) {
            old->hide();
            old->deleteLater();
        }
        delete item;
    }
    entries_->setVisible(open_);
    if (!open_) return;
    for (const auto& receipt : model_.history()) {
        auto* entry = new QWidget(entries_);
        entry->setObjectName(QStringLiteral("historyEntry"));
        auto* column = new QVBoxLayout(entry);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        const QString date = qs(BatchText::receiptDate(receipt));
        row->addWidget(new TextLabel(date, ui(13, QFont::DemiBold), ColorRole::text, entry));
        auto* summary = new TextLabel(qs(BatchText::receiptSummary(receipt)), ui(12.5), ColorRole::textMuted, entry);
        summary->setObjectName(QStringLiteral("historySummary"));
        row->addWidget(summary, 1);
        if (receipt.hasRestorable()) {
            auto* undo = new design::OrvelButton(QStringLiteral("Undo"), design::OrvelButton::Style::outline, entry);
            undo->setAccessibleName(QStringLiteral("Undo clean-up from ") + date);
            undo->setEnabled(!model_.undoing());
            // The id is copied because the receipt is a reference into the model's history, which
            // may be replaced before the click. The second check of undoing() stops a click from
            // starting another undo while one runs.
            connect(undo, &QPushButton::clicked, this, [this, id = receipt.id] {
                if (!model_.undoing()) model_.undo(id);
            });
            row->addWidget(undo);
        }
        column->addLayout(row);

        const bool stepsOpen = openSteps_.contains(receipt.id);
        auto* disclosure = new ClickArea([this, id = receipt.id] { toggleSteps(id); }, entry);
        disclosure->setObjectName(QStringLiteral("stepsDisclosure"));
        auto* label = new QHBoxLayout(disclosure);
        label->setContentsMargins(0, 0, 0, 0);
        label->setSpacing(4);
        label->addWidget(
            new design::SymbolView(stepsOpen ? design::symbol("chevron.down") : design::symbol("chevron.right"), 10,
                                   ColorRole::text2, disclosure));
        label->addWidget(new TextLabel(QStringLiteral("Steps"), ui(12.5), ColorRole::text2, disclosure));
        label->addStretch(1);
        column->addWidget(disclosure);
        // The step list is created only for an open entry, so closed ones cost just their
        // disclosure line.
        if (stepsOpen) {
            auto* steps = new ReclaimReceiptSteps(workspace_, 280, entry);
            steps->setReceipt(receipt);
            column->addWidget(steps);
        }
        column->addWidget(new design::Divider(entry));
        entryColumn_->addWidget(entry);
    }
}

} // namespace orvel::app
