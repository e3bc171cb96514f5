#pragma once

#include <QLabel>

#include "design/text_label.h"

namespace orvel::design {

// A label and a value on one line; the value wraps to the trailing edge and
// can be selected with the pointer for copying.
class KeyValueRow : public ThemedWidget {
    Q_OBJECT
public:
    KeyValueRow(const QString& key, const QString& value, QWidget* parent = nullptr);
    void setValue(const QString& value);
    QLabel* valueLabel() const { return value_; }

protected:
    void paletteEnvironmentChanged() override;

private:
    QLabel* value_ = nullptr;
};

} // namespace orvel::design
