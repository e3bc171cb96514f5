#pragma once
// The Storage screen: one card per mounted volume with the one holding the
// vault marked, the room at the vault for the items included for copying,
// and the disk map. Volumes and the vault are read on a worker.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/pages/storage/disk_map_card.h"
#include "core/organizer_settings.h"
#include "design/card.h"
#include "design/orvel_tone.h"
#include "storage/volumes.h"

class QGridLayout;

namespace orvel::app {

class AppContext;
class ReviewStore;
class Workspace;

// What one refresh reads.
struct StorageReading {
    core::OrganizerSettings settings;
    std::vector<storage::VolumeInfo> volumes;
    bool vaultOnline = false;
    std::optional<int64_t> vaultFree; // free bytes at the vault, none when unreadable or no vault
};

// The system's reading: the settings file, the mounted volumes, the vault folder.
StorageReading readStorage();

// The colour role and tone a volume's usage shows in.
design::ColorRole usageBarRole(const storage::VolumeInfo& volume);
design::OrvelTone usedTileTone(const storage::VolumeInfo& volume);

// The room card's content, worked out from its inputs.
struct RoomContent {
    enum class Kind { noVault, unreadable, known };
    Kind kind = Kind::noVault;
    design::OrvelTone tone = design::OrvelTone::info;
    std::string title;
    std::optional<std::string> message;
    std::string selected, keepFree, freeAtVault; // with kind known
};
RoomContent roomContent(const core::OrganizerSettings& settings, bool vaultOnline, std::optional<int64_t> vaultFree,
                        int64_t selectionBytes, int selectionCount);

class StoragePage : public QWidget {
    Q_OBJECT
public:
    struct Sources {
        std::function<StorageReading()> read = readStorage;
        DiskMapCard::FolderChooser chooseFolder;
    };

    StoragePage(ReviewStore* review, Workspace& workspace, Sources sources, QWidget* parent = nullptr);

    // Reads settings, volumes and the vault again; a newer refresh supersedes an older one.
    void refresh();

    bool loaded() const { return loaded_; }
    const std::vector<storage::VolumeInfo>& volumes() const { return reading_.volumes; }
    std::optional<std::string> vaultPath() const;
    std::optional<storage::VolumeInfo> vaultVolume() const;
    DiskMapCard* diskMap() const { return diskMap_; }
    QWidget* volumeArea() const { return grid_; }
    // Emitted after a refresh's result has been shown.
    Q_SIGNAL void refreshed();

private:
    void apply(StorageReading reading);
    void rebuildCards();
    void rebuildRoom();
    void layoutGrid();
    bool event(QEvent* event) override;

    ReviewStore* review_;
    Workspace& workspace_;
    Sources sources_;
    StorageReading reading_;
    bool loaded_ = false;
    int generation_ = 0;
    QWidget* grid_;
    QGridLayout* gridLayout_;
    std::vector<QWidget*> cells_;
    QPointer<design::Card> room_;
    design::Card* empty_;
    DiskMapCard* diskMap_;
    int columns_ = 0;
};

// The page for the storage screen.
QWidget* makeStoragePage(AppContext& context, QWidget* parent);

} // namespace orvel::app
