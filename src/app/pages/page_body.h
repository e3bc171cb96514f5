#pragma once
// The scrolling column a page lays its header and cards in, and its Refresh.
#include <functional>

#include <QKeySequence>
#include <QVBoxLayout>
#include <QWidget>

class QShortcut;

namespace orvel::design {
class PageHeader;
}

namespace orvel::app {

// Fills `page` with a frameless scroll area over a transparent body and
// returns the body's column (no margins, 14 between children).
QVBoxLayout* scrollingColumn(QWidget* page);

// The same for a page with a bar pinned under its content (design::ActionBar):
// the column keeps 14 free at its end. pinUnderColumn adds the bar once the
// content is made, since Tab visits the page's controls in the order they were made.
QVBoxLayout* scrollingColumnOverBar(QWidget* page);
void pinUnderColumn(QWidget* page, QWidget* bar);

// A key of the page: it works whenever the page is shown in the active window,
// wherever the focus is (navigation leaves it in the sidebar); a hidden page's
// keys do not fire, and a sheet in front takes the keys.
QShortcut* addPageShortcut(QWidget* page, const QKeySequence& keys, std::function<void()> run);

// A "Refresh" outline button with the circular arrow in the header, and
// Ctrl+R anywhere in the page, both running `refresh`.
void addRefreshAction(design::PageHeader* header, QWidget* page, const QString& help, std::function<void()> refresh);

} // namespace orvel::app
