/*
 * Reads app icons on a worker and hands them to the main thread one by one, with a generic icon
 * until then. A request marks its paths in asked_ and starts one job; each picture that arrives
 * goes into icons_ and is announced by a signal, so a view can call icon at once and again on
 * arrival.
 */
#include "app/pages/apps/app_icon_cache.h"

#include "app/services/background.h"
#include "apps/app_scanner.h"
#include "design/plain_text.h"
#include "design/rgba_image.h"
#include "design/symbols.h"
#include "platform/imaging/image_pool.h"

namespace orvel::app {

namespace {

// Enough for a 40-point inspector icon on a 2x screen.
constexpr uint32_t kIconPixels = 128;

std::optional<QImage> readAppIcon(const apps::AppScanner& scanner, const apps::InstalledApp& app) {
    const auto file = scanner.iconFile(app);
    if (!file) return std::nullopt;
    const auto answer = platform::imaging::ImagePool::shared().appIcon(*file, kIconPixels);
    if (!answer.ok() || !answer.pixels) return std::nullopt;
    const auto& pixels = *answer.pixels;
    return design::imageFromRgba(pixels.rgba, pixels.width, pixels.height);
}

} // namespace

AppIconCache::AppIconCache(Reader reader, QObject* parent) : QObject(parent), reader_(std::move(reader)) {}

AppIconCache* AppIconCache::forHome(const std::string& home, QObject* parent) {
    return new AppIconCache(
        [scanner = apps::AppScanner(home)](const apps::InstalledApp& app) { return readAppIcon(scanner, app); },
        parent);
}

QIcon AppIconCache::generic() {
    // Built at the first call and kept for the whole run, so a later change of icon theme does not
    // alter it.
    static const QIcon icon = [] {
        QIcon theme = QIcon::fromTheme(QStringLiteral("application-x-executable"));
        return theme.isNull() ? design::Symbols::icon(design::symbol("app"), QColor(0x8e, 0x8e, 0x93), 40) : theme;
    }();
    return icon;
}

QIcon AppIconCache::icon(const std::string& path) const {
    return icons_.value(design::qs(path), generic());
}

void AppIconCache::request(const std::vector<apps::InstalledApp>& apps) {
    std::vector<apps::InstalledApp> wanted;
    for (const auto& app : apps)
        if (!asked_.contains(design::qs(app.path))) {
            // Marked before the read starts, so a duplicate in the same list is dropped and a
            // picture that fails to load is not tried again.
            asked_.insert(design::qs(app.path));
            wanted.push_back(app);
        }
    if (wanted.empty()) return;
    runInBackground(this, [reader = reader_, wanted = std::move(wanted), guard = QPointer<AppIconCache>(this)] {
        for (const auto& app : wanted) {
            auto image = reader(app);
            if (!image || image->isNull()) continue;
            // A QImage crosses threads, while the QPixmap is made in the posted call, as Qt ties
            // pixmaps to the GUI thread. The icon is stored before the signal, so a slot that
            // calls icon already gets the new one.
            postTo(guard, [path = design::qs(app.path), image = std::move(*image)](AppIconCache& cache) {
                cache.icons_.insert(path, QIcon(QPixmap::fromImage(image)));
                emit cache.arrived(path);
            });
        }
    }, [] {});
}

} // namespace orvel::app
