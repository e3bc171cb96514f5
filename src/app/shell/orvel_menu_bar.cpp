#include "app/shell/orvel_menu_bar.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>
#include <QTimer>

#include "app/services/inbox_watching.h"
#include "app/shell/desktop_entry.h"
#include "app/shell/look.h"

namespace orvel::app {
namespace {

// The tray shows no title text on most desktops, so the count is drawn on the
// icon. Orvel's icon has its own tile, so it reads on dark and light panels.
QIcon trayIcon(const MenuBarModel::Label& label, bool withCount) {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Orvel's own icon; new inbox items add their count on top.
    painter.drawPixmap(QRect(0, 0, 64, 64), DesktopEntry::icon().pixmap(64, 64));
    if (withCount) {
        QFont font = design::OrvelFont::ui(30, QFont::Bold);
        painter.setFont(font);
        const QRectF badge(24, 28, 40, 36);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xD0, 0x3B, 0x3B));
        painter.drawRoundedRect(badge, 14, 14);
        painter.setPen(Qt::white);
        painter.drawText(badge, Qt::AlignCenter, label.title.size() > 2 ? QStringLiteral("99+") : label.title);
    }
    return QIcon(pixmap);
}

} // namespace

OrvelMenuBar::OrvelMenuBar(InboxWatching& watcher, std::function<void()> onOpenReview,
                           std::function<void()> bringAppForward, std::function<void()> quit,
                           std::function<bool()> trayAvailable, QObject* parent)
    : QObject(parent), watcher_(watcher), model_(watcher, std::move(onOpenReview), std::move(bringAppForward)),
      trayAvailable_(trayAvailable ? std::move(trayAvailable)
                                   : [] { return QSystemTrayIcon::isSystemTrayAvailable(); }) {
    menu_ = std::make_unique<QMenu>();
    status_ = menu_->addAction(QString());
    status_->setEnabled(false);
    menu_->addAction(QStringLiteral("Open Review"), this, [this] { model_.openReview(); });
    menu_->addAction(QStringLiteral("Open Orvel"), this, [this] { model_.openOrvel(); });
    menu_->addSeparator();
    QAction* quitAction = menu_->addAction(QStringLiteral("Quit"), this, std::move(quit));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(&watcher_, &InboxWatching::newCountChanged, this, &OrvelMenuBar::refresh);
    refresh();
    if (trayAvailable_()) {
        addTray();
        return;
    }
    // No tray yet: keep looking, at once when a StatusNotifier host registers.
    trayPoll_ = new QTimer(this);
    trayPoll_->setInterval(3000);
    connect(trayPoll_, &QTimer::timeout, this, &OrvelMenuBar::lookForTray);
    trayPoll_->start();
    auto* hosts =
        new QDBusServiceWatcher(QStringLiteral("org.kde.StatusNotifierWatcher"), QDBusConnection::sessionBus(),
                                QDBusServiceWatcher::WatchForRegistration, this);
    // The host needs a moment to answer after taking its name.
    connect(hosts, &QDBusServiceWatcher::serviceRegistered, this,
            [this] { QTimer::singleShot(500, this, &OrvelMenuBar::lookForTray); });
}

void OrvelMenuBar::lookForTray() {
    if (tray_ || !trayAvailable_()) return;
    addTray();
}

void OrvelMenuBar::addTray() {
    if (trayPoll_) trayPoll_->stop();
    tray_ = new QSystemTrayIcon(this);
    tray_->setContextMenu(menu_.get());
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) model_.openOrvel();
    });
    refresh();
    // Shown only once it has an icon.
    tray_->show();
    emit shownChanged(true);
}

OrvelMenuBar::~OrvelMenuBar() = default;

bool OrvelMenuBar::isShown() const {
    return tray_ != nullptr;
}

void OrvelMenuBar::refresh() {
    const MenuBarModel::Label label = model_.label();
    status_->setText(model_.statusLine());
    if (tray_) {
        tray_->setIcon(trayIcon(label, watcher_.newCount() >= 1));
        tray_->setToolTip(label.title); // own text: the count line, shown by the tray host
    }
}

} // namespace orvel::app
