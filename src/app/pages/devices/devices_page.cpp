/*
 * Builds the Devices screen and keeps it in step with the store, which finds and opens backups,
 * and the device model, which makes them. The constructor lays out the widgets once; after that
 * they are only shown, hidden and refilled. A change in the store runs refresh(), which fills the
 * list, puts a browser in its place while a session is open and ends in refreshSheet() for the
 * password sheet. A change in the device model runs refreshHistory(). Browser and sheet are made
 * on demand and dropped as soon as the store's session or unlock target no longer matches them.
 */
#include "app/pages/devices/devices_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <set>

#include "app/pages/devices/backup_browser.h"
#include "app/pages/devices/backup_export_sheet.h"
#include "app/pages/devices/device_backup_card.h"
#include "app/pages/devices/device_backup_model.h"
#include "app/pages/devices/devices_store.h"
#include "app/pages/devices/devices_tables.h"
#include "app/pages/devices/unlock_sheet.h"
#include "app/pages/page_body.h"
#include "app/shell/app_context.h"
#include "app/shell/workspace.h"
#include "design/card.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

namespace orvel::app {

using design::ColorRole;
using design::OrvelButton;
using design::qs;

namespace {

// Tabular digits keep the label from shifting sideways as the count changes.
design::TextLabel* countLabel(QWidget* parent) {
    auto* label = new design::TextLabel({}, design::OrvelFont::ui(12), ColorRole::textMuted, parent);
    label->setTabularDigits(true);
    return label;
}

QWidget* emptyState(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("emptyBackups"));
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* icon = new QLabel(box);
    icon->setPixmap(design::Symbols::icon(design::symbol("externaldrive.badge.questionmark"),
                                          design::toQColor(design::paletteOf(parent).textMuted), 20)
                        .pixmap(20));
    row->addWidget(icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new design::TextLabel(QStringLiteral("No iPhone backups found"),
                                           design::OrvelFont::ui(13.5, QFont::DemiBold), ColorRole::text, box));
    auto* message = new design::TextLabel(QStringLiteral("Connect your iPhone and press Back up now, or use Open "
                                                         "backup folder\u2026 above for a backup made elsewhere."),
                                          design::OrvelFont::ui(12.5), ColorRole::textMuted, box);
    // The sentence is longer than a narrow card, so it wraps instead of forcing the column wider.
    message->setWordWrap(true);
    texts->addWidget(message);
    row->addLayout(texts, 1);
    return box;
}

} // namespace

// The returned function and the model it makes both refer to the defaults passed in, so those
// defaults must outlive the page.
DevicesPage::MakeDeviceModel DevicesPage::defaultDeviceModel(platform::UserDefaults& defaults) {
    return [&defaults](QObject* parent) {
        return new DeviceBackupModel({}, {}, deviceBackupDefaultRoot, defaults,
                                     std::make_shared<device::BackupHistoryStore>(), {}, {}, parent);
    };
}

