#pragma once
// The navigation column: full sidebar with titles, or the icon-only rail.
#include <QAbstractButton>
#include <QWidget>

class QScrollArea;

#include "app/shell/nav_widgets.h"
#include "app/shell/screen.h"

namespace orvel::app {

class AppContext;

class NavRow : public ScreenButton {
    Q_OBJECT
public:
    NavRow(AppContext& context, Screen screen, bool compact, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool compact_;
};

class SidebarView : public QWidget {
    Q_OBJECT
public:
    SidebarView(AppContext& context, bool compact, QWidget* parent = nullptr);
    bool compact() const { return compact_; }
    // The rows' scroll area: a window too short for every row scrolls them.
    QScrollArea* rowsArea() const { return rows_; }

private:
    AppContext& context_;
    bool compact_;
    QScrollArea* rows_ = nullptr;
};

} // namespace orvel::app
