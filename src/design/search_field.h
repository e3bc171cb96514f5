#pragma once

#include "design/framed_box.h"

class QLabel;
class QLineEdit;
class QToolButton;

namespace orvel::design {

// The rounded search box: a magnifier, the text field and a clear button shown
// while there is text. The edge turns accent while the field has the focus;
// Escape empties the field and gives the focus away (or keeps it, when asked).
class SearchField : public FramedBox {
    Q_OBJECT
public:
    // A page's own size of the box (the default is the toolbar-sized one).
    struct Metrics {
        int height = 30;
        double radius = 9;
        int padding = 10; // left and right
        int spacing = 6;
        int glyph = 13; // the magnifier's size
    };

    explicit SearchField(const QString& placeholder, QWidget* parent = nullptr);
    SearchField(const QString& placeholder, const Metrics& metrics, QWidget* parent = nullptr);

    // Escape empties the field; with true the focus stays in it.
    void setEscapeKeepsFocus(bool keep) { escapeKeepsFocus_ = keep; }

    QLineEdit* lineEdit() const { return field_; }
    QToolButton* clearButton() const { return clear_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paletteEnvironmentChanged() override;

private:
    QLabel* glyph_;
    QLineEdit* field_;
    QToolButton* clear_;
    Metrics metrics_;
    bool escapeKeepsFocus_ = false;
};

} // namespace orvel::design
