/*
 * Puts a glyph, a line edit and a clear button in one framed row and keeps them in step with text,
 * focus and palette. The field's textChanged signal drives the button's visibility, so typing,
 * Escape and the button itself share one path. Focus changes and Escape go to the field and not to
 * the box, so an event filter on the field catches them. Colours and icons are set in
 * paletteEnvironmentChanged().
 */
#include "design/search_field.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>

#include "design/orvel_font.h"
#include "design/symbols.h"

namespace orvel::design {

SearchField::SearchField(const QString& placeholder, QWidget* parent) : SearchField(placeholder, Metrics{}, parent) {}

SearchField::SearchField(const QString& placeholder, const Metrics& metrics, QWidget* parent)
    : FramedBox(metrics.radius, ColorRole::surface, ColorRole::borderStrong, 0.75, parent), metrics_(metrics) {
    setFixedHeight(metrics.height);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(metrics.padding, 0, metrics.padding, 0);
    row->setSpacing(metrics.spacing);
    glyph_ = new QLabel(this);
    row->addWidget(glyph_);
    field_ = new QLineEdit(this);
    field_->setFrame(false);
    field_->setPlaceholderText(placeholder);
    field_->setFont(OrvelFont::ui(13));
    field_->installEventFilter(this);
    row->addWidget(field_, 1);
    clear_ = new QToolButton(this);
    clear_->setAutoRaise(true);
    // A click on the button leaves the focus in the field, so the user can type on at once.
    clear_->setFocusPolicy(Qt::NoFocus);
    clear_->setToolTip(QStringLiteral("Clear search"));
    clear_->setAccessibleName(QStringLiteral("Clear search"));
    clear_->setObjectName(QStringLiteral("clearSearch"));
    // The field starts empty and has sent no textChanged yet, so the button is hidden by hand.
    clear_->setVisible(false);
    row->addWidget(clear_);
    connect(clear_, &QToolButton::clicked, field_, &QLineEdit::clear);
    connect(field_, &QLineEdit::textChanged, this,
            [this](const QString& text) { clear_->setVisible(!text.isEmpty()); });
    // Sets the first colours and icons. It must come last, since it uses all three children made
    // above.
    paletteEnvironmentChanged();
}

bool SearchField::eventFilter(QObject* watched, QEvent* event) {
    if (watched == field_) {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
            const bool focused = event->type() == QEvent::FocusIn;
            setStroke(focused ? ColorRole::accent : ColorRole::borderStrong, focused ? 1.5 : 0.75);
        } else if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // If there was text, this emits textChanged, which hides the clear button.
            field_->clear();
            // Losing the focus sends FocusOut back through this filter, which restores the thin
            // edge.
            if (!escapeKeepsFocus_) field_->clearFocus();
            // Taking the key, even when the field is already empty, keeps it from reaching a
            // dialog around the box, which would close on Escape.
            return true;
        }
    }
    return FramedBox::eventFilter(watched, event);
}

void SearchField::paletteEnvironmentChanged() {
    QPalette colours = field_->palette();
    colours.setColor(QPalette::Text, role(ColorRole::text));
    colours.setColor(QPalette::PlaceholderText, role(ColorRole::textMuted));
    // A transparent base lets the box's own surface show behind the text.
    colours.setColor(QPalette::Base, Qt::transparent);
    field_->setPalette(colours);
    const QColor muted = role(ColorRole::textMuted);
    glyph_->setPixmap(Symbols::icon(symbol("magnifyingglass"), muted, metrics_.glyph).pixmap(metrics_.glyph, metrics_.glyph));
    clear_->setIcon(Symbols::icon(symbol("xmark.circle.fill"), muted, 14));
}

} // namespace orvel::design
