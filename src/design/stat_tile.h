#pragma once

#include <optional>

#include "design/orvel_tone.h"
#include "design/text_label.h"

class QVariantAnimation;

namespace orvel::design {

// A labelled figure. The value is text the caller formatted; setValue with
// animated = true rolls the new digits up into place.
class StatTile : public ThemedWidget {
    Q_OBJECT
public:
    StatTile(const QString& label, const QString& value, const std::optional<QString>& detail = std::nullopt,
             OrvelTone tone = OrvelTone::neutral, QWidget* parent = nullptr);

    void setValue(const QString& value, bool animated = false);
    QString value() const { return value_; }
    // None hides the detail line.
    void setDetail(const std::optional<QString>& detail);
    std::optional<QString> detail() const;
    void setTone(OrvelTone tone);
    QColor valueColor() const { return toQColor(ToneStyle::value(tone_, p())); }

private:
    class Figure;
    QString value_;
    OrvelTone tone_;
    Figure* figure_;
    TextLabel* detail_;
};

} // namespace orvel::design
