#pragma once
// The scrolling column a page lays its header and cards in, and its Refresh.
#include <functional>

#include <QVBoxLayout>
#include <QWidget>

namespace orvel::design {
class PageHeader;
}

namespace orvel::app {

// Fills `page` with a frameless scroll area over a transparent body and
// returns the body's column (no margins, 14 between children).
QVBoxLayout* scrollingColumn(QWidget* page);

// A "Refresh" outline button with the circular arrow in the header, and
// Ctrl+R anywhere in the page, both running `refresh`.
void addRefreshAction(design::PageHeader* header, QWidget* page, const QString& help, std::function<void()> refresh);

} // namespace orvel::app
