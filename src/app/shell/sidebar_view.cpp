/*
 * Lays out the navigation column in one of two forms fixed at construction: a 210-wide sidebar
 * with titles, or a 64-wide rail with icons only. Header, list and footer are stacked, and only
 * the list stretches and scrolls. The list is built once from screenSections(), one NavRow per
 * screen, and afterwards follows Navigation's screenChanged signal to keep the current row in
 * view.
 */
#include "app/shell/sidebar_view.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/shell/app_context.h"
#include "app/shell/look.h"
#include "app/shell/nav_widgets.h"
#include "app/shell/navigation.h"
#include "design/column_scroll_area.h"
#include "design/divider.h"
#include "design/plain_text.h"
#include "design/role_label.h"
#include "platform/build_info.h"

namespace orvel::app {
namespace {

// Labels are frames, whose own margins the style resets; pad them from outside.
QWidget* padded(QWidget* child, const QMargins& margins, QWidget* parent) {
    // Adding the child to the layout also makes the holder its parent, so the caller has only the
    // holder to place.
    auto* holder = new QWidget(parent);
    auto* box = new QVBoxLayout(holder);
    box->setContentsMargins(margins);
    box->setSpacing(0);
    box->addWidget(child);
    return holder;
}

} // namespace

NavRow::NavRow(AppContext& context, Screen screen, bool compact, QWidget* parent)
    : ScreenButton(context, screen, 8, parent), compact_(compact) {
    setFixedHeight(compact ? 40 : 32);
}

QSize NavRow::sizeHint() const {
    // The widths are what the column leaves after its side margins: 210 - 2 * 12 = 186 in the
    // sidebar and 64 - 2 * 10 = 44 in the rail. The heights repeat those fixed in the constructor.
    return {compact_ ? 44 : 186, compact_ ? 40 : 32};
}

void NavRow::paintEvent(QPaintEvent*) {
    // Colours are looked up at each paint and not stored, so a repaint is enough to pick up a new
    // palette.
    const design::Palette& p = design::paletteOf(this);
    const bool active = this->active();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Painted before the icon and the title so that they land on top of it.
    paintPill(painter);

    const QColor iconColour = design::toQColor(active ? p.sidebarActiveText : p.sidebarIcon);
    const QPixmap icon = symbolPixmap(symbol(screen_), compact_ ? 17 : 14, iconColour, devicePixelRatioF());
    // The pixmap is made for the screen's pixel ratio, so at a ratio of 2 its pixel size is twice
    // what it covers. Centring needs the logical size, or the icon would sit too far up and left.
    const QSizeF iconSize = icon.deviceIndependentSize();
    if (compact_) {
        painter.drawPixmap(QPointF((width() - iconSize.width()) / 2, (height() - iconSize.height()) / 2), icon);
        return;
    }
    // 12 of padding, a 20-wide symbol box, 11 of spacing, then the title.
    const qreal boxLeft = 12;
    // A symbol 14 wide starts at 12 + (20 - 14) / 2 = 15. Centring in a fixed box lets symbols of
    // different widths share one axis and titles share one left edge.
    painter.drawPixmap(QPointF(boxLeft + (20 - iconSize.width()) / 2, (height() - iconSize.height()) / 2), icon);
    // The font has to be set before the text is shortened below, because the painter's metrics
    // measure with the current font.
    painter.setFont(design::OrvelFont::ui(13.5, QFont::Medium));
    painter.setPen(design::toQColor(active ? p.sidebarActiveText : p.sidebarText));
    // The title starts at 12 + 20 + 11 = 43 and keeps 12 free on the right, so a row 186 wide
    // leaves it 131.
    const QRectF textRect(boxLeft + 20 + 11, 0, width() - (boxLeft + 31) - 12, height());
    painter.drawText(
        textRect, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
        painter.fontMetrics().elidedText(displayTitle(screen_), Qt::ElideRight, static_cast<int>(textRect.width())));
}

SidebarView::SidebarView(AppContext& context, bool compact, QWidget* parent)
    : QWidget(parent), context_(context), compact_(compact) {
    setObjectName(compact ? QStringLiteral("rail") : QStringLiteral("sidebar"));
    setFixedWidth(compact ? 64 : 210);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Header: the product name, or its first letter in the rail.
    auto* brand = new design::RoleLabel(compact ? QStringLiteral("O") : QStringLiteral("Orvel"),
                                        design::OrvelFont::display(compact ? 26 : 27, QFont::Medium),
                                        design::ColorRole::sidebarBrand, this);
    brand->setObjectName(QStringLiteral("brand"));
    if (compact) {
        brand->setAlignment(Qt::AlignHCenter);
        brand->setToolTip(QStringLiteral("Orvel"));
    }
    column->addWidget(padded(brand, compact ? QMargins(0, 44, 0, 14) : QMargins(22, 44, 0, 12), this));

    // The list of sections and rows.
    auto* scroll = design::columnScrollArea(this);
    rows_ = scroll;
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The root view's sidebar colour shows through.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* list = new QWidget(scroll);
    list->setAutoFillBackground(false);
    auto* rows = new QVBoxLayout(list);
    // Also subtracted from the heading's left margin below, so that changing the side margin does
    // not shift the headings.
    const int side = compact ? 10 : 12;
    rows->setContentsMargins(side, 0, side, 8);
    rows->setSpacing(2);
    const auto& sections = screenSections();
    for (size_t index = 0; index < sections.size(); ++index) {
        const ScreenSection& section = sections[index];
        // A titled section in the full sidebar gets a heading. In the rail, or without a title, a
        // divider separates it from the section before; the first section then gets neither, as
        // there is nothing above it to separate.
        if (!compact && section.title) {
            QFont font = design::OrvelFont::ui(10.5, QFont::DemiBold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
            auto* heading =
                new design::RoleLabel(section.title->toUpper(), font, design::ColorRole::sidebarMuted, list);
            // With a side margin of 12 the heading is padded by 2 and so starts 14 from the edge.
            // Above it, 12 of padding and the row spacing of 2 make 14; for the first section the
            // padding is only 2.
            heading->setObjectName(QStringLiteral("sectionHeading"));
            // The 2-point row spacing already sits between items.
            rows->addWidget(padded(heading, QMargins(14 - side, (index == 0 ? 4 : 14) - 2, 0, 4 - 2), list));
        } else if (index > 0) {
            // 6 here and the row spacing of 2 put 8 between the divider and its neighbours.
            rows->addSpacing(8 - 2);
            auto* divider = new design::Divider(list, design::ColorRole::sidebarHover);
            divider->setObjectName(QStringLiteral("divider"));
            rows->addWidget(divider);
            rows->addSpacing(8 - 2);
        }
        for (Screen screen : section.screens) rows->addWidget(new NavRow(context_, screen, compact, list));
    }
    // Takes up the spare height when the rows are shorter than the view, so they stay together at
    // the top.
    rows->addStretch(1);
    scroll->setWidget(list);
    // No scroll bar beside the rows: cut rows fade out instead.
    design::shadeScrollEdges(scroll, design::ColorRole::sidebar);
    column->addWidget(scroll, 1);
    // In a short window the current screen's row is scrolled into view, however it was reached.
    const auto showCurrent = [scroll, list, this] {
        // Rows are searched for at each call, so no separate list of them is kept. The 8 leaves
        // some space above or below the row, so it does not stop right at the edge.
        for (auto* row : list->findChildren<NavRow*>())
            if (row->screen() == context_.nav().screen()) scroll->ensureWidgetVisible(row, 0, 8);
    };
    // The scroll area is the context object, so the connection ends with it and the pointers held
    // by the lambda are not used after it is gone.
    connect(&context_.nav(), &Navigation::screenChanged, scroll, showCurrent);
    // Queued so that it runs from the event loop after the constructor has returned. Called
    // directly, it would work with rows that have not been laid out yet. It also covers the screen
    // that is current at the start, for which no signal comes.
    QMetaObject::invokeMethod(scroll, showCurrent, Qt::QueuedConnection);

    // Footer: settings button, theme menu and, in the full sidebar, the version.
    auto* footer = new QWidget(this);
    auto* footerColumn = new QVBoxLayout(footer);
    // In the rail the two 26-point buttons and their gap are wider than the
    // padded column: the row is centred on the rail's full width instead.
    const int pad = compact ? 10 : 14;
    // In the rail the buttons take 26 + 10 + 26 = 62, which fits the full 64 but not the 44 left
    // by a padding of 10 on each side.
    footerColumn->setContentsMargins(compact ? 0 : pad, pad, compact ? 0 : pad, pad);
    footerColumn->setSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    // Together with the stretch after the buttons, this one centres them in the rail; the full
    // sidebar has only the later stretch and keeps them on the left.
    if (compact) buttons->addStretch(1);
    buttons->addWidget(makeSettingsButton(context_, footer));
    buttons->addWidget(new ThemeMenu(context_, footer));
    buttons->addStretch(1);
    footerColumn->addLayout(buttons);
    if (!compact) {
        const auto version = platform::appVersion();
        auto* versionLabel =
            new design::RoleLabel(QStringLiteral("Version ") + design::qs(version), design::OrvelFont::ui(10.5),
                                  design::ColorRole::sidebarMuted, footer);
        versionLabel->setObjectName(QStringLiteral("version"));
        footerColumn->addWidget(versionLabel);
    }
    column->addWidget(footer);
}

} // namespace orvel::app
