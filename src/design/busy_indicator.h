#pragma once

#include <QTimer>

#include "design/theme_environment.h"

namespace orvel::design {

// A small spinning arc: work runs but its length is unknown. Turns only while shown.
class BusyIndicator : public ThemedWidget {
    Q_OBJECT
public:
    explicit BusyIndicator(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void paintEvent(QPaintEvent*) override;

private:
    QTimer timer_;
    int angle_ = 0;
};

} // namespace orvel::design
