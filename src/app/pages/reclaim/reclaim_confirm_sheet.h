#pragma once
// The one sheet every clean-up passes through. Its content follows the page
// model's phase: the review of every path with the batch options, the running
// batch, each batch's result, the finished summary and the separate
// empty-the-Trash step. It decides nothing: it shows the model and calls it.
// It cannot be dismissed while a batch runs or the Trash is being emptied;
// Escape is each step's safe way out.
#include <QAbstractListModel>
#include <QDialog>
#include <QListView>
#include <QStyledItemDelegate>

#include "design/list_rows.h"
#include "reclaim/execution/reclaim_records.h"
#include "reclaim/scan/reclaim_candidate.h"

class QCheckBox;
class QVBoxLayout;

namespace orvel::design {
class BusyIndicator;
class OrvelButton;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class BatchOptions;
class BatchPreviewList;
class ReclaimModel;
class ReclaimSheetHeader;
class Workspace;

// A row of the review list: a candidate's title, or one of its plan's steps.
struct ReviewRow {
    bool isTitle = false;
    std::string candidateID;
    // A title row: the candidate and the bytes of its allowed steps.
    std::string title;
    reclaim::ReclaimRisk risk = reclaim::ReclaimRisk::safe;
    int64_t allowedBytes = 0;
    reclaim::PlanStep step; // a step row

    std::pair<bool, std::string> key() const { return {isTitle, isTitle ? candidateID : step.id()}; }
    bool operator==(const ReviewRow&) const = default;
};

// The plan's steps grouped under the candidates under review, as rows. A new
// plan changes only the rows it touches, so the list keeps its scroll
// position and selection while the options around it change.
class ReviewListModel : public design::ListRows<ReviewRow> {
    Q_OBJECT
public:
    using ListRows::ListRows;
    void setPlan(const std::vector<reclaim::ReclaimCandidate>& candidates,
                 const std::optional<reclaim::ReclaimPlan>& plan);
    const ReviewRow& row(int index) const { return rows()[static_cast<size_t>(index)]; }

    QVariant data(const QModelIndex& index, int role) const override;

    // The tag of a step row: text and symbol name.
    static std::pair<QString, const char*> tagFor(const reclaim::PlanStep& step);
};

class ReviewList : public QListView {
    Q_OBJECT
public:
    ReviewList(Workspace& workspace, QWidget* parent = nullptr);
    ReviewListModel* rows() const { return model_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ReviewListModel* model_;
    int laidOutWidth_ = -1;
};

class ReclaimConfirmSheet : public QDialog {
    Q_OBJECT
public:
    ReclaimConfirmSheet(ReclaimModel& model, Workspace& workspace, QWidget* parent = nullptr);

    // The body of the phase shown now.
    QWidget* body() const { return body_; }
    // Review parts, when the review shows.
    design::OrvelButton* cancelButton() const { return cancel_; }
    design::OrvelButton* goToTrashButton() const { return goToTrash_; }
    design::OrvelButton* startButton() const { return start_; }
    QCheckBox* readBox() const { return read_; }
    QCheckBox* permanentBox() const { return permanent_; }
    ReviewList* reviewList() const { return review_; }
    BatchPreviewList* preview() const { return preview_; }
    BatchOptions* options() const { return options_; }

    // Every visible button of the current body, by text, with whether it is enabled.
    std::vector<std::pair<QString, bool>> buttons() const;
    QStringList texts() const;

protected:
    // Escape and Cancel: each step's safe way out; nothing while work runs.
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    enum class Body { none, review, running, result, finished, trash };
    static Body bodyFor(int phase);
    void showPhase();
    QWidget* buildReview();
    QWidget* buildRunning();
    void refreshReview();
    void refreshRunning();

    ReclaimModel& model_;
    Workspace& workspace_;
    QVBoxLayout* frame_;
    Body shown_ = Body::none;
    QWidget* body_ = nullptr;
    // Review.
    ReclaimSheetHeader* header_ = nullptr;
    ReviewList* review_ = nullptr;
    design::BusyIndicator* reviewBusy_ = nullptr;
    BatchOptions* options_ = nullptr;
    QWidget* refused_ = nullptr;
    design::TextLabel* refusedText_ = nullptr;
    design::TextLabel* total_ = nullptr;
    design::TextLabel* count_ = nullptr;
    BatchPreviewList* preview_ = nullptr;
    design::TextLabel* trashNotice_ = nullptr;
    QCheckBox* read_ = nullptr;
    QCheckBox* permanent_ = nullptr;
    design::OrvelButton* cancel_ = nullptr;
    design::OrvelButton* goToTrash_ = nullptr;
    design::OrvelButton* start_ = nullptr;
    // Running.
    design::TextLabel* runTitle_ = nullptr;
    std::vector<design::TextLabel*> runLines_;
};

} // namespace orvel::app
