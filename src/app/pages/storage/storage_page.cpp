/*
 * Builds the Storage screen from one StorageReading at a time. refresh() runs the reader in the
 * background, and apply() stores the result, rebuilds the cards, tells the disk map which volume
 * holds the vault and emits refreshed(). A change in the review store takes a shorter path: it
 * refills the room card from the stored reading, without reading the volumes again. rebuildCards()
 * drops the old cells and makes new ones, and layoutGrid() places them, then places them again
 * when the number of columns changes. Colours and the room card's wording come from free functions
 * that depend on their arguments alone.
 */
#include "app/pages/storage/storage_page.h"

#include <QContextMenuEvent>
#include <QGridLayout>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "app/pages/page_body.h"
#include "app/services/background.h"
#include "app/services/file_panels.h"
#include "app/services/review_store.h"
#include "app/shell/app_context.h"
#include "app/shell/workspace.h"
#include "design/badge.h"
#include "design/divider.h"
#include "design/empty_state.h"
#include "design/key_value_row.h"
#include "design/lazy_column.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/stat_tile.h"
#include "design/text_label.h"
#include "design/usage_bar.h"
#include "platform/fs_ops.h"

namespace orvel::app {

using design::bytesText;

using design::ColorRole;
using design::OrvelTone;
namespace StorageMath = storage::StorageMath;
using storage::VolumeInfo;

namespace {

// An empty path in the settings counts as no vault, so callers test the optional and need not
// check for an empty string themselves.
std::optional<std::string> vaultOf(const core::OrganizerSettings& settings) {
    if (settings.vaultPath && !settings.vaultPath->empty()) return settings.vaultPath;
    return std::nullopt;
}

class VolumeCard : public design::Card {
public:
    VolumeCard(const VolumeInfo& volume, bool isVault, const std::optional<std::string>& vaultPath, bool vaultOnline,
               Workspace& workspace, QWidget* parent)
        : Card(parent), path_(volume.path), workspace_(workspace) {
        auto* column = contentLayout();
        column->setSpacing(12);
        auto* badges = new QWidget(this);
        auto* badgeRow = new QHBoxLayout(badges);
        badgeRow->setContentsMargins(0, 0, 0, 0);
        badgeRow->setSpacing(6);
        if (isVault)
            badgeRow->addWidget(
                new design::Badge(QStringLiteral("Vault"), OrvelTone::accent, design::symbol("archivebox"), badges));
        if (volume.isReadOnly)
            badgeRow->addWidget(new design::Badge(QStringLiteral("Read-only"), OrvelTone::warn, std::nullopt, badges));
        if (volume.isEjectable)
            badgeRow->addWidget(
                new design::Badge(QStringLiteral("Removable"), OrvelTone::neutral, std::nullopt, badges));
        column->addWidget(new design::CardHeader(plainName(volume.name), plainName(volume.path),
                                                 design::symbol(volume.isInternal ? "internaldrive" : "externaldrive"),
                                                 badges, this));
        // Used space is derived, not read: a volume of 500 GB with 125 GB free shows 375 GB used
        // and a bar filled to 75 percent.
        const int64_t used = volume.totalBytes - volume.freeBytes;
        const int percent = StorageMath::percent(used, volume.totalBytes);
        auto* bar = new design::UsageBar(StorageMath::fraction(used, volume.totalBytes),
                                         design::toQColor(paletteOf(this).color(usageBarRole(volume))), 10, this);
        bar->setObjectName(QStringLiteral("usage"));
        bar->setAccessibleName(QString::number(percent) + QStringLiteral(" percent used"));
        column->addWidget(bar);
        auto* tiles = new QHBoxLayout;
        tiles->setSpacing(14);
        tiles->addWidget(new design::StatTile(QStringLiteral("Used"), bytesText(used), QString::number(percent) + "%",
                                              usedTileTone(volume), this));
        tiles->addWidget(
            new design::StatTile(QStringLiteral("Free"), bytesText(volume.freeBytes),
                                 QString::number(StorageMath::percent(volume.freeBytes, volume.totalBytes)) + "%",
                                 OrvelTone::neutral, this));
        tiles->addWidget(new design::StatTile(QStringLiteral("Total"), bytesText(volume.totalBytes), std::nullopt,
                                              OrvelTone::neutral, this));
        column->addLayout(tiles);
        // The vault line needs both the mark and a path. rebuildCards() passes a path for the
        // vault's own volume and nullopt for the others.
        if (isVault && vaultPath) {
            column->addWidget(new design::Divider(this));
            auto* row = new QHBoxLayout;
            row->setSpacing(8);
            row->addWidget(new design::StatusDot(vaultOnline ? OrvelTone::ok : OrvelTone::warn, this));
            row->addWidget(new design::TextLabel(vaultOnline ? QStringLiteral("Vault folder found")
                                                             : QStringLiteral("Vault folder not found"),
                                                 design::OrvelFont::ui(12.5, QFont::DemiBold), ColorRole::text, this));
            auto* path =
                new design::TextLabel(plainName(*vaultPath), design::OrvelFont::ui(12), ColorRole::textMuted, this);
            path->setElideMode(Qt::ElideMiddle);
            // With an Ignored width the path adds nothing to the card's size hint. layoutGrid()
            // takes its minimum column width from those hints, so a long path would otherwise
            // widen every column. The text is elided in the middle instead, which keeps the start
            // and the last folder readable.
            path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            row->addWidget(path, 1);
            column->addLayout(row);
        }
        setObjectName(QStringLiteral("volume"));
    }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu menu(this);
        const QString path = design::qs(path_);
        Workspace* workspace = &workspace_;
        menu.addAction(QStringLiteral("Show in Folder"), [workspace, path] { workspace->revealInFileManager(path); });
        menu.addAction(QStringLiteral("Open"), [workspace, path] { workspace->open(QUrl::fromLocalFile(path)); });
        menu.addAction(QStringLiteral("Copy Path"), [workspace, path] { workspace->copyToClipboard(path); });
        menu.exec(event->globalPos());
    }

private:
    // A copy of its own, because apply() replaces the reading that holds the VolumeInfo before the
    // old cards are removed.
    std::string path_;
    // Kept by reference, so the workspace has to outlive the card.
    Workspace& workspace_;
};

// Fills a grid cell until the first reading arrives. The constructor puts two in cells_, and
// rebuildCards() drops them there like any other cell.
design::Card* placeholderCard(QWidget* parent) {
    auto* card = new design::Card(parent);
    card->contentLayout()->setSpacing(12);
    card->contentLayout()->addWidget(new design::Skeleton(160, 16, card));
    card->contentLayout()->addWidget(new design::Skeleton(std::nullopt, 8, card));
    card->contentLayout()->addWidget(new design::Skeleton(220, 12, card));
    return card;
}

} // namespace

