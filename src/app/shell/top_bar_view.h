#pragma once
// The bar across the top of the top-bar layout: wordmark, one segment per screen,
// settings button and theme menu.
#include <vector>

#include <QAbstractButton>
#include <QWidget>

#include "app/shell/screen.h"

namespace orvel::app {

class AppContext;

class TopBarSegment : public QAbstractButton {
    Q_OBJECT
public:
    TopBarSegment(AppContext& context, Screen screen, QWidget* parent = nullptr);
    Screen screen() const { return screen_; }
    bool showLabel() const { return showLabel_; }
    void setShowLabel(bool show);
    int widthFor(bool showLabel) const;
    QSize sizeHint() const override { return {widthFor(showLabel_), 34}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    AppContext& context_;
    Screen screen_;
    bool showLabel_ = true;
    bool hover_ = false;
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
    std::vector<TopBarSegment*> segments_;
};

} // namespace orvel::app
