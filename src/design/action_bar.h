#pragma once
// The bar pinned under a page's scrolling content (Free up space, Cleanup,
// Duplicates): a rounded surface with a strong edge and a soft shadow, holding
// one row, what is chosen leading and the page's actions trailing. The row's
// margins leave the shadow its room below the surface.
#include <QWidget>

class QHBoxLayout;

namespace orvel::design {

class ActionBar : public QWidget {
    Q_OBJECT
public:
    explicit ActionBar(QWidget* parent = nullptr);
    QHBoxLayout* row() const { return row_; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QHBoxLayout* row_;
};

} // namespace orvel::design
