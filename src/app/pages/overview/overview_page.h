#pragma once
// The start screen: free space, inbox, last iPhone backup and what can be
// freed as tiles, the storage trend, a status card and the newest activity,
// with the "Get set up" card above. Four columns from 760 wide, else two.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QWidget>

#include "app/pages/overview/overview_state.h"
#include "app/pages/overview/overview_texts.h"
#include "app/shell/screen.h"
#include "onboarding/full_disk_access_helper.h"
#include "onboarding/onboarding_store.h"

class QGridLayout;
class QVBoxLayout;

namespace orvel::design {
class Card;
}

namespace orvel::app {

class AppContext;
class ReclaimScheduler;
class ReviewStore;
class StorageMonitorService;
class StorageTrendView;

namespace overview {

class OnboardingCard;
class OverviewTile;
class StatusLine;

class OverviewPage : public QWidget {
    Q_OBJECT
public:
    struct Parts {
        ReviewStore* review = nullptr;
        ReclaimScheduler* reclaim = nullptr;             // none: nothing scanned
        StorageMonitorService* monitor = nullptr;        // none: the trend stays loading
        std::function<void(Screen)> open;                // switches screens
        std::function<void(SettingsTab)> openSettings;   // the Settings window on a tab
        std::function<bool(const std::string&)> openUrl; // the System Settings pane
        Sources sources;
        std::optional<onboarding::OnboardingStore> onboardingStore;   // none: the default file
        std::optional<onboarding::FullDiskAccessHelper> accessHelper; // none: the default probe of `home`
        std::string home;
        std::function<TimePoint()> now = [] { return std::chrono::system_clock::now(); };
    };

    explicit OverviewPage(Parts parts, QWidget* parent = nullptr);

    void refresh();
    OverviewState& state() { return *state_; }
    OnboardingCard* onboardingCard() const { return onboarding_; }
    int columns() const { return columns_; }
    // In grid order: free space, inbox, last backup, can be freed.
    const std::vector<OverviewTile*>& tiles() const { return tiles_; }
    std::vector<StatusLine*> statusLines() const;
    QWidget* recentCard() const;

private:
    void updateTiles();
    void updateTrend();
    void rebuildStatus();
    void rebuildRecent();
    void updateOnboarding();
    void layoutGrid();
    bool event(QEvent* event) override;
    std::optional<std::string> vaultPath() const;
    std::optional<storage::VolumeInfo> startVolume() const;

    Parts parts_;
    OverviewState* state_;
    OnboardingCard* onboarding_;
    QWidget* grid_;
    QGridLayout* gridLayout_;
    std::vector<OverviewTile*> tiles_;
    std::vector<std::optional<TileContent>> shown_;
    design::Card* trendCard_;
    StorageTrendView* trend_;
    design::Card* statusCard_;
    design::Card* recentCard_;
    int columns_ = 0;
};

} // namespace overview

// The page for the overview screen.
QWidget* makeOverviewPage(AppContext& context, QWidget* parent);

} // namespace orvel::app
