#pragma once
// A borderless button that opens its menu on press: its label followed by a
// small downward chevron, side by side. Qt's own menu indicator sits in the
// button's corner and runs into a label the button was sized for.
#include <QToolButton>

namespace orvel::design {

class MenuButton : public QToolButton {
    Q_OBJECT
public:
    explicit MenuButton(const QString& text, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

} // namespace orvel::design
