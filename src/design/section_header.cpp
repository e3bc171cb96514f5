/*
 * Builds two kinds of header row, each a horizontal layout with text on the left and an optional
 * trailing widget pushed to the right. All the work is done in the constructors, and adding a
 * trailing widget to the layout makes the header its parent and owner.
 */
#include "design/section_header.h"

#include <QHBoxLayout>

#include "design/icon_tile.h"
#include "design/orvel_font.h"

namespace orvel::design {

SectionHeader::SectionHeader(const QString& title, QWidget* trailing, QWidget* parent) : ThemedWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 0);
    QFont font = OrvelFont::ui(11, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    title_ = new TextLabel(title.toUpper(), font, ColorRole::textMuted, this);
    row->addWidget(title_, 0, Qt::AlignBottom);
    row->addStretch(1);
    // The stretch can shrink to nothing; this fixed gap still keeps the title and the trailing
    // widget apart.
    row->addSpacing(8);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignBottom);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

CardHeader::CardHeader(const QString& title, const std::optional<QString>& subtitle, const std::optional<Symbol>& icon,
                       QWidget* trailing, QWidget* parent)
    : ThemedWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    if (icon) row->addWidget(new IconTile(*icon, 28, 7, 13, ColorRole::accentSoft, ColorRole::accent, this));
    auto* stack = new QVBoxLayout;
    stack->setSpacing(2);
    stack->addWidget(new TextLabel(title, OrvelFont::ui(15, QFont::DemiBold), ColorRole::text, this));
    if (subtitle) {
        auto* sub = new TextLabel(*subtitle, OrvelFont::ui(12), ColorRole::textMuted, this);
        // A wrapped subtitle gets taller as the card narrows, which the Preferred vertical policy
        // below allows for.
        sub->setWordWrap(true);
        stack->addWidget(sub);
    }
    // The text takes the spare width, so a trailing widget ends up at the right edge.
    row->addLayout(stack, 1);
    row->addSpacing(8);
    if (trailing) row->addWidget(trailing, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace orvel::design
