/*
 * Builds the card that controls indexing and keeps its widgets in step with FacesModel. Control
 * goes round in one direction: a click or slider move calls the model, the model signals a change,
 * and the matching sync method reads the model afresh and updates the widgets. The card stores no
 * folder, progress or thresholds of its own, just whether the thresholds panel is open. The
 * constructor creates the widgets first, connects the model's signals next and runs the sync
 * methods last, because they use the widgets without null checks.
 */
#include "app/pages/faces/index_card.h"

#include <algorithm>

#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QSlider>
#include <QSpinBox>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/faces/faces_model.h"
#include "design/divider.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/symbol_view.h"
#include "design/symbols.h"
#include "design/text_label.h"

namespace orvel::app::faces {

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;
namespace engine = orvel::faces;

namespace {

// QSlider and QProgressBar hold whole numbers, so fractions are scaled to 0..1000 for both of
// them.
constexpr int kSteps = 1000;

// Ties a slider to one double in the thresholds record. The member pointer lets a single loop
// build, read and write the different fields.
struct SliderSpec {
    const char* label;
    double engine::FaceThresholds::*field;
    double low;
    double high;
    int decimals;
};

// The position in this table is also the index into sliders_ and values_ and the argument of
// slider() and sliderValue(). Reordering changes what those accessors return, and a fifth entry
// needs larger arrays in the header and new bounds in both loops.
const SliderSpec kSliders[4] = {
    {"Strong suggestion at or above", &engine::FaceThresholds::high, 0.5, 0.99, 2},
    {"Review suggestion at or above", &engine::FaceThresholds::medium, 0.3, 0.95, 2},
    {"Minimum detection confidence", &engine::FaceThresholds::minDetectionScore, 0.1, 0.95, 2},
    {"Minimum face size (px)", &engine::FaceThresholds::minFacePx, 16, 200, 0},
};

int stepFor(const SliderSpec& spec, double value) {
    const double at = (value - spec.low) / (spec.high - spec.low) * kSteps;
    return int(std::lround(std::clamp(at, 0.0, double(kSteps))));
}

// The inverse of stepFor(), exact only to one step: 510 on the 0.5 to 0.99 slider gives 0.7499,
// not 0.75. On the face size slider a step is 0.184 px, so the result is usually not a whole
// number.
double valueFor(const SliderSpec& spec, int step) {
    return spec.low + (spec.high - spec.low) * step / kSteps;
}

} // namespace

// A total of zero or less gives 0, which avoids dividing by zero before a run has counted its
// files. A processed count above the total is held at 1.
double IndexCard::fraction(int64_t processed, int64_t total) {
    if (total <= 0) return 0;
    return std::min(1.0, double(processed) / double(total));
}

IndexCard::IndexCard(FacesModel& model, QWidget* parent) : Card(parent), model_(model) {
    setObjectName(QStringLiteral("indexCard"));
    auto* stack = contentLayout();
    stack->setSpacing(10);

    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    auto* icon = new design::SymbolView(design::symbol("folder"), 15, ColorRole::textMuted, this);
    icon->setAccessibleName(QString());
    row->addWidget(icon);
    folder_ = new design::TextLabel(QString(), ui(13), ColorRole::text2, this);
    folder_->setObjectName(QStringLiteral("folder"));
    folder_->setMaxLines(1);
    folder_->setElideMode(Qt::ElideMiddle);
    // The ignored width hint stops a long path from widening the card; the label takes the space
    // the buttons leave and elides the middle, so both ends of the path stay readable.
    folder_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(folder_, 1);
    choose_ = new design::OrvelButton(QStringLiteral("Choose folder\u2026"), design::OrvelButton::Style::outline, this);
    connect(choose_, &QPushButton::clicked, &model_, &FacesModel::chooseFolder);
    row->addWidget(choose_);
    // Cancel and "Index faces" sit side by side in the layout, but syncControls() shows just one
    // of them at a time.
    cancel_ = new design::OrvelButton(QStringLiteral("Cancel"), design::OrvelButton::Style::outline, this);
    connect(cancel_, &QPushButton::clicked, &model_, &FacesModel::cancelIndexing);
    row->addWidget(cancel_);
    index_ = new design::OrvelButton(QStringLiteral("Index faces"), design::OrvelButton::Style::primary, this);
    connect(index_, &QPushButton::clicked, this, [this] { model_.startIndexing(false); });
    row->addWidget(index_);
    menu_ = new QMenu(this);
    reindex_ = menu_->addAction(QStringLiteral("Re-index everything in this folder"), this,
                                [this] { model_.startIndexing(true); });
    // Created without text because setThresholdsShown() words it for the current state.
    toggle_ = menu_->addAction(QString(), this, [this] { setThresholdsShown(!showSettings_); });
    options_ = new QToolButton(this);
    options_->setObjectName(QStringLiteral("moreOptions"));
    options_->setAutoRaise(true);
    options_->setPopupMode(QToolButton::InstantPopup);
    options_->setMenu(menu_);
    options_->setToolTip(QStringLiteral("More indexing options"));
    options_->setAccessibleName(QStringLiteral("More indexing options"));
    options_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    row->addWidget(options_);
    stack->addLayout(row);

    progressBlock_ = new QWidget(this);
    auto* progress = new QVBoxLayout(progressBlock_);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    bar_ = new QProgressBar(progressBlock_);
    bar_->setRange(0, kSteps);
    bar_->setTextVisible(false);
    bar_->setMaximumHeight(8);
    progress->addWidget(bar_);
    progressLine_ = new design::TextLabel(QString(), ui(12), ColorRole::textMuted, progressBlock_);
    progressLine_->setTabularDigits(true);
    progressLine_->setMaxLines(1);
    progress->addWidget(progressLine_);
    stack->addWidget(progressBlock_);

    auto* skip = new design::TextLabel(QStringLiteral("Skipped on purpose: hidden folders such as ~/.ssh, "
                                                      "~/.gnupg and ~/.local/share/keyrings, symlinks, private "
                                                      "vaults, package folders (apps, plug-ins, photo and "
                                                      "music libraries), key and password files, and your "
                                                      "protected folders."),
                                       ui(11.5), ColorRole::textMuted, this);
    skip->setWordWrap(true);
    stack->addWidget(skip);

    // Must come before the sync calls below: syncThresholds() uses the sliders and the spin box,
    // and setThresholdsShown() uses the panel.
    buildPanel();

    connect(&model_, &FacesModel::folderChanged, this, &IndexCard::syncFolder);
    // A new folder also affects the buttons, since indexing can't start without one.
    connect(&model_, &FacesModel::folderChanged, this, &IndexCard::syncControls);
    // The progress block depends on the indexing state as well as on the report, so both are
    // refreshed when a run starts or ends.
    connect(&model_, &FacesModel::indexingChanged, this, [this] {
        syncControls();
        syncProgress();
    });
    connect(&model_, &FacesModel::progressChanged, this, &IndexCard::syncProgress);
    connect(&model_, &FacesModel::thresholdsChanged, this, &IndexCard::syncThresholds);
    syncFolder();
    syncControls();
    syncProgress();
    syncThresholds();
    setThresholdsShown(false);
    paletteEnvironmentChanged();
}

// The icon is drawn in a fixed colour, so it has to be made again when the palette changes. The
// constructor calls this for the first icon.
void IndexCard::paletteEnvironmentChanged() {
    options_->setIcon(design::Symbols::icon(design::symbol("ellipsis"), role(ColorRole::text2), 16));
}

void IndexCard::buildPanel() {
    panel_ = new QWidget(this);
    panel_->setObjectName(QStringLiteral("thresholds"));
    auto* stack = new QVBoxLayout(panel_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    stack->addWidget(new design::Divider(panel_));
    stack->addWidget(new design::TextLabel(QStringLiteral("Thresholds (untuned)"), ui(13, QFont::DemiBold),
                                           ColorRole::text, panel_));
    for (int i = 0; i < 4; ++i) {
        const SliderSpec& spec = kSliders[i];
        auto* row = new QHBoxLayout;
        auto* label = new design::TextLabel(QString::fromUtf8(spec.label), ui(13), ColorRole::text2, panel_);
        // Each row has a layout of its own, so equal label widths are what line the sliders up.
        // The fixed width of the value does the same on the right and keeps a slider from resizing
        // when 99 becomes 100.
        label->setFixedWidth(240);
        row->addWidget(label);
        auto* slider = new QSlider(Qt::Horizontal, panel_);
        slider->setRange(0, kSteps);
        // Every move by the user writes the whole record; the model's own
        // updates set the slider with its signals blocked.
        connect(slider, &QSlider::valueChanged, this, [this, i](int step) {
            // Starts from the model's current record, so the other thresholds keep their values.
            // The number beside the slider isn't set here; it follows through syncThresholds().
            auto next = model_.thresholds();
            next.*(kSliders[i].field) = valueFor(kSliders[i], step);
            model_.setThresholds(next);
        });
        row->addWidget(slider, 1);
        auto* value = new design::TextLabel(QString(), ui(13), ColorRole::text, panel_);
        value->setFixedWidth(44);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        value->setTabularDigits(true);
        row->addWidget(value);
        sliders_[i] = slider;
        values_[i] = value;
        stack->addLayout(row);
    }
    auto* stepper = new QHBoxLayout;
    groupSizeLabel_ = new design::TextLabel(QString(), ui(13), ColorRole::text2, panel_);
    groupSizeLabel_->setTabularDigits(true);
    stepper->addWidget(groupSizeLabel_);
    groupSize_ = new QSpinBox(panel_);
    // The range is set before the signal is connected. A new spin box holds 0, so this call raises
    // it to 2, and with the handler already attached that 2 would be written to the model as if
    // the user had chosen it.
    groupSize_->setRange(2, 10);
    groupSize_->setSingleStep(1);
    groupSize_->setAccessibleName(QStringLiteral("Minimum faces for a new group"));
    connect(groupSize_, &QSpinBox::valueChanged, this, [this](int size) {
        auto next = model_.thresholds();
        next.minGroupSize = size;
        model_.setThresholds(next);
    });
    stepper->addWidget(groupSize_);
    stepper->addStretch(1);
    stack->addLayout(stepper);
    auto* buttons = new QHBoxLayout;
    reset_ = new design::OrvelButton(QStringLiteral("Reset to defaults"), design::OrvelButton::Style::outline, panel_);
    // Writes to the model alone; the sliders and the stepper follow when it signals
    // thresholdsChanged.
    connect(reset_, &QPushButton::clicked, this, [this] { model_.setThresholds(engine::FaceThresholds::defaults); });
    buttons->addWidget(reset_);
    recompute_ =
        new design::OrvelButton(QStringLiteral("Recompute suggestions"), design::OrvelButton::Style::outline, panel_);
    connect(recompute_, &QPushButton::clicked, &model_, &FacesModel::recomputeSuggestions);
    buttons->addWidget(recompute_);
    buttons->addStretch(1);
    stack->addLayout(buttons);
    auto* foot = new design::TextLabel(
        QStringLiteral("Used the next time you index. Recompute re-checks unassigned faces only and never assigns "
                       "anyone. Detection and size limits apply to newly indexed faces."),
        ui(12), ColorRole::textMuted, panel_);
    foot->setWordWrap(true);
    stack->addWidget(foot);
    contentLayout()->addWidget(panel_);
}

// Keeps the flag, the panel and the menu text together, so the panel's visibility should be
// changed through here. The thresholds themselves are untouched.
void IndexCard::setThresholdsShown(bool shown) {
    showSettings_ = shown;
    panel_->setVisible(shown);
    toggle_->setText(shown ? QStringLiteral("Hide thresholds") : QStringLiteral("Show thresholds\u2026"));
}

void IndexCard::syncFolder() {
    if (const auto& folder = model_.folder()) {
        folder_->setText(design::oneLine(qs(*folder)));
        folder_->setRole(ColorRole::text2);
    } else {
        folder_->setText(QStringLiteral("Choose a folder of photos to look for faces."));
        folder_->setRole(ColorRole::textMuted);
    }
}

// Choosing a folder is blocked during a run, while the index button and the options menu are
// hidden altogether. Their enabled state is still kept up to date, so it is right when they
// reappear.
void IndexCard::syncControls() {
    const bool indexing = model_.indexing();
    const bool chosen = model_.folder().has_value();
    choose_->setEnabled(!indexing);
    cancel_->setVisible(indexing);
    index_->setVisible(!indexing);
    options_->setVisible(!indexing);
    index_->setEnabled(chosen);
    reindex_->setEnabled(chosen);
}

void IndexCard::syncProgress() {
    const auto& progress = model_.progress();
    const bool shown = model_.indexing() && progress.has_value();
    progressBlock_->setVisible(shown);
    // Without a report the old bar value and text stay in place, unseen because the block was just
    // hidden.
    if (!progress) return;
    // Scaling to the fixed range keeps large 64-bit counts out of the bar's int: 30 of 120 gives
    // 0.25 and so 250.
    bar_->setValue(int(std::lround(fraction(progress->processed, progress->total) * kSteps)));
    progressLine_->setText(qs(progress->message) + QStringLiteral(" \u00B7 ") +
                           qs(design::OrvelText::count(progress->facesFound, "face")) + QStringLiteral(" so far"));
}

void IndexCard::syncThresholds() {
    const auto& thresholds = model_.thresholds();
    for (int i = 0; i < 4; ++i) {
        const double value = thresholds.*(kSliders[i].field);
        // Without the blocker, showing a value would change it: 0.75 sits at step 510, and the
        // slider's handler would write 0.7499 back to the model. The text below comes from the
        // model's value, not from the slider position.
        const QSignalBlocker quiet(sliders_[i]);
        sliders_[i]->setValue(stepFor(kSliders[i], value));
        values_[i]->setText(QString::number(value, 'f', kSliders[i].decimals));
    }
    const QSignalBlocker quiet(groupSize_);
    // The box can show 2 to 10 only, while the label prints the stored number. A stored 12 puts 10
    // in the box and 12 in the label, and the blocker keeps that 10 from replacing the 12.
    groupSize_->setValue(int(std::clamp<int64_t>(thresholds.minGroupSize, 2, 10)));
    groupSizeLabel_->setText(QStringLiteral("Minimum faces for a new group: ") +
                             QString::number(thresholds.minGroupSize));
}

} // namespace orvel::app::faces
