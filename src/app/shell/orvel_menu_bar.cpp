#include "app/shell/orvel_menu_bar.h"

#include <QApplication>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QSystemTrayIcon>

#include "app/services/inbox_watching.h"
#include "app/shell/look.h"

namespace orvel::app {
namespace {

// The tray shows no title text on most desktops, so the count is drawn on the icon.
QIcon trayIcon(const MenuBarModel::Label& label, bool withCount) {
    const QColor ink = QApplication::palette().color(QPalette::WindowText);
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.drawPixmap(QRect(0, 0, 64, 64), symbolPixmap(label.symbol, 48, ink, 1.0));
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
                           std::function<void()> bringAppForward, std::function<void()> quit, QObject* parent)
    : QObject(parent), watcher_(watcher), model_(watcher, std::move(onOpenReview), std::move(bringAppForward)) {
    menu_ = std::make_unique<QMenu>();
    status_ = menu_->addAction(QString());
    status_->setEnabled(false);
    menu_->addAction(QStringLiteral("Open Review"), this, [this] { model_.openReview(); });
    menu_->addAction(QStringLiteral("Open Orvel"), this, [this] { model_.openOrvel(); });
    menu_->addSeparator();
    QAction* quitAction = menu_->addAction(QStringLiteral("Quit"), this, std::move(quit));
    quitAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        tray_ = new QSystemTrayIcon(this);
        tray_->setContextMenu(menu_.get());
        connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) model_.openOrvel();
        });
    }
    connect(&watcher_, &InboxWatching::newCountChanged, this, &OrvelMenuBar::refresh);
    refresh();
    // Shown only once it has an icon.
    if (tray_) tray_->show();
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
