#pragma once
// The card that backs up the connected iPhone: the device and its state, where
// the backup goes, why it cannot start, a running backup's progress and the
// last failure. A view over DeviceBackupModel, which it refreshes while shown.
#include <optional>
#include <string>

#include <QTimer>

#include "app/services/file_panels.h"
#include "design/card.h"

namespace orvel::app {

class DeviceBackupModel;

// "Device Backups" in the vault folder from the organizer settings, read
// afresh on each call; none without a vault.
std::optional<std::string> deviceBackupDefaultRoot();

class DeviceBackupCard : public design::Card {
    Q_OBJECT
public:
    static constexpr int pairedPollMs = 8000;
    static constexpr int unpairedPollMs = 3000;

    DeviceBackupCard(DeviceBackupModel& model, FilePanels panels, QWidget* parent = nullptr);
    bool fullBackup() const { return fullBackup_; }
    const QTimer& pollTimer() const { return poll_; }
    void chooseFolder();

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void rebuild();
    QWidget* header(QWidget* parent);
    QWidget* middle(QWidget* parent);
    QWidget* destinationBlock(QWidget* parent);
    QWidget* progressBlock(QWidget* parent);
    QWidget* footnote(QWidget* parent);

    DeviceBackupModel& model_;
    FilePanels panels_;
    bool fullBackup_ = false;
    QTimer poll_;
    QWidget* content_ = nullptr;
};

} // namespace orvel::app
