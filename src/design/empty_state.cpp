/*
 * Builds a card with an icon tile beside a stack of title and message, plus a button created on
 * the first setAction() call. The row and stack layouts are kept as members because that button is
 * added to one of them later.
 */
#include "design/empty_state.h"

#include <QHBoxLayout>

#include "design/icon_tile.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/text_label.h"

namespace orvel::design {

EmptyState::EmptyState(const Symbol& icon, const QString& title, const QString& message, QWidget* parent)
    : Card(parent) {
    row_ = new QHBoxLayout;
    row_->setSpacing(14);
    row_->addWidget(new IconTile(icon, 44, 10, 22, ColorRole::tile, ColorRole::accent, this), 0, Qt::AlignVCenter);
    stack_ = new QVBoxLayout;
    stack_->setSpacing(3);
    title_ = new TextLabel(title, OrvelFont::display(20, QFont::DemiBold), ColorRole::text, this);
    stack_->addWidget(title_);
    message_ = new TextLabel(message, OrvelFont::ui(12.5), ColorRole::textMuted, this);
    message_->setWordWrap(true);
    // A hidden label takes no room in the stack, so an empty message leaves no gap; setMessage()
    // keeps the same rule.
    message_->setVisible(!message.isEmpty());
    stack_->addWidget(message_);
    // The stretch gives the text all spare width, which pushes a trailing button to the card's far
    // edge.
    row_->addLayout(stack_, 1);
    contentLayout()->addLayout(row_);
}

void EmptyState::setTitle(const QString& title) {
    title_->setText(title);
}
void EmptyState::setMessage(const QString& message) {
    message_->setText(message);
    message_->setVisible(!message.isEmpty());
}
QString EmptyState::title() const {
    return title_->text();
}
QString EmptyState::message() const {
    return message_->text();
}

OrvelButton* EmptyState::setAction(const QString& text, std::function<void()> onClick, ActionPlace place) {
    onAction_ = std::move(onClick);
    // A later call reuses the button where it is, so its place argument has no effect.
    if (action_) {
        action_->setText(text);
        return action_;
    }
    action_ = new OrvelButton(text, OrvelButton::Style::outline, this);
    connect(action_, &QPushButton::clicked, this, [this] {
        // Reads onAction_ at the time of the click, so the single connection runs the latest
        // callback; an empty one makes the click do nothing.
        if (onAction_) onAction_();
    });
    if (place == ActionPlace::belowMessage) {
        stack_->addSpacing(4);
        stack_->addWidget(action_, 0, Qt::AlignLeft);
    } else {
        row_->addSpacing(8);
        row_->addWidget(action_, 0, Qt::AlignVCenter);
    }
    return action_;
}

} // namespace orvel::design
