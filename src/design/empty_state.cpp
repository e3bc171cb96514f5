#include "design/empty_state.h"

#include <QHBoxLayout>

#include "design/icon_tile.h"
#include "design/orvel_font.h"
#include "design/text_label.h"

namespace orvel::design {

EmptyState::EmptyState(const Symbol& icon, const QString& title, const QString& message, QWidget* parent)
    : Card(parent) {
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new IconTile(icon, 44, 10, 22, ColorRole::tile, ColorRole::accent, this), 0, Qt::AlignVCenter);
    auto* stack = new QVBoxLayout;
    stack->setSpacing(3);
    stack->addWidget(new TextLabel(title, OrvelFont::display(20, QFont::DemiBold), ColorRole::text, this));
    auto* text = new TextLabel(message, OrvelFont::ui(12.5), ColorRole::textMuted, this);
    text->setWordWrap(true);
    stack->addWidget(text);
    row->addLayout(stack, 1);
    contentLayout()->addLayout(row);
}

}  // namespace orvel::design
