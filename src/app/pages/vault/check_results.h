#pragma once
// The check-results card: when the check ran, what was verified, one badge per
// kind of finding, then an all-clear notice or the table of findings with its
// accept, reveal and copy actions.
#include <QAbstractTableModel>
#include <QPointer>

#include <functional>
#include <set>
#include <vector>

#include "app/pages/devices/devices_tables.h"
#include "design/card.h"
#include "design/painted_list_access.h"
#include "vault/vault_checker.h"

class QHBoxLayout;
class QMenu;

namespace orvel::design {
class CardHeader;
class Notice;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class VaultModel;
class Workspace;

// The rows of the issue table, sorted by severity or by file.
class IssueTableModel : public SortedRowsModel<vault::VaultIssue> {
    Q_OBJECT
public:
    enum Column { status, file, what, actions, columnCount_ };
    IssueTableModel();
    void setIssues(const std::vector<vault::VaultIssue>& issues);
    QVariant data(const QModelIndex& index, int role) const override;
    static bool before(const vault::VaultIssue& a, const vault::VaultIssue& b, int column, Qt::SortOrder order);
    const vault::VaultIssue& issueAt(int row) const { return rows()[static_cast<size_t>(row)]; }
};

// Its action buttons are painted; each row describes them once for clicks,
// tooltips and assistive technology.
class IssueTable : public ShortTable, public design::PaintedListAccess {
    Q_OBJECT
public:
    static constexpr const char* acceptTip =
        "Record the file as it is now. Only Orvel's baseline changes, not your file.";

    IssueTable(VaultModel& model, Workspace& workspace, QWidget* parent = nullptr);
    IssueTableModel* issueModel() const { return model_; }
    void setIssues(const std::vector<vault::VaultIssue>& issues);
    // The menu over the chosen rows' ids (built, not shown), for tests too.
    QMenu* menuFor(const std::set<std::string>& ids);
    // The double-click: reveals what is not missing.
    void revealIds(const std::set<std::string>& ids);
    std::set<std::string> idsOf(const std::vector<int>& rows) const;
    // The row's buttons: "Accept" for an edited file, the reveal arrow for one that exists.
    std::vector<design::PaintedControl> rowControls(int row) const;

    int accessibleRowCount() const override;
    QString accessibleRowName(int row) const override;
    QRect accessibleRowRect(int row) const override;
    std::vector<design::PaintedControl> accessibleControls(int row) const override { return rowControls(row); }

protected:
    bool viewportEvent(QEvent* event) override;

private:
    void keepSelection();
    void restoreSelection();
    VaultModel& vault_;
    Workspace& workspace_;
    IssueTableModel* model_;
    // Kept by id across new reports, as the view's own state.
    std::set<std::string> selection_;
};

class CheckResultsCard : public design::Card {
    Q_OBJECT
public:
    CheckResultsCard(VaultModel& model, Workspace& workspace, QWidget* parent = nullptr);
    void setReport(const vault::VaultCheckReport& report);
    IssueTable* table() const { return table_; }
    QWidget* badges() const { return badges_; }
    design::Notice* allClear() const { return allClear_; }

private:
    VaultModel& model_;
    QWidget* header_ = nullptr;
    QWidget* badges_ = nullptr;
    QHBoxLayout* badgeRow_ = nullptr;
    design::TextLabel* subtitle_ = nullptr;
    design::Notice* allClear_;
    IssueTable* table_;
    design::TextLabel* footnote_;
};

} // namespace orvel::app
