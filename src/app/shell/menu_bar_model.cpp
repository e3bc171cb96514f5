/*
 * Supplies the tray's text and symbol from the watcher's count of new items and carries out its
 * two commands. No count is stored here: the member versions ask the watcher and pass the number
 * to the static ones, which need no watcher.
 */
#include "app/shell/menu_bar_model.h"

#include "app/services/inbox_watching.h"
#include "design/plain_text.h"
#include "platform/formatters.h"

namespace orvel::app {

MenuBarModel::MenuBarModel(InboxWatching& watcher, std::function<void()> onOpenReview,
                           std::function<void()> bringAppForward)
    : watcher_(watcher), onOpenReview_(std::move(onOpenReview)), bringAppForward_(std::move(bringAppForward)) {}

// A count of 3 gives "3" with the full tray; zero or less gives the name with the empty one.
MenuBarModel::Label MenuBarModel::label(int newCount) {
    if (newCount < 1) return {QStringLiteral("Orvel"), design::symbol("tray")};
    return {QString::number(newCount), design::symbol("tray.full.fill")};
}

QString MenuBarModel::statusLine(int newCount) {
    if (newCount < 1) return QStringLiteral("Nothing new");
    return design::qs(platform::plural(newCount, "new item")) + QStringLiteral(" waiting");
}

MenuBarModel::Label MenuBarModel::label() const {
    return label(watcher_.newCount());
}

QString MenuBarModel::statusLine() const {
    return statusLine(watcher_.newCount());
}

// Either callback may be empty, and the items are still marked seen, as the last step.
void MenuBarModel::openReview() {
    if (onOpenReview_) onOpenReview_();
    if (bringAppForward_) bringAppForward_();
    watcher_.markSeen();
}

// Leaves the new items unseen, unlike openReview().
void MenuBarModel::openOrvel() {
    if (bringAppForward_) bringAppForward_();
}

} // namespace orvel::app
