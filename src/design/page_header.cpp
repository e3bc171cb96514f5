#include "design/page_header.h"

#include "design/orvel_font.h"

namespace orvel::design {

PageHeader::PageHeader(const QString& title, const QString& subtitle, QWidget* parent) : ThemedWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 4);
    row->setSpacing(16);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(3);
    title_ = new TextLabel(title, OrvelFont::display(30, QFont::DemiBold), ColorRole::text, this);
    title_->setAccessibleName(title);
    title_->setAccessibleDescription(QStringLiteral("heading"));
    title_->setWordWrap(true);
    subtitle_ = new TextLabel(subtitle, OrvelFont::ui(13), ColorRole::textMuted, this);
    subtitle_->setWordWrap(true);
    subtitle_->setMaxLines(2);
    stack->addWidget(title_);
    stack->addWidget(subtitle_);
    row->addLayout(stack, 1);
    row->addSpacing(12);
    actions_ = new QHBoxLayout;
    actions_->setSpacing(8);
    row->addLayout(actions_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PageHeader::addAction(QWidget* action) {
    actions_->addWidget(action, 0, Qt::AlignVCenter);
}

} // namespace orvel::design
