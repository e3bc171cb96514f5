/*
 * Posts notifications over the session bus and remembers the id the service gave for each
 * identifier. post() sends that id with the next notification of the same identifier, so the
 * service replaces the one shown instead of adding another. The id map is shared between calling
 * threads, and a mutex guards it.
 */
#include "app/services/desktop_notifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QVariantMap>

namespace orvel::app {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
constexpr int kReplyTimeoutMs = 2000;

// Servers that understand body markup would read "<" and "&" as tags.
QString plainBody(const std::string& text) {
    return QString::fromStdString(text).toHtmlEscaped();
}

} // namespace

bool DesktopNotifier::requestAuthorization() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    if (bus.interface()->isServiceRegistered(kService).value()) return true;
    // A service that is not running yet still counts, as the bus starts it on the first call.
    return bus.interface()->activatableServiceNames().value().contains(kService);
}

void DesktopNotifier::post(const platform::Notification& notification) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("orvel"));
    hints.insert(QStringLiteral("x-orvel-identifier"), QString::fromStdString(notification.identifier));
    if (notification.sound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);
    // The urgency hint is a byte on the wire, hence uchar; 2 is critical.
    if (notification.urgent) hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));
    // Urgent ones stay until dismissed (0); the rest follow the server's default (-1).
    uint32_t replaces = 0;
    {
        // The lock covers only the lookup, not the blocking call below, so a slow service does not
        // hold up other threads at the mutex. An id left at 0 asks for a new notification.
        std::lock_guard lock(mutex_);
        if (auto found = shown_.find(notification.identifier); found != shown_.end()) replaces = found->second;
    }
    // The casts fix the D-Bus types of the arguments, which have to match the method's signature.
    call << QStringLiteral("Orvel") << uint(replaces) << QString() << QString::fromStdString(notification.title)
         << plainBody(notification.body) << QStringList() << hints << int(notification.urgent ? 0 : -1);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kReplyTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage) {
        const QString reason = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        throw platform::NotifierError("Couldn't post the notification: " + reason.toStdString());
    }
    if (!reply.arguments().isEmpty()) {
        // A failed call throws before this, so the old id stays for the next attempt.
        std::lock_guard lock(mutex_);
        shown_[notification.identifier] = reply.arguments().constFirst().toUInt();
    }
}

} // namespace orvel::app
