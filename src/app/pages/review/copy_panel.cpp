/*
 * Shows a running copy with its progress, speed and a cancel button, and afterwards a summary with
 * a way to the copied files. refresh() compares the store's state with what was last built: a
 * change of kind rebuilds the body, anything else only moves the bar. A timer redraws the speed
 * and the estimate between those calls while bytes are being written. The labels and the bar exist
 * only during a copy, so the drawing methods check for them first.
 */
#include "app/pages/review/copy_panel.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QVBoxLayout>

#include "app/pages/review/review_texts.h"
#include "app/services/review_store.h"
#include "app/shell/workspace.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/plain_text.h"
#include "design/text_label.h"

namespace orvel::app {

using design::qs;

using design::ColorRole;
using design::OrvelButton;
using design::TextLabel;
using design::OrvelFont::display;
using design::OrvelFont::ui;

namespace {} // namespace

CopyPanel::CopyPanel(ReviewStore& store, Workspace& workspace, QWidget* parent)
    : Card(parent), store_(store), workspace_(workspace) {
    setObjectName(QStringLiteral("copyPanel"));
    timer_.setInterval(500);
    connect(&timer_, &QTimer::timeout, this, &CopyPanel::tick);
    refresh();
}

void CopyPanel::refresh() {
    bool copying = store_.phase() == ReviewStore::Phase::copying;
    bool withSummary = store_.summary().has_value();
    // The three layouts: 1 for a copy made of clones only, 2 for one that writes bytes, 3 when no
    // copy is running. builtFor_ starts at -1, which matches none of them, so the first call
    // always builds.
    int kind = copying ? (store_.cloningOnly() ? 1 : 2) : 3;
    if (kind != builtFor_ || withSummary != builtWithSummary_) {
        builtFor_ = kind;
        builtWithSummary_ = withSummary;
        rebuild();
        // The new labels are empty, so they are filled at once and not half a second later. For a
        // clone-only copy, whose timer is stopped, this is where the right-hand text is set.
        // Without a copy the call returns early.
        tick();
        return;
    }
    // Every copy event moves the bar; the speed and estimate change on the half-second tick.
    showProgress();
}

void CopyPanel::rebuild() {
    // Deleting the body also destroys the labels, the bar and the buttons inside it. The pointers
    // are cleared right after, so that showProgress() and tick() do not use destroyed widgets.
    delete body_;
    left_ = right_ = nullptr;
    bar_ = nullptr;
    body_ = new QWidget(this);
    auto* column = new QVBoxLayout(body_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    contentLayout()->addWidget(body_);

    if (store_.phase() == ReviewStore::Phase::copying) {
        auto* status = new QHBoxLayout;
        left_ = new TextLabel(QString(), ui(13, QFont::Medium), ColorRole::text, body_);
        left_->setTabularDigits(true);
        right_ = new TextLabel(QString(), ui(13, QFont::Medium),
                               store_.cloningOnly() ? ColorRole::textMuted : ColorRole::text, body_);
        right_->setTabularDigits(true);
        status->addWidget(left_);
        status->addStretch(1);
        status->addWidget(right_);
        column->addLayout(status);
        bar_ = new QProgressBar(body_);
        // Thousandths instead of percent let the bar move in finer steps.
        bar_->setRange(0, 1000);
        bar_->setTextVisible(false);
        bar_->setFixedHeight(6);
        column->addWidget(bar_);
        auto* cancel = new OrvelButton(QStringLiteral("Cancel copy"), OrvelButton::Style::outline, body_);
        connect(cancel, &QPushButton::clicked, this, [this] { store_.cancel(); });
        auto* row = new QHBoxLayout;
        row->addWidget(cancel);
        row->addStretch(1);
        column->addLayout(row);
        // Only a copy that writes bytes has a speed and an estimate to redraw.
        if (store_.cloningOnly())
            timer_.stop();
        else
            timer_.start();
        return;
    }

    timer_.stop();
    auto* buttons = new QHBoxLayout;
    // Without a summary the card offers only the Done button.
    if (const auto& summary = store_.summary()) {
        column->addWidget(
            new TextLabel(QStringLiteral("Copy finished"), display(20, QFont::DemiBold), ColorRole::text, body_));
        auto* totals = new TextLabel(qs(ReviewTexts::finishedTotals(*summary)), ui(13), ColorRole::text2, body_);
        totals->setObjectName(QStringLiteral("copyTotals"));
        column->addWidget(totals);
        if (!summary->vaultFolders.empty()) {
            auto* show = new OrvelButton(QStringLiteral("Show in Folder"), OrvelButton::Style::primary, body_);
            // Copied into the click handler, so the button does not depend on the store still
            // holding this summary. With several vault folders the first one is shown.
            auto folder = qs(summary->vaultFolders.front());
            connect(show, &QPushButton::clicked, this, [this, folder] { workspace_.revealInFileManager(folder); });
            buttons->addWidget(show);
        }
    }
    auto* done = new OrvelButton(QStringLiteral("Done"), OrvelButton::Style::outline, body_);
    connect(done, &QPushButton::clicked, this, [this] { store_.closeResult(); });
    buttons->addWidget(done);
    buttons->addStretch(1);
    column->addLayout(buttons);
}

void CopyPanel::showProgress() {
    if (!left_ || !bar_) return;
    left_->setText(qs(ReviewTexts::copyingLeft(store_.cloningOnly(), store_.bytesDone(), store_.bytesTotal())));
    // The cast cuts off the fraction: a progress of 0.9996 gives 999, so the bar is not full
    // before the copy is.
    bar_->setValue(static_cast<int>(store_.copyProgress() * 1000));
}

void CopyPanel::tick() {
    // right_ is created and cleared together with left_, so this check covers it as well.
    if (!left_ || !bar_) return;
    showProgress();
    right_->setText(qs(ReviewTexts::copyingRight(store_.cloningOnly(), store_.speedBytesPerSecond(), store_.bytesDone(),
                                                 store_.bytesTotal())));
}

} // namespace orvel::app