DevicesPage::DevicesPage(Workspace& workspace, FilePanels panels, MakeDeviceModel makeDevice, QWidget* parent)
    : QWidget(parent), workspace_(workspace), panels_(std::move(panels)) {
    setObjectName(QStringLiteral("devices"));
    // Made before the store and the card, because the store's root lookup and the card both work
    // on this model.
    device_ = makeDevice(this);
    // Orvel's own backups are searched too: the folder it backs up into and
    // the folders holding the backups it made.
    store_ = new DevicesStore(
        panels_, workspace_,
        [device = QPointer<DeviceBackupModel>(device_)] {
            // Runs at the start of each search, so a destination chosen or a backup made since the
            // last one is taken in. The guarded pointer matters at teardown: the model is an
            // earlier child of the page than the store and is deleted first.
            std::vector<iosbackup::RootCandidate> roots;
            if (!device) return roots;
            std::set<std::string> seen;
            // Passes on each folder once and drops empty paths: three backups made in the same
            // folder give one root, not three.
            auto add = [&](const std::string& path) {
                if (path.empty() || !seen.insert(path).second) return;
                roots.push_back({path, iosbackup::BackupRootKind::orvel});
            };
            if (auto destination = device->destination()) add(*destination);
            // A record names the backup itself, while a root is the folder that holds backups: a
            // record at /data/Backups/ID adds /data/Backups.
            for (const auto& record : device->history())
                if (!record.path.empty()) add(platform::parentPath(record.path));
            return roots;
        },
        this);

    column_ = scrollingColumn(this);
    auto* header = new design::PageHeader(
        QStringLiteral("Devices"),
        QStringLiteral("Back up your iPhone and browse backups on this computer. Backups are only ever read."), this);
    auto* open = new OrvelButton(QStringLiteral("Open backup folder\u2026"), OrvelButton::Style::outline,
                                 design::symbol("folder"), header);
    open->setObjectName(QStringLiteral("openBackupFolder"));
    open->setToolTip(QStringLiteral("Choose an iPhone backup folder that was not found automatically"));
    connect(open, &QPushButton::clicked, this, [this] { store_->pickBackupFolder(); });
    header->addAction(open);
    rescan_ = new OrvelButton({}, OrvelButton::Style::outline, design::symbol("arrow.clockwise"), header);
    rescan_->setObjectName(QStringLiteral("rescan"));
    rescan_->setAccessibleName(QStringLiteral("Rescan"));
    rescan_->setToolTip(QStringLiteral("Look for iPhones and backups again (Ctrl+R)"));
    connect(rescan_, &QPushButton::clicked, this, &DevicesPage::rescan);
    header->addAction(rescan_);
    addPageShortcut(this, QKeySequence(QStringLiteral("Ctrl+R")), [this] { rescan(); });
    column_->addWidget(header);

    card_ = new DeviceBackupCard(*device_, panels_, this);
    column_->addWidget(card_);

    section_ = new QWidget(this);
    auto* section = new QVBoxLayout(section_);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(10);
    count_ = countLabel(section_);
    section->addWidget(new design::SectionHeader(QStringLiteral("Backups on this computer"), count_, section_));
    openError_ =
        new design::Notice(design::OrvelTone::danger, QStringLiteral("Could not open the backup"), QString(), section_);
    openError_->setObjectName(QStringLiteral("openError"));
    auto* again = new OrvelButton(QStringLiteral("Rescan"), OrvelButton::Style::outline, openError_);
    // Searches for backups only; the button in the header also probes the device.
    connect(again, &QPushButton::clicked, this, [this] { store_->discover(); });
    openError_->addAction(again);
    section->addWidget(openError_);
    fullDisk_ = new design::Notice(
        design::OrvelTone::warn, QStringLiteral("A backup folder could not be read"),
        QStringLiteral("Your user may not read these folders, so the backups in them are not listed. Their "
                       "permissions decide who may read them. Orvel only lists and reads backups; it never changes "
                       "them and sends nothing off this computer. Fix the permissions and rescan, or use Open backup "
                       "folder\u2026 above."),
        section_);
    fullDisk_->setObjectName(QStringLiteral("fullDiskAccess"));
    auto* settings = new OrvelButton(QStringLiteral("Show in Folder"), OrvelButton::Style::outline, fullDisk_);
    connect(settings, &QPushButton::clicked, this, [this] { store_->showDeniedFolders(); });
    fullDisk_->addAction(settings);
    section->addWidget(fullDisk_);

    auto* card = new design::Card(section_);
    loading_ = new QWidget(card);
    loading_->setObjectName(QStringLiteral("loadingBackups"));
    auto* bars = new QVBoxLayout(loading_);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(10);
    for (int i = 0; i < 3; ++i) bars->addWidget(new design::Skeleton(std::nullopt, 22, loading_));
    card->contentLayout()->addWidget(loading_);
    empty_ = emptyState(card);
    card->contentLayout()->addWidget(empty_);
    // Opening a row goes through begin(), which either opens the backup or asks for its password
    // first. The page reacts only when the store reports the change.
    table_ = new BackupsTable(
        workspace_, [this](const iosbackup::BackupInfo& info) { store_->begin(info); }, card);
    table_->setObjectName(QStringLiteral("backupsTable"));
    table_->setRemoveFromList([this](const iosbackup::BackupInfo& info) { store_->removeFromList(info); });
    card->contentLayout()->addWidget(table_);
    section->addWidget(card);

    historySection_ = new QWidget(section_);
    auto* historyColumn = new QVBoxLayout(historySection_);
    historyColumn->setContentsMargins(0, 0, 0, 0);
    historyColumn->setSpacing(10);
    historyCount_ = countLabel(historySection_);
    historyColumn->addWidget(
        new design::SectionHeader(QStringLiteral("Made by Orvel"), historyCount_, historySection_));
    auto* historyCard = new design::Card(historySection_);
    history_ = new DeviceHistoryTable(workspace_, historyCard);
    history_->setObjectName(QStringLiteral("historyTable"));
    historyCard->contentLayout()->addWidget(history_);
    historyColumn->addWidget(historyCard);
    section->addWidget(historySection_);
    column_->addWidget(section_);
    column_->addStretch(1);

    // Connected last, since refresh() and refreshHistory() touch widgets made throughout this
    // constructor. The two direct calls set the first state, as neither model has to report a
    // change before the page is shown.
    connect(store_, &DevicesStore::changed, this, &DevicesPage::refresh);
    connect(device_, &DeviceBackupModel::changed, this, &DevicesPage::refreshHistory);
    refresh();
    refreshHistory();
}

