/*
 * Builds the scrolling frame of a page and wires its keyboard shortcuts and Refresh button.
 * scrollingColumn installs the page's outer layout and hands back the inner one; pinUnderColumn
 * later finds that outer layout again through the page, so it must run after.
 */
#include "app/pages/page_body.h"

#include <QScrollArea>
#include <QShortcut>

#include "design/column_scroll_area.h"
#include "design/orvel_button.h"
#include "design/page_header.h"
#include "design/plain_text.h"

namespace orvel::app {

QVBoxLayout* scrollingColumn(QWidget* page) {
    auto* outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* scroll = design::columnScrollArea(page);
    scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(scroll);
    body->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    scroll->setWidget(body);
    // Stretch 1 gives the scroll area the spare height, so a bar added later stays below it at its
    // own height.
    outer->addWidget(scroll, 1);
    return column;
}

QVBoxLayout* scrollingColumnOverBar(QWidget* page) {
    QVBoxLayout* column = scrollingColumn(page);
    column->setContentsMargins(0, 0, 0, 14);
    return column;
}

void pinUnderColumn(QWidget* page, QWidget* bar) {
    // The cast gives null for a page without a QVBoxLayout of its own.
    qobject_cast<QVBoxLayout*>(page->layout())->addWidget(bar);
}

QShortcut* addPageShortcut(QWidget* page, const QKeySequence& keys, std::function<void()> run) {
    auto* shortcut = new QShortcut(keys, page);
    shortcut->setContext(Qt::WindowShortcut);
    // With the page as context, the connection ends when the page is destroyed, so `run` is not
    // called after that.
    QObject::connect(shortcut, &QShortcut::activated, page, [run = std::move(run)] { run(); });
    return shortcut;
}

void addRefreshAction(design::PageHeader* header, QWidget* page, const QString& help, std::function<void()> refresh) {
    auto* button = new design::OrvelButton(QStringLiteral("Refresh"), design::OrvelButton::Style::outline,
                                           design::symbol("arrow.clockwise"), header);
    button->setObjectName(QStringLiteral("refresh"));
    button->setToolTip(design::plainToolTip(help));
    // Captures a copy, because the last line moves `refresh` into the shortcut and both must keep
    // a callable function.
    QObject::connect(button, &QPushButton::clicked, page, [refresh] { refresh(); });
    header->addAction(button);
    addPageShortcut(page, QKeySequence(QStringLiteral("Ctrl+R")), std::move(refresh));
}

} // namespace orvel::app
