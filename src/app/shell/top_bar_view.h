/*
 * Declares the top bar and its segments, which switch together between icon with title and icon
 * alone. The view picks the mode after each resize, and a segment turns it into a fixed width.
 */
#pragma once
// The bar across the top of the top-bar layout: wordmark, one segment per screen,
// settings button and theme menu.
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "app/shell/nav_widgets.h"
#include "app/shell/screen.h"

namespace orvel::app {

class AppContext;

class TopBarSegment : public ScreenButton {
    Q_OBJECT
public:
    TopBarSegment(AppContext& context, Screen screen, QWidget* parent = nullptr);
    bool showLabel() const { return showLabel_; }
    void setShowLabel(bool show);
    // Answers for either mode without changing the segment, so the view can measure titles that
    // are hidden.
    int widthFor(bool showLabel) const;
    QSize sizeHint() const override { return {widthFor(showLabel_), 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool showLabel_ = true;
};

class TopBarView : public QWidget {
    Q_OBJECT
public:
    explicit TopBarView(AppContext& context, QWidget* parent = nullptr);
    bool showsLabels() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void chooseStrip();

    AppContext& context_;
    QWidget* stripArea_ = nullptr;
    // Owned by stripArea_ as their Qt parent; kept in the order of navigableScreens.
    std::vector<TopBarSegment*> segments_;
};

} // namespace orvel::app
