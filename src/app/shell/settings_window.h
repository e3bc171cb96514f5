/*
 * Declares the Settings window and the per-tab lookups for name, label, symbol and height that it
 * draws on. setTab changes the chosen tab and keeps the title, size and tab bar in step.
 */
#pragma once
// The Settings window: five tabs over one Settings model, 620 wide, as high as
// the chosen tab needs.
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <QString>
#include <QWidget>

#include "app/shell/screen.h"
#include "design/symbols.h"
#include "platform/enum_text.h"

class QTabWidget;

namespace orvel::app {

class AppContext;
class SettingsModel;

std::span<const platform::EnumName<SettingsTab>> enumNames(SettingsTab);
QString label(SettingsTab tab);
design::Symbol symbol(SettingsTab tab);
int windowHeight(SettingsTab tab);

class SettingsWindowView : public QWidget {
    Q_OBJECT
public:
    SettingsWindowView(AppContext& context, SettingsModel& model, QWidget* parent = nullptr);

    SettingsTab tab() const { return tab_; }
    void setTab(SettingsTab tab);
    QTabWidget* tabs() const { return tabs_; }
    SettingsModel& model() const { return model_; }

protected:
    bool event(QEvent* event) override;

private:
    QWidget* content(SettingsTab tab);
    void applyTint();
    // Reads tab_, so the new tab has to be stored before this is called.
    void fitScreen();

    AppContext& context_;
    // Not owned: the same model is handed to the pages that edit it and must outlive them.
    SettingsModel& model_;
    SettingsTab tab_ = SettingsTab::general;
    QTabWidget* tabs_ = nullptr;
};

} // namespace orvel::app
