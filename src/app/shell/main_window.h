#pragma once
// The one main window ("main"): the root view, the application commands and the
// "Go" menu.
#include <functional>
#include <optional>

#include <QKeySequence>
#include <QMainWindow>

#include "app/shell/screen.h"

namespace orvel::app {

class AppContext;
class RootView;

// The key of a screen's "Go" item: Ctrl and its place for the first nine,
// Ctrl+Shift and its initial for the Tools after them.
QKeySequence screenShortcut(Screen screen);

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Actions {
        std::function<void(std::optional<SettingsTab>)> openSettings; // on a tab, else as it was
        std::function<void()> showAbout;
        std::function<void()> quit;
    };
    MainWindow(AppContext& context, Actions actions, QWidget* parent = nullptr);
    RootView* rootView() const { return root_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenus();

    AppContext& context_;
    Actions actions_;
    RootView* root_ = nullptr;
};

} // namespace orvel::app
