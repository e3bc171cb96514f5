#pragma once
// The main window's current screen with its back and forward history. Asking for
// the settings screen never shows it: it becomes a request for the Settings window,
// which may name the tab to open.
#include <cstdint>
#include <optional>
#include <vector>

#include <QObject>

#include "app/shell/screen.h"

namespace orvel::app {

class Navigation : public QObject {
    Q_OBJECT
public:
    static constexpr size_t kHistoryLimit = 50;

    explicit Navigation(QObject* parent = nullptr);

    Screen screen() const { return screen_; }
    // The one way to switch screens; runs the screen-change rule.
    void setScreen(Screen screen);

    int64_t settingsRequests() const { return settingsRequests_; }
    // Asks for the Settings window on a tab, as choosing the settings screen does.
    void showSettings(SettingsTab tab);
    // The tab the latest request asked for; none when it left the window's tab alone.
    std::optional<SettingsTab> settingsTab() const { return settingsTab_; }
    const std::vector<Screen>& back() const { return back_; }
    const std::vector<Screen>& forward() const { return forward_; }

    // While set, a screen change records no history and makes no request.
    bool restoring() const { return restoring_; }
    void setRestoring(bool restoring) { restoring_ = restoring; }

    void goBack();
    void goForward();

signals:
    void screenChanged(orvel::app::Screen screen);
    void settingsRequestsChanged(int64_t requests);
    void backChanged();
    void forwardChanged();

private:
    // Assigns without any rule; used while restoring.
    void assignRestoring(Screen screen);

    Screen screen_ = Screen::overview;
    int64_t settingsRequests_ = 0;
    std::optional<SettingsTab> settingsTab_;
    std::vector<Screen> back_;
    std::vector<Screen> forward_;
    bool restoring_ = false;
};

} // namespace orvel::app
