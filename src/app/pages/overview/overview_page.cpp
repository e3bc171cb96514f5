/*
 * Builds the start screen from cards and keeps them in step with the services behind them. The
 * constructor makes the widgets once, wires signals to small update methods, fills the cards with
 * whatever is known, and only then asks OverviewState to start reading. Results come back as
 * volumesChanged and statusChanged, and each update method pulls its values from the state and the
 * services again instead of receiving them as arguments. Tiles are remade only when their content
 * differs, the status and recent cards are emptied and refilled, and the grid is rearranged when
 * the number of columns changes. The factory at the end connects the page to the application's
 * services, navigation and workspace.
 */
#include "app/pages/overview/overview_page.h"

#include <QGridLayout>
#include <QPainter>
#include <QScrollArea>
#include <QUrl>

#include "app/pages/overview/onboarding_card.h"
#include "app/pages/overview/overview_components.h"
#include "app/pages/page_body.h"
#include "app/pages/storage/storage_trend_card.h"
#include "app/services/reclaim_scheduler.h"
#include "app/services/review_store.h"
#include "app/services/storage_monitor_service.h"
#include "app/shell/app_context.h"
#include "app/shell/navigation.h"
#include "app/shell/workspace.h"
#include "design/card.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/text_label.h"
#include "platform/app_paths.h"
#include "platform/file_url.h"
#include "platform/paths.h"

