#pragma once
// The faces page's index card: the folder to look through, indexing started,
// repeated or stopped, the progress of a run, the note on what is skipped, and
// the thresholds panel (four sliders, the group-size stepper, reset and
// recompute). It only calls the page model.
#include <QPointer>

#include "design/card.h"
#include "faces/face_math.h"

class QAction;
class QMenu;
class QProgressBar;
class QPushButton;
class QSlider;
class QSpinBox;
class QToolButton;

namespace orvel::design {
class TextLabel;
}

namespace orvel::app::faces {

class FacesModel;

class IndexCard : public design::Card {
    Q_OBJECT
public:
    IndexCard(FacesModel& model, QWidget* parent = nullptr);

    // The bar's value, 0 to 1, for a report's counts.
    static double fraction(int64_t processed, int64_t total);

    bool thresholdsShown() const { return showSettings_; }
    void setThresholdsShown(bool shown);

    design::TextLabel* folderText() const { return folder_; }
    QPushButton* chooseButton() const { return choose_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* indexButton() const { return index_; }
    QToolButton* optionsButton() const { return options_; }
    QAction* reindexAction() const { return reindex_; }
    QAction* thresholdsAction() const { return toggle_; }
    QWidget* progressBlock() const { return progressBlock_; }
    QProgressBar* progressBar() const { return bar_; }
    design::TextLabel* progressLine() const { return progressLine_; }
    QWidget* thresholdsPanel() const { return panel_; }
    // The four sliders: strong, review, detection confidence, face size.
    QSlider* slider(int index) const { return sliders_[index]; }
    design::TextLabel* sliderValue(int index) const { return values_[index]; }
    QSpinBox* groupSize() const { return groupSize_; }
    design::TextLabel* groupSizeLabel() const { return groupSizeLabel_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* recomputeButton() const { return recompute_; }

protected:
    void paletteEnvironmentChanged() override;

private:
    void buildPanel();
    void syncFolder();
    void syncControls();
    void syncProgress();
    void syncThresholds();

    FacesModel& model_;
    bool showSettings_ = false;
    design::TextLabel* folder_;
    QPushButton* choose_;
    QPushButton* cancel_;
    QPushButton* index_;
    QToolButton* options_;
    QMenu* menu_;
    QAction* reindex_;
    QAction* toggle_;
    QWidget* progressBlock_;
    QProgressBar* bar_;
    design::TextLabel* progressLine_;
    QWidget* panel_;
    QSlider* sliders_[4] = {};
    design::TextLabel* values_[4] = {};
    QSpinBox* groupSize_ = nullptr;
    design::TextLabel* groupSizeLabel_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* recompute_ = nullptr;
};

} // namespace orvel::app::faces
