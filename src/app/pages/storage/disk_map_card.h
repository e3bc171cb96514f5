#pragma once
// The disk map card of the Storage page: a starting point, Scan, progress,
// then the folder as a painted sunburst or treemap beside a legend of its
// children, with a breadcrumb to climb back up. Read-only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/pages/storage/disk_chart_geometry.h"
#include "app/pages/storage/disk_map_model.h"
#include "design/card.h"
#include "design/theme_environment.h"

class QHBoxLayout;
class QVBoxLayout;

namespace orvel::design {
struct SizeRow;
class SizeRowList;
class OrvelButton;
class OrvelSegmented;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class Workspace;

// Outside text (file and folder names, paths) on one line: invalid bytes
// become U+FFFD, line breaks a visible mark.
QString plainName(std::string_view text);

// The painted chart of one folder of the model's result.
class DiskChart : public design::ThemedWidget {
    Q_OBJECT
public:
    DiskChart(std::shared_ptr<DiskMapModel> model, QWidget* parent = nullptr);
    // The folder drawn (the last node of the model's chain) and the result it
    // belongs to, kept alive while drawn; null draws nothing.
    void setNode(std::shared_ptr<const storage::DiskScanResult> result, const storage::DiskNode* node);
    const storage::DiskNode* node() const { return node_; }

    // What a click at the point does, in this widget's coordinates.
    void clickAt(const QPointF& point);
    void hoverAt(const QPointF& point);
    // The centre label's lines (name, size, optional third line).
    QStringList centreLabel() const;
    // The treemap's badge text, empty when none shows.
    QString hoverBadge() const;

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void relayout();
    void paintSunburst(QPainter& painter);
    void paintTreemap(QPainter& painter);
    const storage::DiskNode* hovered() const;

    std::shared_ptr<DiskMapModel> model_;
    std::shared_ptr<const storage::DiskScanResult> result_;
    const storage::DiskNode* node_ = nullptr;
    std::vector<storage::SunburstArc> arcs_;
    std::vector<storage::TreemapTile> tiles_;
    DiskMapModel::Mode laidMode_ = DiskMapModel::Mode::sunburst;
};

// The children of the chart's folder, one painted row each, sharing hover
// and focus with the chart.
class DiskLegend : public design::ThemedWidget {
    Q_OBJECT
public:
    DiskLegend(std::shared_ptr<DiskMapModel> model, Workspace& workspace, QWidget* parent = nullptr);
    void setNode(std::shared_ptr<const storage::DiskScanResult> result, const storage::DiskNode* node);
    int rowCount() const;
    design::SizeRowList* list() const { return list_; }

private:
    design::SizeRow rowFor(const storage::DiskNode& child, int index) const;
    const storage::DiskNode* childAt(int row) const;
    const storage::DiskNode* child(const std::string& id) const;
    void openInMap(const std::string& id);
    void showMenu(int row, const QPoint& at);

    std::shared_ptr<DiskMapModel> model_;
    Workspace& workspace_;
    std::shared_ptr<const storage::DiskScanResult> result_;
    const storage::DiskNode* node_ = nullptr;
    design::TextLabel* title_;
    design::TextLabel* count_;
    design::SizeRowList* list_;
    std::optional<std::string> hoveredID_;
};

class DiskMapCard : public design::Card {
    Q_OBJECT
public:
    // The modal folder chooser; nothing when dismissed.
    using FolderChooser = std::function<std::optional<QString>()>;

    DiskMapCard(const std::optional<std::string>& vaultVolumePath, Workspace& workspace, FolderChooser chooser,
                std::shared_ptr<DiskMapModel> model = nullptr, QWidget* parent = nullptr);

    DiskMapModel& model() const { return *model_; }
    void setVaultVolumePath(const std::optional<std::string>& path);

    // For tests and screenshots: the parts by name.
    design::OrvelButton* homeButton() const { return home_; }
    design::OrvelButton* vaultButton() const { return vault_; }
    design::OrvelButton* chooseButton() const { return choose_; }
    design::OrvelButton* scanButton() const { return scan_; }
    design::OrvelButton* cancelButton() const { return cancel_; }
    design::OrvelSegmented* modePicker() const { return modePicker_; }
    DiskChart* chart() const { return chart_; }
    DiskLegend* legend() const { return legend_; }
    QStringList breadcrumb() const;
    QString guidance() const;
    QString notesText() const;
    QString statusText() const;
    QString targetText() const;
    bool showsEmptyMessage() const;
    bool showsScanningPlaceholder() const;

private:
    void sync();
    void syncProgress();
    void rebuildBreadcrumb();

    std::shared_ptr<DiskMapModel> model_;
    Workspace& workspace_;
    FolderChooser chooser_;
    std::optional<std::string> vaultVolumePath_;

    design::OrvelSegmented* modePicker_;
    design::OrvelButton* home_;
    design::OrvelButton* vault_;
    design::OrvelButton* choose_;
    design::OrvelButton* scan_;
    design::OrvelButton* cancel_;
    QWidget* targetRow_;
    design::TextLabel* targetPath_;
    QWidget* scanningRow_;
    design::TextLabel* status_;
    design::TextLabel* currentPath_;
    QWidget* scanningSkeleton_;
    QWidget* breadcrumbRow_;
    QHBoxLayout* breadcrumbLayout_;
    QStringList crumbs_;
    design::TextLabel* emptyMessage_;
    QWidget* chartRow_;
    DiskChart* chart_;
    DiskLegend* legend_;
    design::TextLabel* notes_;
    design::TextLabel* guidance_;
    bool rebuildQueued_ = false;
};

} // namespace orvel::app
