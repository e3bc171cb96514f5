/*
 * Stacks a label, a large figure and an optional detail line. The figure keeps no current value of
 * its own: it reads the tile's value and colour when it measures and paints, so the tile has to
 * store a new value before it tells the figure to change.
 */
#include "design/stat_tile.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "design/orvel_font.h"
#include "design/spring.h"

namespace orvel::design {

// The figure: tabular digits in the tone's value colour; a change rolls into place.
class StatTile::Figure : public QWidget {
public:
    Figure(StatTile* tile) : QWidget(tile), tile_(tile) {
        setFont(OrvelFont::ui(22, QFont::DemiBold));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    void change(const QString& from, const QString& to, bool animated) {
        roll_.change(from, to, animated);
        // The width follows the text, so the layout has to ask for the size again.
        updateGeometry();
        update();
    }
    QSize sizeHint() const override {
        return QSize(int(std::ceil(tabularAdvance(font(), tile_->value_))),
                     int(std::ceil(QFontMetricsF(font()).height())));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setClipRect(rect());
        painter.setFont(font());
        painter.setPen(tile_->valueColor());
        roll_.draw(painter, tile_->value_, 0, height(), true, [](double) { return 0.0; });
    }

private:
    StatTile* tile_;
    TextRoll roll_{this};
};

StatTile::StatTile(const QString& label, const QString& value, const std::optional<QString>& detail, OrvelTone tone,
                   QWidget* parent)
    : ThemedWidget(parent), value_(value), tone_(tone) {
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    stack->addWidget(new TextLabel(label, OrvelFont::ui(11.5, QFont::Medium), ColorRole::textMuted, this));
    figure_ = new Figure(this);
    stack->addWidget(figure_);
    detail_ = new TextLabel(detail.value_or(QString()), OrvelFont::ui(11.5), ColorRole::textMuted, this);
    detail_->setWordWrap(true);
    detail_->setMaxLines(2);
    // The line exists from the start and is only hidden, so setDetail() can bring it in later
    // without rebuilding the layout.
    detail_->setVisible(detail.has_value());
    stack->addWidget(detail_);
    stack->addStretch(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void StatTile::setValue(const QString& value, bool animated) {
    // The same text again starts no roll.
    if (value == value_) return;
    const QString old = value_;
    value_ = value;
    figure_->change(old, value, animated);
}

void StatTile::setDetail(const std::optional<QString>& detail) {
    detail_->setText(detail.value_or(QString()));
    detail_->setVisible(detail.has_value());
}

std::optional<QString> StatTile::detail() const {
    // Asks isHidden() because isVisible() is also false while the tile itself is not shown yet. A
    // detail that is present but empty comes back as an empty string, not as none.
    if (detail_->isHidden()) return std::nullopt;
    return detail_->text();
}

void StatTile::setTone(OrvelTone tone) {
    tone_ = tone;
    // The colour is read while painting and does not affect the size, so a repaint is enough.
    figure_->update();
}

} // namespace orvel::design
