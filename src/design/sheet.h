#pragma once

#include <QDialog>

#include "design/palette.h"

class QHBoxLayout;
class QVBoxLayout;

namespace orvel::design {

class TextLabel;

// A modal sheet: a serif title row, a body and a button row. Escape and
// closing the window call reject(), so a subclass that overrides reject()
// handles Cancel, Escape and the close button in one place.
class Sheet : public QDialog {
    Q_OBJECT
public:
    struct Look {
        int width = 0;  // fixed width when > 0
        int height = 0; // fixed height when > 0
        ColorRole fill = ColorRole::bg;
        // Title, body and buttons each padded, with dividers between them
        // (the body then reaches the sheet's edges); else one padded column.
        bool divided = false;
    };
    Sheet(const QString& title, const Look& look, QWidget* parent = nullptr);

    TextLabel* titleLabel() const { return title_; }
    // The title leads; add trailing widgets here.
    QHBoxLayout* titleRow() const { return titleRow_; }
    QVBoxLayout* body() const { return body_; }
    // Buttons trail; a note added with setNote() leads.
    QHBoxLayout* buttonRow() const { return buttons_; }
    void setNote(QWidget* note);
    // Takes the height the contents need at the sheet's width. adjustSize()
    // asks wrapped text for its height at the unwrapped width, so a sheet of
    // fixed width ends up too short and its lines overlap.
    void fitHeight();

private:
    TextLabel* title_;
    QHBoxLayout* titleRow_;
    QVBoxLayout* body_;
    QHBoxLayout* buttons_;
};

} // namespace orvel::design
