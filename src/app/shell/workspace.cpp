#include "app/shell/workspace.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QMimeDatabase>

#include <unistd.h>

#include "platform/process_runner.h"

namespace orvel::app {

namespace {

// Whether the desktop names an application for the URL scheme.
bool hasSchemeHandler(const std::string& scheme) {
    for (const char* tool : {"/usr/bin/xdg-mime", "/usr/local/bin/xdg-mime"}) {
        if (::access(tool, X_OK) != 0) continue;
        platform::ProcessOptions options;
        options.argv = {tool, "query", "default", "x-scheme-handler/" + scheme};
        options.timeout = std::chrono::seconds(2);
        const platform::ProcessResult result = platform::runProcess(options);
        return result.succeeded() && !QString::fromStdString(result.standardOutput).trimmed().isEmpty();
    }
    return false;
}

bool isRunnableType(const QMimeType& type) {
    // Scripts of every language derive from application/x-executable in the
    // shared MIME database; AppImages and desktop entries do not.
    static const QStringList runnable{
        QStringLiteral("application/x-executable"),       QStringLiteral("application/x-sharedlib"),
        QStringLiteral("application/x-pie-executable"),   QStringLiteral("application/x-shellscript"),
        QStringLiteral("application/x-desktop"),          QStringLiteral("application/vnd.appimage"),
        QStringLiteral("application/x-iso9660-appimage"), QStringLiteral("application/x-ms-dos-executable"),
        QStringLiteral("application/x-msdownload")};
    if (!type.isValid()) return false;
    for (const QString& name : runnable)
        if (type.inherits(name)) return true;
    return false;
}

} // namespace

bool Workspace::runsAsProgram(const QString& path) {
    const QMimeDatabase types;
    // Either view is enough: a script named "notes.pdf" and an ELF without a
    // name hint are both refused.
    for (const auto mode : {QMimeDatabase::MatchDefault, QMimeDatabase::MatchExtension, QMimeDatabase::MatchContent})
        if (isRunnableType(types.mimeTypeForFile(path, mode))) return true;
    return false;
}

void DesktopWorkspace::revealInFileManager(const QStringList& paths) {
    if (paths.isEmpty()) return;
    QStringList urls;
    for (const QString& path : paths) urls << QUrl::fromLocalFile(path).toString();
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << urls << QString();
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    // No file manager service: open the folder that holds the first item.
    open(QUrl::fromLocalFile(QFileInfo(paths.front()).absolutePath()));
}

bool DesktopWorkspace::open(const QUrl& url) {
    if (!url.isValid()) return false;
    if (url.isLocalFile() && runsAsProgram(url.toLocalFile())) {
        revealInFileManager(url.toLocalFile());
        return false;
    }
    // Qt hands any scheme to xdg-open, which reports an error window for a
    // scheme nothing handles (a Mac settings pane, say); ask first.
    static const QStringList common{QStringLiteral("file"), QStringLiteral("http"), QStringLiteral("https"),
                                    QStringLiteral("mailto")};
    if (!common.contains(url.scheme().toLower()) && !hasSchemeHandler(url.scheme().toLower().toStdString()))
        return false;
    return QDesktopServices::openUrl(url);
}

void DesktopWorkspace::copyToClipboard(const QString& text) {
    auto* data = new QMimeData;
    data->setText(text);
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace orvel::app
