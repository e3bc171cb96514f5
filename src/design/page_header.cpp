#include "design/page_header.h"

#include "design/orvel_font.h"
#include "design/side_by_side.h"

namespace orvel::design {

PageHeader::PageHeader(const QString& title, const QString& subtitle, QWidget* parent) : ThemedWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 4);
    auto* texts = new QWidget;
    auto* stack = new QVBoxLayout(texts);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(3);
    title_ = new TextLabel(title, OrvelFont::display(30, QFont::DemiBold), ColorRole::text, texts);
    title_->setAccessibleName(title);
    title_->setAccessibleDescription(QStringLiteral("heading"));
    title_->setWordWrap(true);
    subtitle_ = new TextLabel(subtitle, OrvelFont::ui(13), ColorRole::textMuted, texts);
    subtitle_->setWordWrap(true);
    subtitle_->setMaxLines(2);
    stack->addWidget(title_);
    stack->addWidget(subtitle_);
    auto* actions = new QWidget;
    actions_ = new QHBoxLayout(actions);
    actions_->setContentsMargins(0, 0, 0, 0);
    actions_->setSpacing(8);
    // The actions stand at the trailing edge, or under the title where the window is narrow.
    auto* row = new SideBySide(texts, actions, 28, 10, this);
    row->setRowAlignment(Qt::AlignTop, Qt::AlignVCenter);
    // Beside the title while the title keeps one line; the subtitle may wrap.
    row->setFirstRowWidth([this] { return std::max(title_->sizeHint().width(), 240); });
    column->addWidget(row);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void PageHeader::addAction(QWidget* action) {
    actions_->addWidget(action, 0, Qt::AlignVCenter);
}

} // namespace orvel::design
