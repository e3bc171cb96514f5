#pragma once
// The Devices screen: the device backup card, the backups on this Mac (or the
// opened backup's browser in their place) and the backups Orvel made. The page
// owns its two models; both go with it.
#include <functional>
#include <memory>

#include <QPointer>
#include <QWidget>

#include "app/services/file_panels.h"

class QVBoxLayout;

namespace orvel::platform {
class UserDefaults;
}
namespace orvel::design {
class Card;
class Notice;
class OrvelButton;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class AppContext;
class BackupBrowser;
class BackupsTable;
class DeviceBackupCard;
class DeviceBackupModel;
class DeviceHistoryTable;
class DevicesStore;
class UnlockSheet;
class Workspace;

class DevicesPage : public QWidget {
    Q_OBJECT
public:
    // Makes the page's device model, parented to the page; tests hand their own.
    using MakeDeviceModel = std::function<DeviceBackupModel*(QObject* parent)>;
    // The real model, keeping its preferences in the defaults given.
    static MakeDeviceModel defaultDeviceModel(platform::UserDefaults& defaults);

    DevicesPage(Workspace& workspace, FilePanels panels, MakeDeviceModel makeDevice, QWidget* parent = nullptr);
    ~DevicesPage() override;

    DevicesStore& store() const { return *store_; }
    DeviceBackupModel& device() const { return *device_; }
    DeviceBackupCard* card() const { return card_; }
    BackupsTable* backupsTable() const { return table_; }
    DeviceHistoryTable* historyTable() const { return history_; }
    BackupBrowser* browser() const;
    UnlockSheet* unlockSheet() const;
    design::OrvelButton* rescanButton() const { return rescan_; }
    void rescan();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void refresh();
    void refreshHistory();
    void refreshSheet();

    Workspace& workspace_;
    FilePanels panels_;
    DeviceBackupModel* device_ = nullptr;
    DevicesStore* store_ = nullptr;
    DeviceBackupCard* card_ = nullptr;
    design::OrvelButton* rescan_ = nullptr;
    QWidget* section_ = nullptr;
    design::TextLabel* count_ = nullptr;
    design::Notice* openError_ = nullptr;
    design::Notice* fullDisk_ = nullptr;
    QWidget* loading_ = nullptr;
    QWidget* empty_ = nullptr;
    BackupsTable* table_ = nullptr;
    QWidget* historySection_ = nullptr;
    design::TextLabel* historyCount_ = nullptr;
    DeviceHistoryTable* history_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QPointer<BackupBrowser> browser_;
    QPointer<UnlockSheet> sheet_;
};

QWidget* makeDevicesPage(AppContext& context, QWidget* parent);

} // namespace orvel::app
