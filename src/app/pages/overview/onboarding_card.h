#pragma once
// The "Get set up" card: how many of the five getting-started steps are done,
// the next one with its action, the others with theirs, and a menu to list
// the done steps or hide the checklist for good. Progress lives in the
// onboarding file; the Full Disk Access probe runs on a worker.
#include <functional>
#include <optional>

#include <QWidget>

#include "app/shell/screen.h"
#include "onboarding/full_disk_access_helper.h"
#include "onboarding/onboarding_checklist.h"
#include "onboarding/onboarding_store.h"

class QVBoxLayout;
class QToolButton;

namespace orvel::design {
class Card;
}

namespace orvel::app::overview {

class OnboardingCard : public QWidget {
    Q_OBJECT
public:
    OnboardingCard(onboarding::OnboardingStore store, onboarding::FullDiskAccessHelper helper,
                   std::function<void(Screen)> open, std::function<void(SettingsTab)> openSettings,
                   QWidget* parent = nullptr);

    // The facts the page observes; the card redraws when they change.
    void setFacts(bool vaultChosen, bool firstScanDone, bool iPhoneConnected);

    // Loads the progress, then probes Full Disk Access; shown once both are known.
    void load();

    onboarding::OnboardingChecklist checklist() const;
    bool loaded() const { return loaded_; }
    bool showsCard() const;
    bool showWhy() const { return showWhy_; }
    const onboarding::OnboardingProgress& progress() const { return progress_; }
    QToolButton* optionsButton() const { return options_; }

    // Step actions, as the buttons run them.
    void perform(onboarding::OnboardingStep step);
    void skip(onboarding::OnboardingStep step);
    void hideChecklist();
    void setShowDone(bool shown);
    // Draws the card again, for a new palette.
    void redraw() { rebuild(); }

signals:
    void changed();

private:
    void rebuild();
    void save(onboarding::OnboardingProgress progress);
    QWidget* nextRow(onboarding::OnboardingStep step, QWidget* parent);
    QWidget* row(onboarding::OnboardingStep step, onboarding::OnboardingState state, QWidget* parent);
    QWidget* whyText(QWidget* parent);

    onboarding::OnboardingStore store_;
    onboarding::FullDiskAccessHelper helper_;
    std::function<void(Screen)> open_;
    std::function<void(SettingsTab)> openSettings_;
    bool vaultChosen_ = false;
    bool firstScanDone_ = false;
    bool iPhoneConnected_ = false;
    onboarding::OnboardingProgress progress_;
    onboarding::FullDiskAccessHelper::Access access_ = onboarding::FullDiskAccessHelper::Access::notNeeded;
    bool showWhy_ = false;
    bool showDone_ = false;
    bool loaded_ = false;
    QVBoxLayout* outer_;
    design::Card* card_ = nullptr;
    QToolButton* options_ = nullptr;
};

} // namespace orvel::app::overview