// Runs in the background when called through refresh(), so it must not touch widgets or the page.
// It returns everything by value.
StorageReading readStorage() {
    StorageReading reading;
    reading.settings = core::OrganizerSettings::load(core::OrganizerSettings::defaultFileURL());
    reading.volumes = storage::VolumeLister::mounted();
    // Without a vault the two vault fields keep their defaults, false and none. With one they are
    // asked separately, so a folder that is found can still lack a free space figure;
    // roomContent() words the two cases differently.
    if (auto vault = vaultOf(reading.settings)) {
        reading.vaultOnline = platform::lexists(*vault);
        reading.vaultFree = storage::FreeSpace::available(*vault);
    }
    return reading;
}

// Picks the bar's colour from the percentage used: below 85 the plain chart colour, from 85 to 94
// a warning, from 95 danger. With 1000 bytes in total and 100 free, 90 percent is used and the bar
// warns. A read-only volume keeps the plain colour even when full, since nothing can be copied to
// it anyway.
ColorRole usageBarRole(const VolumeInfo& volume) {
    const int p = StorageMath::percent(volume.totalBytes - volume.freeBytes, volume.totalBytes);
    if (volume.isReadOnly || p < 85) return ColorRole::chart1;
    return p >= 95 ? ColorRole::danger : ColorRole::warn;
}

