/*
 * Asks the desktop once, while the object is built, and settles on one of two sources: the
 * portal's signal if the answer was readable, otherwise the application's palette events. Both end
 * in setDark(), which drops repeats and tells listeners of real changes. followSystemAppearance()
 * copies the current state into the store, then forwards those changes.
 */
#include "design/system_appearance.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QPalette>

#include "design/theme_store.h"

namespace orvel::design {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kGroup = QStringLiteral("org.freedesktop.appearance");
const QString kKey = QStringLiteral("color-scheme");
constexpr int kPortalTimeoutMs = 1000;
} // namespace

std::optional<bool> DesktopAppearance::darkFromColorScheme(const QVariant& value) {
    // Each pass strips one D-Bus variant: a doubly wrapped 1 takes two passes and gives true. A
    // value that is empty or no number fails toUInt() and gives none, which callers can tell from
    // a light preference.
    QVariant v = value;
    // Read answers a variant inside a variant; the signal sends one level.
    for (int depth = 0; depth < 3 && v.userType() == qMetaTypeId<QDBusVariant>(); ++depth)
        v = v.value<QDBusVariant>().variant();
    bool ok = false;
    const uint scheme = v.toUInt(&ok);
    if (!ok) return std::nullopt;
    return scheme == 1;
}

DesktopAppearance::DesktopAppearance(QObject* parent) : SystemAppearance(parent) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
        call << kGroup << kKey;
        // Waits up to a second, so that isDark() has its answer once the constructor returns. An
        // error or a timeout is no ReplyMessage and leaves portal_ false.
        const QDBusMessage reply = bus.call(call, QDBus::Block, kPortalTimeoutMs);
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            if (const auto dark = darkFromColorScheme(reply.arguments().first())) {
                portal_ = true;
                dark_ = *dark;
                bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                            SLOT(onSettingChanged(QString, QString, QDBusVariant)));
            }
        }
    }
    if (!portal_) {
        dark_ = paletteIsDark();
        if (qApp) qApp->installEventFilter(this);
    }
}

void DesktopAppearance::onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != kGroup || key != kKey) return;
    // An unreadable value keeps the last known state.
    if (const auto dark = darkFromColorScheme(value.variant())) setDark(*dark);
}

bool DesktopAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) setDark(paletteIsDark());
    return SystemAppearance::eventFilter(watched, event);
}

bool DesktopAppearance::paletteIsDark() {
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    // Lightness runs from 0 to 1: a window colour of #202020 gives about 0.13 and counts as dark.
    return window.lightnessF() < 0.5;
}

void DesktopAppearance::setDark(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    emit darkChanged(dark);
}

void followSystemAppearance(ThemeStore& store, SystemAppearance& appearance) {
    // The constructor emits nothing, so the first state has to be copied by hand. With the store
    // as context the connection ends when the store is destroyed, and the captured reference is
    // not used after that.
    store.setSystemIsDark(appearance.isDark());
    QObject::connect(&appearance, &SystemAppearance::darkChanged, &store,
                     [&store](bool dark) { store.setSystemIsDark(dark); });
}

} // namespace orvel::design
