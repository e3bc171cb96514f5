#pragma once

#include "design/framed_box.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace orvel::design {

// The rounded search box: a magnifier, the text field and a clear button shown
// while there is text. The edge turns accent while the field has the focus;
// Escape empties the field and gives the focus away.
class SearchField : public FramedBox {
    Q_OBJECT
public:
    explicit SearchField(const QString& placeholder, QWidget* parent = nullptr);

    QLineEdit* lineEdit() const { return field_; }
    QToolButton* clearButton() const { return clear_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paletteEnvironmentChanged() override;

private:
    QLabel* glyph_;
    QLineEdit* field_;
    QToolButton* clear_;
};

} // namespace orvel::design
