#include <QApplication>
#include <cstdio>

#include "app/shell/desktop_entry.h"
#include "app/shell/orvel_app.h"
#include "app/shell/single_instance.h"
#include "platform/app_paths.h"
#include "platform/imaging/image_helper.h"
#include "platform/task_pool.h"

int main(int argc, char** argv) {
    // An image helper started by this program's own pool: no window, no lock.
    if (auto status = orvel::platform::imaging::runImageHelperIfAsked(argc, argv)) return *status;

    QApplication application(argc, argv);
    // Work handed to the shared pool ends before the application goes, after the windows and services.
    struct SharedWorkers {
        ~SharedWorkers() { orvel::platform::WorkerPool::shared().waitForIdle(); }
    } sharedWorkers;
    QApplication::setApplicationName(QStringLiteral("Orvel"));
    QApplication::setDesktopFileName(QStringLiteral("orvel"));
    QApplication::setWindowIcon(orvel::app::DesktopEntry::icon());

    orvel::app::SingleInstance instance(QString::fromStdString(orvel::platform::AppPaths::supportFolder()));
    switch (instance.acquire()) {
    case orvel::app::SingleInstance::Outcome::handedOver: return 0;
    case orvel::app::SingleInstance::Outcome::otherSilent:
        std::fprintf(stderr, "orvel: another Orvel is running but does not answer.\n");
        return 1;
    default: break;
    }

    orvel::app::OrvelApp app(orvel::app::OrvelApp::defaultServices());
    QObject::connect(&instance, &orvel::app::SingleInstance::showRequested, &app, [&app] { app.showMainWindow(); });
    app.showMainWindow();
    return QApplication::exec();
}
