#include "app/shell/single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

namespace orvel::app {
namespace {

constexpr char kShowMessage[] = "show\n";

} // namespace

SingleInstance::SingleInstance(const QString& supportFolder, QObject* parent)
    : QObject(parent), folder_(supportFolder) {
    // The socket name follows the folder, so separate homes (and tests) never meet.
    const QByteArray digest =
        QCryptographicHash::hash(QDir(supportFolder).absolutePath().toUtf8(), QCryptographicHash::Sha256);
    serverName_ = QStringLiteral("orvel-") + QString::fromLatin1(digest.toHex().left(24));
}

SingleInstance::~SingleInstance() = default;

SingleInstance::Outcome SingleInstance::acquire() {
    QDir().mkpath(folder_);
    lock_ = std::make_unique<QLockFile>(folder_ + QStringLiteral("/orvel.lock"));
    // A lock left by a process that no longer runs is taken over.
    lock_->setStaleLockTime(0);
    if (!lock_->tryLock(0)) {
        if (lock_->error() == QLockFile::LockFailedError) {
            // Never run beside a live instance: the stores lock only within a process.
            return tellRunningInstance() ? Outcome::handedOver : Outcome::otherSilent;
        }
        return Outcome::lockUnavailable;
    }
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    // We hold the lock, so any socket left behind is stale.
    QLocalServer::removeServer(serverName_);
    if (!server_->listen(serverName_)) return Outcome::primary;
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                if (socket->readAll().contains('\n')) {
                    emit showRequested();
                    socket->disconnectFromServer();
                }
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return Outcome::primary;
}

bool SingleInstance::tellRunningInstance() const {
    // The running instance may still be starting; give it a moment to listen.
    QDeadlineTimer deadline(2000);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(serverName_);
        if (socket.waitForConnected(200)) {
            socket.write(kShowMessage);
            const bool written = socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            return written;
        }
        QThread::msleep(100);
    }
    return false;
}

} // namespace orvel::app
