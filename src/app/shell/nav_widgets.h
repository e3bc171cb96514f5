#pragma once
// Pieces shared by the sidebar and the top bar: the navigation pill, a symbol-only
// button and the theme menu.
#include <functional>

#include <QAbstractButton>
#include <QToolButton>

#include "app/shell/screen.h"
#include "design/palette.h"
#include "design/shape.h"
#include "design/symbols.h"

class QPainter;

namespace orvel::app {

class AppContext;

// The rounded background of a navigation row or segment, without its shadow.
void paintNavPill(QPainter& painter, const QRectF& rect, const design::Palette& p, bool active, bool hover,
                  qreal radius);
// The active pill's shadow, drawn behind the button.
design::ShadowSpec navPillShadow(const design::Palette& p);

// A button that stands for one screen: a click chooses it; it tracks hovering
// and repaints when the screen or the palette changes.
class ScreenButton : public QAbstractButton {
    Q_OBJECT
public:
    ScreenButton(AppContext& context, Screen screen, qreal pillRadius, QWidget* parent);
    Screen screen() const { return screen_; }
    bool hovered() const { return hover_; }
    bool active() const;

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintPill(QPainter& painter) const;

    AppContext& context_;
    Screen screen_;
    qreal pillRadius_;
    bool hover_ = false;
};

// A plain button that shows one symbol, clickable over its whole box.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(AppContext& context, design::Symbol symbol, double symbolSize, QSize box, QWidget* parent = nullptr);
    QSize sizeHint() const override { return box_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppContext& context_;
    design::Symbol symbol_;
    double symbolSize_;
    QSize box_;
};

// The gear button: asks the navigation for the settings screen.
SymbolButton* makeSettingsButton(AppContext& context, QWidget* parent);

// The theme menu in its icon-only form.
class ThemeMenu : public QToolButton {
    Q_OBJECT
public:
    explicit ThemeMenu(AppContext& context, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppContext& context_;
};

} // namespace orvel::app
