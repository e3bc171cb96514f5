#pragma once
// The tray item: a symbol (with the count) and the menu of the menu bar model.
#include <memory>

#include <QObject>

#include "app/shell/menu_bar_model.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

namespace orvel::app {

class OrvelMenuBar : public QObject {
    Q_OBJECT
public:
    // trayAvailable: whether the desktop has a tray now (asked again while it has none).
    OrvelMenuBar(InboxWatching& watcher, std::function<void()> onOpenReview, std::function<void()> bringAppForward,
                 std::function<void()> quit, std::function<bool()> trayAvailable = nullptr, QObject* parent = nullptr);
    ~OrvelMenuBar() override;

    // False while the desktop has no tray; then closing the main window quits.
    bool isShown() const;
    MenuBarModel& model() { return model_; }
    // Adds the tray item if a tray has appeared since (a tray host started
    // after Orvel, as with launch at login). Runs on a timer and when a
    // StatusNotifier host registers.
    void lookForTray();

signals:
    void shownChanged(bool shown);

private:
    void refresh();
    void addTray();

    InboxWatching& watcher_;
    MenuBarModel model_;
    std::unique_ptr<QMenu> menu_;
    QAction* status_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    std::function<bool()> trayAvailable_;
    QTimer* trayPoll_ = nullptr;
};

} // namespace orvel::app
