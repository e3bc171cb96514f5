#pragma once
// The navigation column: full sidebar with titles, or the icon-only rail.
#include <QAbstractButton>
#include <QWidget>

#include "app/shell/screen.h"

namespace orvel::app {

class AppContext;

class NavRow : public QAbstractButton {
    Q_OBJECT
public:
    NavRow(AppContext& context, Screen screen, bool compact, QWidget* parent = nullptr);
    Screen screen() const { return screen_; }
    bool hovered() const { return hover_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    AppContext& context_;
    Screen screen_;
    bool compact_;
    bool hover_ = false;
};

class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(AppContext& context, bool compact, QWidget* parent = nullptr);
    bool compact() const { return compact_; }

private:
    AppContext& context_;
    bool compact_;
};

} // namespace orvel::app