// Uses the same limits as usageBarRole(): on whole percentages, above 94 is the same as 95 or
// more. Change both together, or the bar and the tile of one card will disagree.
OrvelTone usedTileTone(const VolumeInfo& volume) {
    const int p = StorageMath::percent(volume.totalBytes - volume.freeBytes, volume.totalBytes);
    if (volume.isReadOnly || p < 85) return OrvelTone::neutral;
    return p > 94 ? OrvelTone::danger : OrvelTone::warn;
}

// Works through the cases in order: no vault, no free space figure, then the comparison.
// vaultOnline matters in the second case alone; once a free figure exists, the result no longer
// depends on it.
RoomContent roomContent(const core::OrganizerSettings& settings, bool vaultOnline, std::optional<int64_t> vaultFree,
                        int64_t selectionBytes, int selectionCount) {
    RoomContent room;
    if (!vaultOf(settings)) {
        room.kind = RoomContent::Kind::noVault;
        room.tone = OrvelTone::info;
        room.title = "No vault is set";
        room.message = "Choose one in Settings to see free space for a transfer.";
        return room;
    }
    if (!vaultFree) {
        room.kind = RoomContent::Kind::unreadable;
        room.tone = OrvelTone::warn;
        room.title = "Free space at the vault could not be read";
        // When the folder was found but its free space was not read, message stays empty and the
        // notice shows the title alone.
        if (!vaultOnline) room.message = "The vault folder is not reachable. Connect its drive, then refresh.";
        return room;
    }
    const storage::SpaceCheck check(*vaultFree, selectionBytes, settings.minFreeBytes);
    room.kind = RoomContent::Kind::known;
    // The item count decides here, not the bytes, so a selection made up of empty files is still
    // listed as a selection.
    room.selected = selectionCount != 0 ? design::OrvelText::bytes(check.selectionBytes) + " · " +
                                              design::OrvelText::count(selectionCount, "item")
                                        : "Nothing selected";
    // Both figures are taken from the check itself, so the card shows the numbers the verdict was
    // based on.
    room.keepFree = design::OrvelText::bytes(check.cushionBytes);
    room.freeAtVault = design::OrvelText::bytes(check.freeBytes);
    if (!check.enough()) {
        room.tone = OrvelTone::danger;
        room.title = "Short by " + design::OrvelText::bytes(check.shortfallBytes());
        room.message = "Free space at the vault or pick fewer items.";
    } else {
        room.tone = OrvelTone::ok;
        room.title = "Enough space for this transfer";
    }
    return room;
}

// review may be null; the page then skips the connection and shows the room card with default
// stats. The workspace is kept by reference and must outlive the page.
StoragePage::StoragePage(ReviewStore* review, Workspace& workspace, Sources sources, QWidget* parent)
    : QWidget(parent), review_(review), workspace_(workspace), sources_(std::move(sources)) {
    setObjectName(QStringLiteral("storage"));
    QVBoxLayout* column = scrollingColumn(this);
    // The layout's parent is the widget that holds the column, and the page's parts are created as
    // its children.
    QWidget* body = column->parentWidget();

    auto* header = new design::PageHeader(QStringLiteral("Storage"),
                                          QStringLiteral("Disks, free space and what is waiting."), body);
    addRefreshAction(header, this, QStringLiteral("Read volumes again (Ctrl+R)"), [this] { refresh(); });
    column->addWidget(header);

    grid_ = new QWidget(body);
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setSpacing(14);
    column->addWidget(grid_);
    empty_ = new design::EmptyState(
        design::symbol("internaldrive"), QStringLiteral("No volumes found"),
        QStringLiteral("The system did not report any readable volumes. Connect a drive, then refresh."), body);
    empty_->hide();
    column->addWidget(empty_);
    // The chooser is taken from sources_, because the sources parameter has already been moved
    // from in the initializer list.
    diskMap_ = new DiskMapCard(std::nullopt, workspace_, sources_.chooseFolder, nullptr, body);
    column->addWidget(diskMap_);
    column->addStretch(1);

    cells_ = {placeholderCard(grid_), placeholderCard(grid_)};
    layoutGrid();
    // Selection changes refill the room card alone. Before the first reading there is no such
    // card, and rebuildRoom() returns at once.
    if (review_) connect(review_, &ReviewStore::changed, this, [this] { rebuildRoom(); });
    // Comes last, when the grid, the empty state and the disk map that apply() works on all exist.
    refresh();
}

