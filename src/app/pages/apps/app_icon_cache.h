#pragma once
// The icon of each app for the Apps table and inspector: the app's own picture
// (a bundle's icon file, a Flatpak app's or an AppImage's desktop icon), read
// and decoded in an image helper, else the theme's application icon. Cached
// per path for the life of the cache (the app context keeps one); main thread only.
#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QSet>

#include <functional>
#include <optional>
#include <vector>

#include "apps/installed_app.h"

namespace orvel::app {

class AppIconCache : public QObject {
    Q_OBJECT
public:
    // Finds and decodes one app's picture; runs on a worker. None: the generic icon stays.
    using Reader = std::function<std::optional<QImage>(const apps::InstalledApp&)>;

    explicit AppIconCache(Reader reader, QObject* parent = nullptr);
    // The apps of this home, their pictures decoded by the shared image helpers.
    static AppIconCache* forHome(const std::string& home, QObject* parent = nullptr);

    // Starts reading the pictures of the apps not asked for before, one worker job for all of them.
    void request(const std::vector<apps::InstalledApp>& apps);
    // The app's own picture once read, else the generic icon.
    QIcon icon(const std::string& path) const;
    static QIcon generic();

signals:
    // An app's own picture arrived.
    void arrived(const QString& path);

private:
    Reader reader_;
    QHash<QString, QIcon> icons_;
    QSet<QString> asked_;
};

} // namespace orvel::app
