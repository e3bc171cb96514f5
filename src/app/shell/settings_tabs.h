/*
 * Declares the pages of the Settings window and the widgets they are built from. The pages derive
 * from a base that owns the form layout and turns a palette event into a call to themeChanged.
 * Pages that edit organiser settings also take a SettingsModel, while appearance and notifications
 * work from the AppContext alone. Both are held by reference and must outlive the widgets.
 */
#pragma once
// The five Settings tabs (one source file each) and their shared base.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <QAbstractButton>
#include <QLabel>
#include <QWidget>

#include "app/shell/orvel_layout.h"
#include "app/shell/settings_window.h"
#include "design/palette.h"

// Forward declarations suffice because the header uses these types only through pointers; a source
// file that creates or calls one includes its full header.
class QDoubleSpinBox;
class QLineEdit;
class QVBoxLayout;

namespace orvel::design {
class FormSection;
class Notice;
class OrvelSegmented;
class RoleLabel;
}

namespace orvel::app {

class AppContext;
class SettingsModel;

// The Vault tab's gigabyte unit (10^9 bytes, as every size is shown). Negative
// or not-a-number reads as 0; the nearest byte is kept; values past the 64-bit
// range clamp.
double gigabytesFromBytes(int64_t bytes);
// Halves round away from zero. With a unit of 10^9, 1.5 gives 1500000000 bytes and -5 gives 0.
int64_t bytesFromGigabytes(double gigabytes);

// The model's failure notice with "Dismiss"; hidden while there is no message.
class ModelMessage : public QWidget {
    Q_OBJECT
public:
    ModelMessage(AppContext& context, SettingsModel& model, QWidget* parent = nullptr);

private:
    // Shows or hides the notice to match the model's current message; run once at construction and
    // then on messageChanged.
    void refresh();
    SettingsModel& model_;
    design::Notice* notice_ = nullptr;
};

// Derived constructors fill the page through form(). The layout exists as soon as the base
// constructor has run, so it can be used from the first line of their bodies.
class SettingsTabBase : public QWidget {
    Q_OBJECT
public:
    explicit SettingsTabBase(AppContext& context, QWidget* parent = nullptr);

protected:
    QVBoxLayout* form() const { return form_; }
    // The palette in force changed.
    virtual void themeChanged() {}
    // Watches for the palette event and calls themeChanged; an override in a derived tab must call
    // this one or theme changes go unnoticed.
    bool event(QEvent* event) override;
    AppContext& context_;

private:
    // Belongs to the widget inside the scroll area, not to the tab itself, so rows added to it
    // scroll.
    QVBoxLayout* form_ = nullptr;
};

class SettingsGeneralTab : public SettingsTabBase {
    Q_OBJECT
public:
    SettingsGeneralTab(AppContext& context, SettingsModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    SettingsModel& model_;
    QLineEdit* profile_ = nullptr;
    QAbstractButton* launch_ = nullptr;
};

class SettingsInboxesTab : public SettingsTabBase {
    Q_OBJECT
public:
    SettingsInboxesTab(AppContext& context, SettingsModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    QWidget* sourceRow(const std::string& path, bool enabled);
    QWidget* protectedRow(const std::string& path);
    // Runs refresh again so that whatever it sets from the palette follows the new theme.
    void themeChanged() override { refresh(); }
    SettingsModel& model_;
    design::FormSection* sources_ = nullptr;
    design::FormSection* protected_ = nullptr;
};

// Keeps pointers to the controls that refresh reloads from the model. They are owned by their Qt
// parents, so the class has no destructor of its own.
class SettingsVaultTab : public SettingsTabBase {
    Q_OBJECT
public:
    SettingsVaultTab(AppContext& context, SettingsModel& model, QWidget* parent = nullptr);

private:
    void refresh();
    void themeChanged() override { refresh(); }
    SettingsModel& model_;
    design::RoleLabel* location_ = nullptr;
    QDoubleSpinBox* minFree_ = nullptr;
    QDoubleSpinBox* largeFile_ = nullptr;
    QAbstractButton* keepOriginals_ = nullptr;
    design::OrvelSegmented* transferMode_ = nullptr;
    design::FormSection* behaviour_ = nullptr;
};

// The miniature of a layout: 54 by 36.
class LayoutGlyph : public QWidget {
    Q_OBJECT
public:
    LayoutGlyph(AppContext& context, OrvelLayout layout, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {54, 36}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppContext& context_;
    OrvelLayout layout_;
};

// A theme tile: a miniature window in one palette (or the two system palettes).
class ThemeSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ThemeSwatch(AppContext& context, QString title, const design::Palette* palette, QWidget* parent = nullptr);
    void setSelected(bool selected);
    bool selected() const { return selected_; }
    // The height adds up to 96: 8 above and below, 58 and 16 for the two stacked parts, and 6
    // between them.
    QSize sizeHint() const override { return {138, 8 + 58 + 6 + 16 + 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppContext& context_;
    QString title_;
    const design::Palette* palette_;
    // Stored in the swatch and set from outside through setSelected, unlike LayoutTile, which
    // keeps no such flag.
    bool selected_ = false;
};

class LayoutTile : public QAbstractButton {
    Q_OBJECT
public:
    LayoutTile(AppContext& context, OrvelLayout layout, QWidget* parent = nullptr);
    OrvelLayout layout() const { return layout_; }
    // The tile has no field for this, so the answer is worked out when asked and there is nothing
    // to keep in step.
    bool selected() const;
    // The height adds up to 74; the 36 equals the height of a LayoutGlyph.
    QSize sizeHint() const override { return {104, 8 + 36 + 6 + 16 + 8}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppContext& context_;
    OrvelLayout layout_;
};

class SettingsAppearanceTab : public SettingsTabBase {
    Q_OBJECT
public:
    explicit SettingsAppearanceTab(AppContext& context, QWidget* parent = nullptr);
    const std::vector<ThemeSwatch*>& swatches() const { return swatches_; }
    const std::vector<LayoutTile*>& layoutTiles() const { return tiles_; }

private:
    void refresh();
    std::vector<ThemeSwatch*> swatches_;
    std::vector<std::optional<std::string>> swatchIds_;
    std::vector<LayoutTile*> tiles_;
};

class SettingsNotificationsTab : public SettingsTabBase {
    Q_OBJECT
public:
    explicit SettingsNotificationsTab(AppContext& context, QWidget* parent = nullptr);

private:
    // Kept so that the handler for a changed setting can reach the switch after construction.
    QAbstractButton* alerts_ = nullptr;
};

} // namespace orvel::app
