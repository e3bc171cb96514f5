#include <QApplication>

#include "app/shell/orvel_app.h"
#include "app/shell/single_instance.h"
#include "platform/app_paths.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setDesktopFileName(QStringLiteral("orvel"));

    orvel::app::SingleInstance instance(QString::fromStdString(orvel::platform::AppPaths::supportFolder()));
    if (instance.acquire() == orvel::app::SingleInstance::Outcome::handedOver) return 0;

    orvel::app::OrvelApp app(orvel::app::OrvelApp::defaultServices());
    QObject::connect(&instance, &orvel::app::SingleInstance::showRequested, &app,
                     [&app] { app.showMainWindow(); });
    app.showMainWindow();
    return QApplication::exec();
}
