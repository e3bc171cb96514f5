#pragma once
// The page switch: the one place pages are built. A page not built yet shows
// its screen's title and subtitle.
#include <QWidget>

#include "app/shell/screen.h"

namespace orvel::app {

class AppContext;

// A new page for the screen; the caller owns it and drops it on the next switch.
QWidget* makePage(AppContext& context, Screen screen, QWidget* parent);

// The page of a screen whose page does not exist yet.
class PlaceholderPage : public QWidget {
    Q_OBJECT
public:
    PlaceholderPage(AppContext& context, Screen screen, QWidget* parent = nullptr);
};

} // namespace orvel::app
