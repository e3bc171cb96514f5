/*
 * Lays out a muted key beside a selectable value that takes the remaining width. The value is a
 * plain QLabel, so its colours are set through its QPalette and renewed whenever the palette
 * environment changes.
 */
#include "design/key_value_row.h"

#include <QHBoxLayout>

#include "design/orvel_font.h"

namespace orvel::design {

KeyValueRow::KeyValueRow(const QString& key, const QString& value, QWidget* parent) : ThemedWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new TextLabel(key, OrvelFont::ui(12.5), ColorRole::textMuted, this), 0, Qt::AlignTop);
    row->addSpacing(12);
    value_ = new QLabel(value, this);
    // Shows the value as typed; automatic detection could take text with tags for markup.
    value_->setTextFormat(Qt::PlainText);
    value_->setFont(OrvelFont::ui(12.5, QFont::Medium));
    value_->setWordWrap(true);
    value_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    value_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    value_->setCursor(Qt::IBeamCursor);
    row->addWidget(value_, 1, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // A base constructor cannot reach this override, so the first colours are set here, once
    // value_ exists.
    paletteEnvironmentChanged();
}

void KeyValueRow::setValue(const QString& value) {
    value_->setText(value);
}

void KeyValueRow::paletteEnvironmentChanged() {
    // Covers a call that arrives before the constructor has made the label.
    if (!value_) return;
    QPalette pal = value_->palette();
    pal.setColor(QPalette::WindowText, role(ColorRole::text));
    pal.setColor(QPalette::Highlight, toQColor(p().accentSoft));
    pal.setColor(QPalette::HighlightedText, role(ColorRole::text));
    value_->setPalette(pal);
}

} // namespace orvel::design
