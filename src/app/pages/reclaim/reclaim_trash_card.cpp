/*
 * Shows the size and item count of the Trash and offers to open its folder or to start emptying
 * it. The constructor builds the parts that stay for the card's life: the heading, a holder for
 * the changing content and the button row. After that, each change signal from the shared model
 * leads to sync(), which refills the holder with a skeleton, an access notice or the figures,
 * depending on the model's state. The card lists and deletes nothing itself: it passes the click
 * to the model and redraws when the model reports back.
 */
#include "app/pages/reclaim/reclaim_trash_card.h"

#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "app/pages/reclaim/reclaim_model.h"
#include "app/shell/workspace.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/text_label.h"
#include "platform/trash.h"

namespace orvel::app {

using design::ColorRole;
using design::qs;
using design::TextLabel;
using design::OrvelFont::ui;

// The model is held by shared pointer and so lives at least as long as the card, while the
// workspace is a plain reference and must outlive it. sync() comes last because it uses both
// content_ and empty_.
ReclaimTrashCard::ReclaimTrashCard(std::shared_ptr<ReclaimTrashModel> model, Workspace& workspace, QWidget* parent)
    : design::Card(parent), model_(std::move(model)), workspace_(workspace) {
    setObjectName(QStringLiteral("trashCard"));
    auto* column = contentLayout();
    column->setSpacing(12);
    column->addWidget(new design::CardHeader(QStringLiteral("Trash"),
                                             QStringLiteral("Space returns only after the Trash is emptied."),
                                             design::symbol("trash"), nullptr, this));
    content_ = new QWidget(this);
    new QVBoxLayout(content_);
    content_->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(content_);
    // Takes up spare height, so the buttons stay at the bottom when the card is taller than its
    // content.
    column->addStretch(1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    show_ = new design::OrvelButton(QStringLiteral("Show in Folder"), design::OrvelButton::Style::outline, this);
    Workspace* ws = &workspace_;
    connect(show_, &QPushButton::clicked, this, [ws] {
        // The desktop's Trash view when it has one, else the folder itself.
        if (!ws->open(QUrl(QStringLiteral("trash:///"))))
            ws->open(QUrl::fromLocalFile(qs(platform::Trash().homeFilesFolder())));
    });
    buttons->addWidget(show_);
    buttons->addStretch(1);
    empty_ = new design::OrvelButton(QStringLiteral("Empty Trash\u2026"), design::OrvelButton::Style::outline, this);
    empty_->setObjectName(QStringLiteral("emptyTrash"));
    empty_->setAccessibleDescription(
        QStringLiteral("Opens a confirmation that lists every item. Emptying the Trash is permanent."));
    auto m = model_;
    connect(empty_, &QPushButton::clicked, this, [m] { m->openEmpty(); });
    buttons->addWidget(empty_);
    column->addLayout(buttons);
    connect(model_.get(), &ReclaimTrashModel::changed, this, [this] { sync(); });
    sync();
}

void ReclaimTrashCard::sync() {
    // Set before the early return below: canOpen() also depends on the phase, which can change
    // while the listing stays the same, for example when an emptying starts.
    empty_->setEnabled(model_->canOpen());
    const auto& state = model_->state();
    // shown_ starts without a value and so equals a model that has not listed yet; without
    // shownOnce_ the first call would return here and the skeleton would not be built. Later
    // signals that leave the listing equal keep the widgets as they are.
    if (shownOnce_ && shown_ == state) return;
    shownOnce_ = true;
    shown_ = state;
    auto* column = static_cast<QVBoxLayout*>(content_->layout());
    while (auto* item = column->takeAt(0)) {
        if (auto* w = item->widget()) {
            // deleteLater() waits for the event loop, so the old widget is hidden now to keep it
            // from showing beside the new content.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands the layout item over to the caller; deleting it does not delete the
        // widget it held.
        delete item;
    }
    if (!state) {
        column->setSpacing(8);
        column->addWidget(new design::Skeleton(120, 24, content_));
        column->addWidget(new design::Skeleton(220, 12, content_));
        return;
    }
    // Checked before the figures, because a Trash that could not be read must not appear as an
    // empty one.
    if (state->needsFullDiskAccess) {
        auto* notice = new design::Notice(design::OrvelTone::warn, QStringLiteral("The Trash could not be read"),
                                          QStringLiteral("Your user may not read the Trash folder, so its size is "
                                                         "unknown. Its permissions decide who may read it."),
                                          content_);
        notice->setObjectName(QStringLiteral("trashAccessNotice"));
        auto* open =
            new design::OrvelButton(QStringLiteral("Show in Folder"), design::OrvelButton::Style::outline, notice);
        Workspace* ws = &workspace_;
        connect(open, &QPushButton::clicked, this,
                [ws] { ws->revealInFileManager(qs(platform::Trash().homeFilesFolder())); });
        notice->addAction(open);
        column->addWidget(notice);
        return;
    }
    column->setSpacing(12);
    auto* sizeLine = new QWidget(content_);
    auto* line = new QHBoxLayout(sizeLine);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto* total = new TextLabel(qs(design::OrvelText::bytes(state->totalBytes())),
                                design::OrvelFont::display(26, QFont::DemiBold), ColorRole::text, sizeLine);
    total->setObjectName(QStringLiteral("trashTotal"));
    total->setTabularDigits(true);
    line->addWidget(total, 0, Qt::AlignBottom);
    const auto count = static_cast<int64_t>(state->items.size());
    auto* items = new TextLabel(count > 0 ? QStringLiteral("in ") + qs(design::OrvelText::count(count, "item"))
                                          : QStringLiteral("The Trash is empty"),
                                ui(13), ColorRole::textMuted, sizeLine);
    items->setObjectName(QStringLiteral("trashCount"));
    line->addWidget(items, 0, Qt::AlignBottom);
    line->addStretch(1);
    // Joins both labels into one phrase for screen readers, as the size and the count make sense
    // only together.
    sizeLine->setAccessibleName(total->text() + QStringLiteral(" ") + items->text());
    column->addWidget(sizeLine);
    auto* sentence =
        new TextLabel(QStringLiteral("Items in the Trash can still be put back. Emptying it deletes them permanently."),
                      ui(12.5), ColorRole::text2, content_);
    sentence->setWordWrap(true);
    column->addWidget(sentence);
}

} // namespace orvel::app
