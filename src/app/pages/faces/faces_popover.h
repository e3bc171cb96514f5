#pragma once
// A popover of the faces page: a frame of a fixed width on the surface colour,
// padded 16, that opens under its control and closes when the user clicks
// outside it or presses Escape. A click outside is not passed on, so a second
// press of the control that opened it only closes it.
#include <QFrame>
#include <QPointer>

class QVBoxLayout;

namespace orvel::app::faces {

class FacesPopover : public QFrame {
    Q_OBJECT
public:
    FacesPopover(int width, int spacing, QWidget* parent);

    QVBoxLayout* column() const { return column_; }
    // Shows the frame under `anchor`, centred on it and kept on its screen.
    void openUnder(QWidget* anchor);

signals:
    void closed();

protected:
    void paintEvent(QPaintEvent*) override;
    void hideEvent(QHideEvent* event) override;

private:
    QVBoxLayout* column_;
};

} // namespace orvel::app::faces
