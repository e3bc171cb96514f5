#pragma once
// The one main window ("main"): the root view, the application commands and the
// "Go" menu.
#include <functional>

#include <QMainWindow>

namespace orvel::app {

class AppContext;
class RootView;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> openSettings;
        std::function<void()> showAbout;
        std::function<void()> quit;
    };
    MainWindow(AppContext& context, Actions actions, QWidget* parent = nullptr);
    RootView* rootView() const { return root_; }

private:
    void buildMenus();

    AppContext& context_;
    Actions actions_;
    RootView* root_ = nullptr;
};

} // namespace orvel::app