DevicesPage::~DevicesPage() {
    // Child widgets and the store are deleted only after this body, so the sheet can still finish
    // while the store it refers to is alive.
    if (sheet_) sheet_->finish();
}

BackupBrowser* DevicesPage::browser() const {
    return browser_;
}

UnlockSheet* DevicesPage::unlockSheet() const {
    return sheet_;
}

void DevicesPage::rescan() {
    // While a search runs the whole request is dropped, the device probe included, so pressing
    // Ctrl+R repeatedly does not pile up work.
    if (store_->discovering()) return;
    store_->discover();
    device_->refresh();
}

void DevicesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The first showing starts the search. Coming back later keeps the list as it was, and showing
    // the page during a search is harmless because discover() turns a second call away.
    if (!store_->discovered()) store_->discover();
}

void DevicesPage::refresh() {
    rescan_->setEnabled(!store_->discovering());
    const auto& backups = store_->backups();
    count_->setText(backups.empty() ? QString()
                                    : qs(design::OrvelText::count(static_cast<int64_t>(backups.size()), "backup")));
    openError_->setVisible(store_->openError().has_value());
    if (store_->openError()) openError_->setMessage(qs(*store_->openError()));
    fullDisk_->setVisible(store_->fullDiskDenied());
    // The placeholder bars are for a search with nothing to show yet; during a rescan the known
    // rows stay visible. Exactly one of the bars, the empty state and the table is shown: no
    // backups while searching gives the bars, no backups afterwards the empty state, one or more
    // the table.
    const bool loading = store_->discovering() && backups.empty();
    loading_->setVisible(loading);
    empty_->setVisible(!loading && backups.empty());
    table_->setVisible(!backups.empty());
    table_->setBackups(backups, store_->sizes());

    const auto& session = store_->session();
    // A browser that goes is hidden and cut off from the store at once; it may be
    // the sender of the change (its Close button), so it is deleted later.
    auto dropBrowser = [this] {
        browser_->hide();
        store_->disconnect(browser_);
        browser_->deleteLater();
        // deleteLater() leaves the object alive until the event loop runs, so the guarded pointer
        // would still be set. Clearing it here lets the code below make a new browser in the same
        // pass.
        browser_ = nullptr;
    };
    // The id kept as a property tells which backup the browser was made for. This function runs on
    // every store change, so without the comparison each new page or message would rebuild the
    // browser.
    if (session && (!browser_ || browser_->property("backupId").toString() != qs(session->info().id))) {
        if (browser_) dropBrowser();
        browser_ = new BackupBrowser(*store_, session, panels_, workspace_, this);
        browser_->setProperty("backupId", qs(session->info().id));
        // Goes in at the section's own index, so it appears where the list was: with the section
        // at 2, the browser becomes 2 and the section, hidden below, moves to 3.
        column_->insertWidget(column_->indexOf(section_), browser_);
    } else if (!session && browser_) {
        dropBrowser();
    }
    section_->setVisible(!session);
    refreshSheet();
}

void DevicesPage::refreshHistory() {
    const auto& records = device_->history();
    // Without records the heading goes as well, rather than standing above an empty table.
    historySection_->setVisible(!records.empty());
    historyCount_->setText(qs(design::OrvelText::count(static_cast<int64_t>(records.size()), "backup")));
    history_->setRecords(records);
}

void DevicesPage::refreshSheet() {
    const auto& target = store_->unlockTarget();
    // A sheet belongs to one backup. If the target goes from backup A to B, A's sheet is finished
    // here and the next block makes B's in the same call; if the target is cleared, only this
    // block runs; if the id is unchanged, the sheet stays with whatever was typed.
    if (sheet_ && (!target || sheet_->info().id != target->id)) {
        sheet_->finish();
        // Cut off before the delayed deletion, so that store changes arriving in the meantime no
        // longer reach the old sheet.
        store_->disconnect(sheet_);
        sheet_->deleteLater();
        sheet_ = nullptr;
    }
    if (target && !sheet_) {
        sheet_ = new UnlockSheet(*store_, *target, this);
        sheet_->show();
    }
}

QWidget* makeDevicesPage(AppContext& context, QWidget* parent) {
    return new DevicesPage(context.workspace(), context.panels(), DevicesPage::defaultDeviceModel(context.defaults()),
                           parent);
}

} // namespace orvel::app