// Answers from the last reading, not from the settings file, so a vault changed in Settings
// appears here after the next refresh.
std::optional<std::string> StoragePage::vaultPath() const {
    return vaultOf(reading_.settings);
}

std::optional<VolumeInfo> StoragePage::vaultVolume() const {
    auto vault = vaultPath();
    if (!vault) return std::nullopt;
    return storage::VolumeLister::volumeContaining(*vault, reading_.volumes);
}

void StoragePage::refresh() {
    // Numbers each request so that late results can be told apart. If refresh 1 finishes after
    // refresh 2 has started, it carries 1 while generation_ is 2, and its reading is dropped.
    const int generation = ++generation_;
    // The work gets its own copy of the reader and does not reach into the page. The reader must
    // not be empty, since calling an empty std::function throws.
    runInBackground(
        this, [read = sources_.read] { return read(); },
        [this, generation](StorageReading reading) {
            if (generation != generation_) return; // a newer refresh is on its way
            apply(std::move(reading));
        });
}

void StoragePage::apply(StorageReading reading) {
    // Has to come first: rebuildCards() and vaultVolume() both work from reading_.
    reading_ = std::move(reading);
    loaded_ = true;
    rebuildCards();
    auto volume = vaultVolume();
    diskMap_->setVaultVolumePath(volume ? std::optional<std::string>(volume->path) : std::nullopt);
    // Sent last, so a listener finds the cards and the disk map already up to date.
    emit refreshed();
}

void StoragePage::rebuildCards() {
    for (QWidget* cell : cells_) {
        // deleteLater() frees the cell once control is back in the event loop. Hiding it now keeps
        // the old card from showing among the new ones until then.
        cell->hide();
        cell->deleteLater();
    }
    cells_.clear();
    // The QPointer clears itself only when the card is really destroyed, which is still to come.
    // Without this line rebuildRoom() could fill a card that is about to go.
    room_ = nullptr;
    const bool none = reading_.volumes.empty();
    empty_->setVisible(none);
    grid_->setVisible(!none);
    if (!none) {
        const auto vaultVol = vaultVolume();
        for (const auto& volume : reading_.volumes) {
            // Volumes are matched by path, because vaultVolume() returns a copy and not an element
            // of the list.
            const bool isVault = vaultVol && vaultVol->path == volume.path;
            cells_.push_back(new VolumeCard(volume, isVault, isVault ? vaultPath() : std::nullopt, reading_.vaultOnline,
                                            workspace_, grid_));
        }
        room_ = new design::Card(grid_);
        // The room card is a cell like the others and always the last one, so the next rebuild
        // removes it along with them.
        cells_.push_back(room_);
        rebuildRoom();
    }
    // Forces a new layout. The grid layout can still hold the old cells' items, and with an equal
    // number of cells and columns layoutGrid() would return early and leave the new cards
    // unplaced.
    columns_ = 0;
    layoutGrid();
}