namespace orvel::app::overview {

using design::ColorRole;
using design::qs;

namespace {

// "No account. Nothing leaves this computer." with its lock, centred.
class FooterLine : public design::ThemedWidget {
public:
    // The fixed height is what paintEvent centres the lock and the text in.
    explicit FooterLine(QWidget* parent) : ThemedWidget(parent) { setFixedHeight(20); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QString text = QStringLiteral("No account. Nothing leaves this computer.");
        const QFont font = design::OrvelFont::ui(11.5);
        const double textWidth = QFontMetricsF(font).horizontalAdvance(text);
        const double iconSide = 14, gap = 5;
        // Lock, gap and text are centred as one block. At a width of 400 with text 235 wide, left
        // is (400 - 14 - 5 - 235) / 2 = 73, so the lock covers 73 to 87 and the text starts at 92.
        const double left = (width() - iconSide - gap - textWidth) / 2;
        const QColor muted = role(ColorRole::textMuted);
        design::Symbols::paint(painter, design::symbol("lock"),
                               QRectF(left, (height() - iconSide) / 2, iconSide, iconSide), muted, 11.5);
        painter.setFont(font);
        painter.setPen(muted);
        // Two extra units of width keep rounding in the text measurement from cutting off the last
        // letter.
        painter.drawText(QRectF(left + iconSide + gap, 0, textWidth + 2, height()), Qt::AlignVCenter | Qt::AlignLeft,
                         text);
    }
};

// Empties a card's column before it is refilled. Widgets are hidden at once, so they don't show
// beside their replacements, but are deleted later, because a rebuild may have been set off by a
// signal from one of them.
void clear(QVBoxLayout* column) {
    while (auto* item = column->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item->layout();
        delete item;
    }
}

// Rows of placeholder bars: each row's bar widths (none: as wide as offered).
QWidget* placeholderRow(const std::vector<std::pair<std::optional<double>, double>>& bars, int height,
                        QWidget* parent) {
    // A bar without a width gets stretch 1 and takes what the fixed bars leave. With {8, 8}, {110,
    // 11}, {nullopt, 11} the row shows a dot, a title and a text bar that fills the remainder, so
    // the placeholder resembles the line that will replace it.
    auto* row = new QWidget(parent);
    row->setFixedHeight(height);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (const auto& [width, barHeight] : bars)
        layout->addWidget(new design::Skeleton(width, barHeight, row), width ? 0 : 1, Qt::AlignVCenter);
    return row;
}

design::OrvelButton* outlineButton(const QString& title, QWidget* parent) {
    auto* button = new design::OrvelButton(title, design::OrvelButton::Style::outline, parent);
    button->setFont(design::OrvelFont::ui(12, QFont::Medium));
    return button;
}

} // namespace

// Order matters in here: the widgets must exist before the first updates, and the connections
// before state_->show() at the end starts the reading whose signals they wait for.
OverviewPage::OverviewPage(Parts parts, QWidget* parent) : QWidget(parent), parts_(std::move(parts)) {
    setObjectName(QStringLiteral("overview"));
    // Must come before the default access helper is built and before startVolume() is first asked,
    // since both work from this folder.
    if (parts_.home.empty()) parts_.home = platform::AppPaths::homeFolder();

    OverviewState::Hooks hooks;
    ReviewStore* review = parts_.review;
    // The hooks capture the service pointers rather than the page, and each copes with a service
    // that is null.
    hooks.vaultPath = [review]() -> std::optional<std::string> {
        return review ? review->settings().vaultPath : std::nullopt;
    };
    hooks.rescan = [review] {
        if (review) review->rescan();
    };
    StorageMonitorService* monitor = parts_.monitor;
    // Runs done once the monitor has finished a pass. Without a monitor done runs straight away,
    // because OverviewState loads the status only from that callback and would otherwise never get
    // there.
    hooks.reloadStorageHistory = [monitor](std::function<void()> done) {
        if (!monitor) return done();
        // The slot has to disconnect itself, yet its connection is known only after connect
        // returns. Sharing the handle lets the lambda find it later, which makes this a one-time
        // callback; a lasting one would reload the status after every later pass.
        auto connection = std::make_shared<QMetaObject::Connection>();
        *connection = QObject::connect(monitor, &StorageMonitorService::passFinished, monitor, [connection, done] {
            QObject::disconnect(*connection);
            done();
        });
        // Asked for after connecting, so that a pass finishing during this very call is still
        // noticed.
        monitor->reloadHistory();
    };
    state_ = new OverviewState(parts_.sources, std::move(hooks), this);

    QVBoxLayout* column = scrollingColumn(this);
    // The cards are made as children of the widget that carries the column, not of the page, so
    // that they scroll with it.
    QWidget* body = column->parentWidget();

    auto* header =
        new design::PageHeader(QStringLiteral("Overview"), QStringLiteral("Your storage at a glance."), body);
    addRefreshAction(header, this, QStringLiteral("Re-read disks, inboxes and status (Ctrl+R)"), [this] { refresh(); });
    column->addWidget(header);

    auto openUrl = parts_.openUrl;
    // A helper handed in through Parts wins. The default one reports false when there is no
    // openUrl to call.
    onboarding::FullDiskAccessHelper helper =
        parts_.accessHelper
            ? *parts_.accessHelper
            : onboarding::FullDiskAccessHelper(onboarding::FullDiskAccessHelper::defaultPaths(parts_.home),
                                               onboarding::FullDiskAccessHelper::defaultProbe,
                                               [openUrl](const std::string& url) { return openUrl && openUrl(url); });
    onboarding::OnboardingStore store =
        parts_.onboardingStore ? *parts_.onboardingStore
                               : onboarding::OnboardingStore(std::nullopt, platform::AppPaths::processEnvironment());
    onboarding_ = new OnboardingCard(std::move(store), std::move(helper), parts_.open, parts_.openSettings, body);
    column->addWidget(onboarding_);

    grid_ = new QWidget(body);
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setSpacing(14);
    auto open = parts_.open;
    // Makes one click action per screen, each holding its own copy of the callback. Tiles call it
    // without a check, so Parts::open must be set.
    const auto opener = [open](Screen screen) { return [open, screen] { open(screen); }; };
    // The order is a contract: updateTiles() lists its contents in the same order, gives the usage
    // bar to index 0, and layoutGrid() places the tiles by index.
    tiles_ = {
        new OverviewTile(design::symbol("internaldrive"), QStringLiteral("Open Storage"), opener(Screen::storage),
                         grid_),
        new OverviewTile(design::symbol("tray.full"), QStringLiteral("Open Review"), opener(Screen::review), grid_),
        new OverviewTile(design::symbol("iphone"), QStringLiteral("Open Devices"), opener(Screen::devices), grid_),
        new OverviewTile(design::symbol("arrow.up.trash"), QStringLiteral("Open Free up space"),
                         opener(Screen::reclaim), grid_),
    };
    // One empty slot per tile. An empty slot equals no content, so the first updateTiles() fills
    // every tile.
    shown_.resize(tiles_.size());
    trendCard_ = new design::Card(grid_);
    // A Preferred height may grow past the size hint, so the trend and status cards can share the
    // height of their common row. The stretch below the trend takes up the surplus and keeps the
    // chart at the top.
    trendCard_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    trend_ = new StorageTrendView(trendCard_);
    trendCard_->contentLayout()->addWidget(trend_, 0, Qt::AlignTop);
    trendCard_->contentLayout()->addStretch(1);
    statusCard_ = new design::Card(grid_);
    statusCard_->setObjectName(QStringLiteral("status"));
    statusCard_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    recentCard_ = new design::Card(grid_);
    recentCard_->setObjectName(QStringLiteral("recent"));
    recentCard_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    column->addWidget(grid_);

    column->addWidget(new FooterLine(body)); // the column's 14 stands for the footer's 4 above
    column->addStretch(1);

    // Volumes feed the free space tile, the trend's current figure and the vault line. Recent
    // activity and onboarding don't use them and are left alone.
    connect(state_, &OverviewState::volumesChanged, this, [this] {
        updateTiles();
        updateTrend();
        rebuildStatus();
    });
    // The trend is missing here because it draws nothing from the status reading; volumes and the
    // monitor's own signals refresh it.
    connect(state_, &OverviewState::statusChanged, this, [this] {
        updateTiles();
        rebuildStatus();
        rebuildRecent();
        updateOnboarding();
    });
    // A change in the review store can alter the inbox tile, the vault path shown in the status
    // card and two of the onboarding facts.
    if (parts_.review)
        connect(parts_.review, &ReviewStore::changed, this, [this] {
            updateTiles();
            rebuildStatus();
            updateOnboarding();
        });
    if (parts_.reclaim) {
        connect(parts_.reclaim, &ReclaimScheduler::isScanningChanged, this, [this] { updateTiles(); });
        connect(parts_.reclaim, &ReclaimScheduler::lastReportChanged, this, [this] { updateTiles(); });
    }
    // Looping over the signals in one braced list works only while all three have the same
    // signature; one with other parameters needs its own connect.
    if (parts_.monitor)
        for (auto signal : {&StorageMonitorService::pointsChanged, &StorageMonitorService::trendChanged,
                            &StorageMonitorService::historyLoadedChanged})
            connect(parts_.monitor, signal, this, [this] { updateTrend(); });

    // Nothing has been read yet, so this first pass puts up the loading states and whatever the
    // services already know.
    updateTiles();
    updateTrend();
    rebuildStatus();
    rebuildRecent();
    updateOnboarding();
    layoutGrid();

    onboarding_->load();
    // Passes on whether a report exists and whether a scan is running, so that opening the page
    // starts a scan only when neither is the case.
    state_->show(parts_.review && parts_.review->report().has_value(),
                 parts_.review && parts_.review->phase() == ReviewStore::Phase::scanning);
}

// Asks for a rescan even when a report exists, unlike the first show.
void OverviewPage::refresh() {
    state_->refresh(true);
}

// Empty when there is no review store or no vault is set. The string inside may itself be empty,
// which callers have to handle.
std::optional<std::string> OverviewPage::vaultPath() const {
    return parts_.review ? parts_.review->settings().vaultPath : std::nullopt;
}

std::optional<storage::VolumeInfo> OverviewPage::startVolume() const {
    return state_->startVolume(parts_.home);
}

// Computes the contents of all four tiles on each call and then replaces only those that differ.
// This keeps it cheap enough to hang on many signals.
void OverviewPage::updateTiles() {
    const TimePoint now = parts_.now();
    const auto start = startVolume();
    size_t itemCount = 0, sourceCount = 0;
    int64_t itemBytes = 0;
    bool scanning = false;
    // Without a review store the counts stay zero and scanning stays false, and the inbox tile is
    // worded from those values.
    if (parts_.review) {
        itemCount = parts_.review->items().size();
        for (const auto& item : parts_.review->items()) itemBytes += item.sizeBytes;
        sourceCount = parts_.review->settings().sources.size();
        scanning = parts_.review->phase() == ReviewStore::Phase::scanning;
    }
    const std::vector<TileContent> contents{
        freeSpaceTile(start, state_->volumesLoaded()),
        inboxTile(scanning, itemCount, itemBytes, sourceCount),
        lastBackupTile(state_->statusLoaded(), state_->lastBackup(), now),
        canBeFreedTile(parts_.reclaim && parts_.reclaim->isScanning(),
                       parts_.reclaim ? parts_.reclaim->lastReport() : std::nullopt, now),
    };
    for (size_t i = 0; i < tiles_.size(); ++i) {
        // Equal content keeps its widgets, so a signal that changes nothing visible doesn't remake
        // them. To force a tile to be remade, reset its slot in shown_.
        if (tiles_[i]->content() && contents[i] == shown_[i]) continue;
        shown_[i] = contents[i];
        // The bar belongs to the free space tile alone and needs a known volume; the test on start
        // also guards the dereference below.
        const bool withBar = i == 0 && start && !contents[i].loading;
        tiles_[i]->setContent(
            makeTileContent(contents[i], withBar ? std::optional(freeSpaceUsage(*start)) : std::nullopt, tiles_[i]));
    }
}

// Without a monitor the trend is told that its history isn't loaded, which leaves it in its
// loading state. The free figure is passed on either way, and is absent while no volume is known.
void OverviewPage::updateTrend() {
    const auto start = startVolume();
    const std::optional<int64_t> free = start ? std::optional(start->freeBytes) : std::nullopt;
    if (parts_.monitor)
        trend_->setValues(parts_.monitor->points(), parts_.monitor->historyLoaded(), parts_.monitor->trend(), free);
    else
        trend_->setValues({}, false, {}, free);
}

// Refills the whole card: four placeholder rows until the first status reading, then the four
// lines in a fixed order. Since everything is remade, no pointer to a line or its button may be
// kept across calls.
void OverviewPage::rebuildStatus() {
    auto* column = statusCard_->contentLayout();
    clear(column);
    column->setSpacing(4);
    column->addWidget(new design::CardHeader(QStringLiteral("Status"), std::nullopt, design::symbol("checkmark.shield"),
                                             nullptr, statusCard_));
    column->addSpacing(6);
    if (!state_->statusLoaded()) {
        for (int i = 0; i < 4; ++i)
            column->addWidget(placeholderRow({{8, 8}, {110, 11}, {std::nullopt, 11}}, 30, statusCard_));
        // The closing stretch keeps the rows together at the top when the grid makes the card
        // taller than they need.
        column->addStretch(1);
        return;
    }
    const TimePoint now = parts_.now();
    auto open = parts_.open;
    // The helper captures by reference and is used only within this call. The click handler it
    // connects lives as long as the button, so that one copies open and screen.
    auto screenButton = [&](const QString& title, Screen screen, std::optional<QString> help) {
        auto* button = outlineButton(title, statusCard_);
        if (help) button->setToolTip(design::plainToolTip(*help));
        connect(button, &QPushButton::clicked, this, [open, screen] { open(screen); });
        return button;
    };

    const LineContent verification = verificationLine(state_->lastVerification(), now, state_->lastVaultCheck());
    column->addWidget(new StatusLine(
        verification.tone, QStringLiteral("Last verification"), qs(verification.text),
        screenButton(QStringLiteral("Vault"), Screen::vault, QStringLiteral("Check your vault for damage")),
        statusCard_));
    // The way to Devices is offered only while no backup is known; with one, the line has no
    // trailing control.
    const LineContent backup = backupLine(state_->lastBackup(), now);
    column->addWidget(new StatusLine(
        backup.tone, QStringLiteral("iPhone backup"), qs(backup.text),
        state_->lastBackup() ? nullptr : screenButton(QStringLiteral("Devices"), Screen::devices, std::nullopt),
        statusCard_));
    const auto vault = vaultPath();
    const LineContent vaultText = vaultLine(vault, state_->vaultExists(), state_->vaultVolume(vault));
    QWidget* chooseVault = nullptr;
    // The button follows the tone that vaultLine() returns, so changing which cases warn there
    // also changes when Settings is offered here.
    if (vaultText.tone == design::OrvelTone::warn) {
        // Straight to the tab that holds the vault folder.
        auto* button = outlineButton(QStringLiteral("Settings"), statusCard_);
        connect(button, &QPushButton::clicked, this, [openSettings = parts_.openSettings] {
            if (openSettings) openSettings(SettingsTab::vault);
        });
        chooseVault = button;
    }
    column->addWidget(
        new StatusLine(vaultText.tone, QStringLiteral("Vault"), qs(vaultText.text), chooseVault, statusCard_));
    // A missing reading is treated like having no backup folder, a case in which the button below
    // isn't offered.
    const FullDiskState fullDisk = state_->fullDisk().value_or(FullDiskState::noBackupFolder);
    const LineContent access = fullDiskLine(fullDisk);
    QWidget* showFolder = nullptr;
    // The emptiness test is needed for front() below.
    if (fullDisk == FullDiskState::denied && !state_->deniedFolders().empty()) {
        auto* button = outlineButton(QStringLiteral("Show in Folder"), statusCard_);
        button->setToolTip(design::plainToolTip(qs(onboarding::FullDiskAccessHelper::steps)));
        auto openUrl = parts_.openUrl;
        // Opens the folder that contains the first denied one, so the denied folder appears as an
        // entry in it: for /a/b/c this is /a/b.
        const std::string folder = platform::parentPath(state_->deniedFolders().front());
        connect(button, &QPushButton::clicked, this, [openUrl, folder] {
            if (openUrl) openUrl(platform::fileURL(folder));
        });
        showFolder = button;
    }
    column->addWidget(
        new StatusLine(access.tone, QStringLiteral("Folder access"), qs(access.text), showFolder, statusCard_));
    column->addStretch(1);
}

// Shows one of three states below the header: placeholders before the first reading, a hint with a
// way to Review when the journal is empty, or one line per record.
void OverviewPage::rebuildRecent() {
    auto* column = recentCard_->contentLayout();
    clear(column);
    column->setSpacing(4);
    QWidget* showAll = nullptr;
    // The list is empty until it has been loaded, so this button appears neither beside the
    // placeholders nor beside the hint.
    if (!state_->recent().empty()) {
        auto* button = outlineButton(QStringLiteral("Show all"), recentCard_);
        button->setObjectName(QStringLiteral("showAll"));
        button->setToolTip(design::plainToolTip(QStringLiteral("Open Activity")));
        auto open = parts_.open;
        connect(button, &QPushButton::clicked, this, [open] { open(Screen::activity); });
        showAll = button;
    }
    column->addWidget(new design::CardHeader(QStringLiteral("Recent activity"), std::nullopt,
                                             design::symbol("clock.arrow.circlepath"), showAll, recentCard_));
    column->addSpacing(6);
    if (!state_->recentLoaded()) {
        for (int i = 0; i < 3; ++i)
            column->addWidget(placeholderRow({{26, 26}, {120, 11}, {std::nullopt, 11}, {60, 11}}, 34, recentCard_));
        return;
    }
    if (state_->recent().empty()) {
        auto* row = new QWidget(recentCard_);
        row->setObjectName(QStringLiteral("recentEmpty"));
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        auto* text = new design::TextLabel(
            QStringLiteral("Nothing has been copied or cleaned yet. Copies, backups and cleanups show up here."),
            design::OrvelFont::ui(12.5), ColorRole::textMuted, row);
        text->setWordWrap(true);
        layout->addWidget(text, 1);
        layout->addSpacing(8);
        auto* review = outlineButton(QStringLiteral("Review inboxes"), row);
        auto open = parts_.open;
        connect(review, &QPushButton::clicked, this, [open] { open(Screen::review); });
        layout->addWidget(review);
        column->addWidget(row);
        return;
    }
    // A single time is used for all lines, so their ages are measured from the same moment.
    const TimePoint now = parts_.now();
    for (const auto& record : state_->recent()) column->addWidget(new ActivityLine(record, now, recentCard_));
}

// Hands over three facts: a vault is chosen, a review report exists, a backup is known. An empty
// vault path counts as none.
void OverviewPage::updateOnboarding() {
    const auto vault = vaultPath();
    onboarding_->setFacts(vault && !vault->empty(), parts_.review && parts_.review->report().has_value(),
                          state_->lastBackup().has_value());
}

// Looks at direct children only. They come in the order they were created, which is the order of
// the lines in the card.
std::vector<StatusLine*> OverviewPage::statusLines() const {
    const auto found = statusCard_->findChildren<StatusLine*>(Qt::FindDirectChildrenOnly);
    return {found.begin(), found.end()};
}

QWidget* OverviewPage::recentCard() const {
    return recentCard_;
}

void OverviewPage::layoutGrid() {
    // Before the first layout the grid may have no width yet, so the page's own width stands in.
    const int width = grid_->width() > 0 ? grid_->width() : this->width();
    const int columns = columnsFor(width);
    // This runs on every resize and layout request, and adding widgets to the grid causes further
    // layout requests. Leaving when the count is unchanged ends that circle.
    if (columns == columns_) return;
    columns_ = columns;
    // The layout gives up its items; the cells themselves stay.
    while (QLayoutItem* item = gridLayout_->takeAt(0)) delete item;
    if (columns == 4) {
        for (int i = 0; i < 4; ++i) gridLayout_->addWidget(tiles_[i], 0, i);
        gridLayout_->addWidget(trendCard_, 1, 0, 1, 2);
        gridLayout_->addWidget(statusCard_, 1, 2, 1, 2);
        gridLayout_->addWidget(recentCard_, 2, 0, 1, 4);
    } else {
        // Fills two rows of two: tile 2 goes to row 1, column 0, and tile 3 to row 1, column 1.
        // The cards then start at row 2, each across both columns.
        for (int i = 0; i < 4; ++i) gridLayout_->addWidget(tiles_[i], i / 2, i % 2);
        gridLayout_->addWidget(trendCard_, 2, 0, 1, 2);
        gridLayout_->addWidget(statusCard_, 3, 0, 1, 2);
        gridLayout_->addWidget(recentCard_, 4, 0, 1, 2);
    }
    // All four columns are set each time. Going from four to two, columns 2 and 3 would otherwise
    // keep their stretch and hold width with nothing in them.
    for (int c = 0; c < 4; ++c) gridLayout_->setColumnStretch(c, c < columns ? 1 : 0);
}

bool OverviewPage::event(QEvent* event) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) layoutGrid();
    if (event->type() == design::paletteEnvironmentEvent()) {
        // Bars and the options icon hold colours of the palette they were made in;
        // remade once the theme change has reached every widget.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The text of the tiles hasn't changed, so updateTiles() would skip them; emptying
                // the slots makes it build them anew in the new colours.
                for (auto& shown : shown_) shown.reset();
                updateTiles();
                onboarding_->redraw();
            },
            Qt::QueuedConnection);
    }
    return QWidget::event(event);
}

} // namespace orvel::app::overview

namespace orvel::app {

// Parts keeps plain pointers to the context's services, so these must outlive the page. The
// onboarding store, access helper, home folder and clock are left unset here and take their
// defaults.
QWidget* makeOverviewPage(AppContext& context, QWidget* parent) {
    overview::OverviewPage::Parts parts;
    parts.review = &context.review();
    parts.reclaim = &context.reclaimScheduler();
    parts.sources = overview::Sources::live(context.activityStore());
    parts.monitor = context.storageMonitor();
    Navigation* nav = &context.nav();
    parts.open = [nav](Screen screen) { nav->setScreen(screen); };
    parts.openSettings = [nav](SettingsTab tab) { nav->showSettings(tab); };
    Workspace* workspace = &context.workspace();
    parts.openUrl = [workspace](const std::string& url) { return workspace->open(QUrl(design::qs(url))); };
    return new overview::OverviewPage(std::move(parts), parent);
}

} // namespace orvel::app
