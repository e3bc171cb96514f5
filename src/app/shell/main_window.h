#pragma once
// The one main window ("main"): title "Orvel", 1280 by 820, at least 960 by 640.
#include <QMainWindow>

namespace orvel::app {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

} // namespace orvel::app
