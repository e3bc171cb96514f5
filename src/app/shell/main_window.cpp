#include "app/shell/main_window.h"

namespace orvel::app {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("main"));
    setWindowTitle(QStringLiteral("Orvel"));
    resize(1280, 820);
    setMinimumSize(960, 640);
}

} // namespace orvel::app
