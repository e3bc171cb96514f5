#pragma once
// The sheet "Export from this backup": tick the kinds, pick their formats and
// a folder, export, follow and stop the run, then read what was written. A
// view over one BackupExportModel; the backup browser opens it with a new
// model each time (openBackupExportSheet).
#include <functional>
#include <map>
#include <memory>

#include "app/pages/devices/backup_export_model.h"
#include "design/sheet.h"

class QCheckBox;
class QGraphicsOpacityEffect;
class QLabel;
class QProgressBar;
class QWidget;

namespace orvel::design {
class Card;
class Notice;
class OrvelButton;
class OrvelSegmented;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class BackupExportSheet : public design::Sheet {
    Q_OBJECT
public:
    // Without onClose the sheet closes itself.
    BackupExportSheet(std::shared_ptr<BackupExportModel> model, std::function<void()> onClose,
                      QWidget* parent = nullptr);
    // Closing ends the counting; a running export goes on in its model.
    ~BackupExportSheet() override;
    // Cancel and Done: onClose, else the dialog ends.
    void closeSheet();

    BackupExportModel& model() const { return *model_; }

    // Texts the sheet shows, for its tests; no counts while the kind's count is still coming.
    static QString countText(iosbackup::ExportKind kind, const std::optional<iosbackup::ExportCounts>& counts);
    static QString itemLine(const iosbackup::ExportItemResult& item);

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    struct Row {
        QCheckBox* tick = nullptr;
        design::TextLabel* name = nullptr;
        design::TextLabel* count = nullptr;
        QWidget* format = nullptr;
        QGraphicsOpacityEffect* dim = nullptr;
    };
    QWidget* buildChooser();
    QWidget* formatPicker(iosbackup::ExportKind kind);
    void buildResult();
    void refresh();

    std::shared_ptr<BackupExportModel> model_;
    std::function<void()> onClose_;
    bool loadAsked_ = false;

    QWidget* chooser_ = nullptr;
    QWidget* readingRow_ = nullptr;
    std::map<iosbackup::ExportKind, Row> rows_;
    design::TextLabel* path_ = nullptr;
    design::OrvelButton* choose_ = nullptr;
    QWidget* progressPart_ = nullptr;
    QProgressBar* bar_ = nullptr;
    design::TextLabel* progressMessage_ = nullptr;
    design::TextLabel* percent_ = nullptr;
    QWidget* result_ = nullptr;
    design::Notice* errorNotice_ = nullptr;
    design::TextLabel* hint_ = nullptr;
    design::OrvelButton* stop_ = nullptr;
    design::OrvelButton* cancel_ = nullptr;
    design::OrvelButton* export_ = nullptr;
    design::OrvelButton* reveal_ = nullptr;
    design::OrvelButton* done_ = nullptr;
};

// Opens the sheet window-modal over `parent` with a new model over `session`;
// the Devices page's backup browser calls this from its "Export…" action.
BackupExportSheet* openBackupExportSheet(std::shared_ptr<iosbackup::BackupSession> session, FilePanels panels,
                                         Workspace& workspace, QWidget* parent);

} // namespace orvel::app
