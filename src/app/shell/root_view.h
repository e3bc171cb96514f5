#pragma once
// The main window's content: sidebar, rail or top bar around the content panel;
// restores and stores the last screen and opens Settings on request.
#include <functional>
#include <optional>

#include <QScrollArea>
#include <QWidget>

#include "app/shell/orvel_layout.h"
#include "app/shell/screen.h"

class QBoxLayout;

namespace orvel::app {

class AppContext;
class KeptModels;

class ContentPanel : public QWidget {
    Q_OBJECT
public:
    enum class Corners { leading, top };
    ContentPanel(AppContext& context, KeptModels& kept, int maxContentWidth, Corners corners,
                 QWidget* parent = nullptr);
    QWidget* page() const { return page_; }
    QScrollArea* scrollArea() const { return scroll_; }
    Corners corners() const { return corners_; }
    int maxContentWidth() const { return maxContentWidth_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void showScreen(Screen screen);

    AppContext& context_;
    KeptModels& kept_;
    int maxContentWidth_;
    Corners corners_;
    QScrollArea* scroll_ = nullptr;
    QWidget* page_ = nullptr;
};

class RootView : public QWidget {
    Q_OBJECT
public:
    // openSettings opens the Settings window or brings it to the front, on a tab when one is given.
    using OpenSettings = std::function<void(std::optional<SettingsTab>)>;
    RootView(AppContext& context, OpenSettings openSettings, QWidget* parent = nullptr);
    ~RootView() override;

    OrvelLayout layout() const { return layout_; }
    ContentPanel* contentPanel() const { return panel_; }
    QWidget* navigationView() const { return navigation_; }

    // Restores the last screen without a history entry; run when the view is shown.
    void restoreLastScreen();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void build();

    AppContext& context_;
    // The window's page models, kept across page switches and layout changes.
    KeptModels* kept_;
    OpenSettings openSettings_;
    OrvelLayout layout_ = OrvelLayout::sidebar;
    QBoxLayout* box_ = nullptr;
    QWidget* navigation_ = nullptr;
    ContentPanel* panel_ = nullptr;
};

} // namespace orvel::app
