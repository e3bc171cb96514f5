#pragma once
// The tray item: a symbol (with the count) and the menu of the menu bar model.
#include <memory>

#include <QObject>

#include "app/shell/menu_bar_model.h"

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace orvel::app {

class OrvelMenuBar : public QObject {
    Q_OBJECT
public:
    OrvelMenuBar(InboxWatching& watcher, std::function<void()> onOpenReview, std::function<void()> bringAppForward,
                 std::function<void()> quit, QObject* parent = nullptr);
    ~OrvelMenuBar() override;

    // False where the desktop has no tray; then closing the main window quits.
    bool isShown() const;
    MenuBarModel& model() { return model_; }

private:
    void refresh();

    InboxWatching& watcher_;
    MenuBarModel model_;
    std::unique_ptr<QMenu> menu_;
    QAction* status_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
};

} // namespace orvel::app
