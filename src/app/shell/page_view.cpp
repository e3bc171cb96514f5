/*
 * Turns a screen value into the widget that shows it. Each call to makePage builds a new page
 * under the given parent, handing it the context or just the services it needs. Screens without a
 * case of their own get a placeholder with a header and empty space below.
 */
#include "app/shell/page_view.h"

#include <QVBoxLayout>

#include "app/pages/activity/activity_page.h"
#include "app/pages/apps/apps_page.h"
#include "app/pages/cleanup/cleanup_page.h"
#include "app/pages/devices/devices_page.h"
#include "app/pages/duplicates/duplicates_page.h"
#include "app/pages/library/library_page.h"
#include "app/pages/overview/overview_page.h"
#include "app/pages/reclaim/reclaim_page.h"
#include "app/pages/review/review_page.h"
#include "app/pages/rules/rules_page.h"
#include "app/pages/search/search_page.h"
#include "app/pages/storage/storage_page.h"
#include "app/pages/vault/vault_page.h"
#include "app/services/reclaim_scheduler.h"
#include "app/services/review_store.h"
#include "app/shell/app_context.h"
#include "design/page_header.h"

namespace orvel::app {

PlaceholderPage::PlaceholderPage(AppContext& context, Screen screen, QWidget* parent) : QWidget(parent) {
    // The raw value is a string view, which need not end in a null character, so its length is
    // passed along.
    setObjectName(QString::fromUtf8(platform::rawValue(screen).data(),
                                    static_cast<qsizetype>(platform::rawValue(screen).size())));
    Q_UNUSED(context);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new design::PageHeader(displayTitle(screen), subtitle(screen), this));
    // The stretch takes up the spare height and keeps the header at the top.
    column->addStretch(1);
}

QWidget* makePage(AppContext& context, KeptModels& kept, Screen screen, QWidget* parent) {
    switch (screen) {
    // Real pages replace their placeholder here, one line each.
    case Screen::overview: return makeOverviewPage(context, parent);
    case Screen::review: return makeReviewPage(context, parent);
    // Both callbacks hold the context by reference, so it must outlive the page. The items are
    // fetched when the page asks, not copied here, and so reflect the latest scan.
    case Screen::rules:
        // The rule previews run over the review's current items.
        return new RulesPage([&context] { return context.review().items(); }, [&context] { context.review().rescan(); },
                             context.panels(), parent);
    case Screen::activity:
        return new ActivityPage(context.activityStore(), context.transferJournal(), context.workspace(),
                                context.panels(), parent);
    // The start call is repeated whenever this page is built anew.
    case Screen::reclaim:
        // Scans and alerts run while the app is open, from the first visit on.
        context.reclaimScheduler().start(60, 900);
        return makeReclaimPage(context, parent);
    case Screen::storage: return makeStoragePage(context, parent);
    case Screen::devices: return makeDevicesPage(context, parent);
    case Screen::vault: return makeVaultPage(context, parent);
    case Screen::search: return makeSearchPage(context, parent);
    case Screen::apps: return makeAppsPage(context, parent);
    case Screen::cleanup: return makeCleanupPage(context, parent);
    case Screen::duplicates: return duplicates::makeDuplicatesPage(context, kept, parent);
    case Screen::library: return makeLibraryScreen(context, parent);
    // Screen::settings would land here too, though Navigation normally turns it into a window
    // request. Because of this default, the compiler does not warn when a new screen lacks a case.
    default: return new PlaceholderPage(context, screen, parent);
    }
}

} // namespace orvel::app
