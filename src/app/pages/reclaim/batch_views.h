#pragma once
// The views the confirmation sheet shows around the batches of a clean-up:
// the batch options and preview before it starts, the result of each batch,
// the summary once the user stops, and the separate empty-the-Trash step.
// They keep no state: each shows the page model and calls its operations.
#include <QListView>
#include <QWidget>

#include <functional>

#include "design/painted_list_access.h"
#include "reclaim/execution/reclaim_records.h"

class QCheckBox;
class QHBoxLayout;
class QVBoxLayout;
class QStringListModel;

namespace orvel::design {
class BusyIndicator;
class OrvelButton;
class OrvelSegmented;
class RoleLabel;
class TextLabel;
} // namespace orvel::design

namespace orvel::app {

class ReclaimModel;
class ReclaimReceiptSteps;
class ReclaimSheetHeader;
class Workspace;

// Batch size and mode, with what the mode means and how full the Trash is.
class BatchOptions : public QWidget {
    Q_OBJECT
public:
    explicit BatchOptions(ReclaimModel& model, QWidget* parent = nullptr);
    design::OrvelSegmented* sizeControl() const { return size_; }
    design::OrvelSegmented* modeControl() const { return mode_; }
    QWidget* modeRow() const { return modeRow_; }
    design::TextLabel* modeNote() const { return note_; }
    design::TextLabel* trashLine() const { return trash_; }

private:
    void refresh();
    ReclaimModel& model_;
    design::OrvelSegmented* size_;
    design::OrvelSegmented* mode_;
    QWidget* modeRow_;
    design::TextLabel* note_;
    design::TextLabel* trash_;
};

// One line per planned batch, or the warning that nothing can be moved.
class BatchPreviewList : public QWidget {
    Q_OBJECT
public:
    explicit BatchPreviewList(QWidget* parent = nullptr);
    void setBatches(const std::vector<reclaim::ReclaimBatch>& batches);
    QStringList lines() const;
    QListView* list() const { return list_; }
    design::TextLabel* emptyLine() const { return empty_; }

private:
    QListView* list_;
    QStringListModel* lines_;
    design::TextLabel* empty_;
};

class BatchResultView : public QWidget {
    Q_OBJECT
public:
    BatchResultView(ReclaimModel& model, Workspace& workspace, QWidget* parent = nullptr);
    ReclaimSheetHeader* header() const { return header_; }
    design::OrvelButton* undoButton() const { return undo_; }
    design::OrvelButton* stopButton() const { return stop_; }
    design::OrvelButton* continueButton() const { return continue_; }
    ReclaimReceiptSteps* steps() const { return steps_; }
    ReclaimReceiptSteps* undoSteps() const { return undoSteps_; }
    // The visible texts of the view, top to bottom (tests and screen readers).
    QStringList texts() const;

private:
    void refresh();
    ReclaimModel& model_;
    ReclaimSheetHeader* header_;
    design::TextLabel* free_;
    design::TextLabel* truth_;
    design::TextLabel* notes_;
    design::TextLabel* trash_;
    ReclaimReceiptSteps* steps_;
    QWidget* undoBlock_;
    design::TextLabel* undoNote_;
    ReclaimReceiptSteps* undoSteps_;
    design::TextLabel* next_;
    design::TextLabel* nextNote_;
    design::OrvelButton* undo_;
    design::OrvelButton* stop_;
    design::OrvelButton* continue_;
};

// The batches of a finished clean-up, one painted entry each with its own undo.
class BatchEntryList : public QListView, public design::PaintedListAccess {
    Q_OBJECT
public:
    BatchEntryList(ReclaimModel& model, QWidget* parent = nullptr);
    void refresh();
    // The undo button's place in an entry (for clicks and tests).
    QRect undoRect(int row) const;
    QSize sizeHint() const override;

    // Each entry an item named "Batch N" with its lines and its undo button.
    int accessibleRowCount() const override;
    QString accessibleRowName(int row) const override;
    QRect accessibleRowRect(int row) const override;
    std::vector<design::PaintedControl> accessibleControls(int row) const override;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ReclaimModel& model_;
};

class BatchFinishedView : public QWidget {
    Q_OBJECT
public:
    BatchFinishedView(ReclaimModel& model, Workspace& workspace, QWidget* parent = nullptr);
    design::OrvelButton* emptyTrashButton() const { return empty_; }
    design::OrvelButton* closeButton() const { return close_; }
    BatchEntryList* entries() const { return entries_; }
    QStringList texts() const;

private:
    void refresh();
    ReclaimModel& model_;
    design::TextLabel* title_;
    design::TextLabel* waiting_;
    design::TextLabel* trash_;
    BatchEntryList* entries_;
    design::TextLabel* undoNote_;
    ReclaimReceiptSteps* undoSteps_;
    design::OrvelButton* empty_;
    design::OrvelButton* close_;
};

// Review, emptying and done of the empty-the-Trash step, by the model's phase.
class EmptyTrashView : public QWidget {
    Q_OBJECT
public:
    EmptyTrashView(ReclaimModel& model, Workspace& workspace, QWidget* parent = nullptr);
    design::OrvelButton* backButton() const { return back_; }
    design::OrvelButton* emptyButton() const { return empty_; }
    design::OrvelButton* closeButton() const { return close_; }
    QCheckBox* acknowledgement() const { return confirm_; }
    ReclaimSheetHeader* header() const { return header_; }
    QStringList texts() const;

private:
    void refresh();
    ReclaimModel& model_;
    QWidget* review_;
    QWidget* running_;
    QWidget* done_;
    ReclaimSheetHeader* header_;
    design::RoleLabel* path_;
    design::TextLabel* refusal_;
    design::BusyIndicator* planning_;
    QCheckBox* confirm_;
    design::OrvelButton* back_;
    design::OrvelButton* empty_;
    design::TextLabel* doneTitle_;
    design::TextLabel* doneFree_;
    design::TextLabel* doneSentence_;
    design::TextLabel* doneTrash_;
    ReclaimReceiptSteps* doneSteps_;
    design::TextLabel* doneNote_;
    design::OrvelButton* close_;
};

// Visible TextLabel/QLabel texts below a widget, in layout order.
QStringList visibleTexts(const QWidget* root);

} // namespace orvel::app