void StoragePage::rebuildRoom() {
    if (!room_) return;
    auto* column = room_->contentLayout();
    // takeAt() hands over the layout item but not its widget, so each is disposed of separately.
    // The stretch at the end has no widget, hence the test.
    while (auto* item = column->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    column->setSpacing(10);
    column->addWidget(new design::CardHeader(QStringLiteral("Before you copy"),
                                             QStringLiteral("Room at the vault for the current selection."),
                                             design::symbol("arrow.down.doc"), nullptr, room_));
    core::ReviewSelection::Stats stats;
    if (review_) stats = review_->selection().stats(review_->items());
    // A negative byte total is raised to 0 before the space check.
    const RoomContent room = roomContent(reading_.settings, reading_.vaultOnline, reading_.vaultFree,
                                         std::max<int64_t>(stats.bytes, 0), stats.count);
    if (room.kind == RoomContent::Kind::known) {
        column->addWidget(new design::KeyValueRow(QStringLiteral("Selected"), design::qs(room.selected), room_));
        column->addWidget(new design::KeyValueRow(QStringLiteral("Keep free"), design::qs(room.keepFree), room_));
        column->addWidget(
            new design::KeyValueRow(QStringLiteral("Free at vault"), design::qs(room.freeAtVault), room_));
    }
    column->addWidget(
        new design::Notice(room.tone, design::qs(room.title),
                           room.message ? std::optional<QString>(design::qs(*room.message)) : std::nullopt, room_));
    column->addStretch(1);
}

void StoragePage::layoutGrid() {
    // Adaptive columns at least 340 wide, 14 apart, and never narrower than a
    // card's own figures: a disk's used, free and total must not be cut off.
    const int width = grid_->width() > 0 ? grid_->width() : this->width();
    int minimum = 340;
    // One wide card raises the minimum for all columns. At 340, three columns with two gaps of 14
    // need 1048 pixels; if one card asks for 400, they need 1228.
    for (QWidget* cell : cells_) minimum = std::max(minimum, cell->sizeHint().width());
    const int columns = design::adaptiveColumns(width, minimum, 14);
    // Placing cells can itself cause a LayoutRequest, which event() answers by calling this method
    // again. Returning when nothing has changed ends that circle.
    if (columns == columns_ && gridLayout_->count() == static_cast<int>(cells_.size())) return;
    columns_ = columns;
    // The layout gives up its items; the cells themselves stay.
    while (QLayoutItem* item = gridLayout_->takeAt(0)) delete item;
    // Fills row by row: with two columns, the fifth cell (index 4) goes to row 2, column 0.
    for (size_t i = 0; i < cells_.size(); ++i)
        gridLayout_->addWidget(cells_[i], static_cast<int>(i) / columns, static_cast<int>(i) % columns, Qt::AlignTop);
    // QGridLayout remembers a column's stretch after its cells are gone. Going from three columns
    // to two, the third would keep taking a share of the width unless it is set back to 0.
    for (int c = 0; c < 8; ++c) gridLayout_->setColumnStretch(c, c < columns ? 1 : 0);
}

bool StoragePage::event(QEvent* event) {
    // A LayoutRequest matters as well as a resize, since a changed size hint can alter the minimum
    // column width while the page keeps its size.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) layoutGrid();
    return QWidget::event(event);
}

QWidget* makeStoragePage(AppContext& context, QWidget* parent) {
    StoragePage::Sources sources;
    // The chooser keeps this pointer for as long as the page uses it, so the panels must outlive
    // the page. The reader is left at its default, readStorage.
    FilePanels* panels = &context.panels();
    sources.chooseFolder = [panels]() -> std::optional<QString> {
        // Checked at each call, so a panel function set after the page was made is still used.
        // Without one the answer is the same as no folder chosen.
        if (!panels->chooseFolder) return std::nullopt;
        return panels->chooseFolder(QStringLiteral("Choose"), QString());
    };
    return new StoragePage(&context.review(), context.workspace(), std::move(sources), parent);
}

} // namespace orvel::app
