#pragma once
// The "What can go" list: one view painting the section headers and the
// findings, so two thousand findings cost what the rows on screen cost. A
// finding's tick box, its open button and a command's "Copy command" are
// painted and hit-tested; only an open finding's explanation is a real
// widget, held in the row under it. The view is as tall as its rows and
// scrolls with the page.
#include <QStringList>

#include <string>
#include <vector>

#include "design/painted_list.h"
#include "reclaim/scan/reclaim_candidate.h"

namespace orvel::app {

class ReclaimModel;
class ReclaimResultsModel;
struct ReclaimResultRow;
class Workspace;

class ReclaimResultsList : public design::PaintedList {
    Q_OBJECT
public:
    // The parts of a row the pointer can act on.
    enum class Part { fold, select, check, open, copyCommand };

    ReclaimResultsList(ReclaimModel& model, Workspace& workspace, QWidget* parent = nullptr);

    ReclaimResultsModel& rows() const { return *rows_; }
    // The findings shown, in order, by candidate id.
    std::vector<std::string> shownFindings() const;
    // A finding's row, or -1 when it is not shown.
    int rowOf(const std::string& id) const;
    // Where a part of a row lies, in viewport coordinates (empty when the row has none).
    QRect partRect(int row, Part part) const;
    // The open explanation of a finding, or null.
    QWidget* detail(const std::string& id) const;
    // The command under a closed finding as shown (control characters visible); empty when none shows.
    QString shownCommand(int row) const;
    int rowHeight(int row) const;

    // The context menu of a finding's row, in order, and its actions.
    QStringList menuEntries(int row) const;
    void triggerMenuEntry(int row, const QString& entry);

    std::vector<design::PaintedControl> controls(int row) const override;
    QString accessibleRowName(int row) const override;
    QWidget* accessibleRowWidget(int row) const override;

protected:
    void rowMenuRequested(int row, const QPoint& at) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class ReclaimResultsDelegate;
    const ReclaimResultRow* row(int index) const;
    void toggleOpen(const std::string& id);
    void showDetails(const QModelIndex& parent, int first, int last);
    QRect commandBox(int row) const;
    int commandTextHeight(const QString& command, int width) const;

    ReclaimModel& model_;
    Workspace& workspace_;
    ReclaimResultsModel* rows_;
};

} // namespace orvel::app
