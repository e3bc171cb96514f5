#pragma once
// The tray item's texts and actions, kept apart from QSystemTrayIcon so the logic
// is tested without a tray.
#include <functional>

#include <QString>

#include "design/symbols.h"

namespace orvel::app {

class InboxWatching;

class MenuBarModel {
public:
    struct Label {
        QString title;
        design::Symbol symbol;
    };

    MenuBarModel(InboxWatching& watcher, std::function<void()> onOpenReview, std::function<void()> bringAppForward);

    static Label label(int newCount);
    // "Nothing new", "1 new item waiting", "3 new items waiting".
    static QString statusLine(int newCount);

    Label label() const;
    QString statusLine() const;

    void openReview();
    void openOrvel();

private:
    InboxWatching& watcher_;
    std::function<void()> onOpenReview_;
    std::function<void()> bringAppForward_;
};

} // namespace orvel::app
