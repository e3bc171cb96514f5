#include "app/shell/root_view.h"

#include <QBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QTimer>

#include "app/shell/app_context.h"
#include "app/shell/look.h"
#include "app/shell/navigation.h"
#include "app/shell/page_view.h"
#include "app/shell/sidebar_view.h"
#include "app/shell/top_bar_view.h"
#include "design/column_scroll_area.h"
#include "design/shadow_behind.h"

namespace orvel::app {
namespace {

constexpr qreal kPanelCorner = 18;

// Holds the page centred, at most maxWidth wide, with the page's margins.
class PageFrame : public QWidget {
public:
    PageFrame(QWidget* page, int maxWidth, int top, QWidget* parent) : QWidget(parent), page_(page) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(32, top, 32, 28);
        row->setSpacing(0);
        // The spaces beside the page grow only once the page is at its widest: with a
        // stretch of their own they took a share of every width (margins of 36–44).
        row->addStretch(0);
        row->addWidget(page, 1);
        row->addStretch(0);
        // The width limit holds the page with its side margins.
        page->setMaximumWidth(maxWidth - 2 * 32);
        setAutoFillBackground(false);
    }

private:
    QWidget* page_;
};

// The first control of the page in tab order that can take the focus now (a
// scroll area around the page's column is no control).
QWidget* firstControl(QWidget* page) {
    for (QWidget* w = page->nextInFocusChain(); w && w != page; w = w->nextInFocusChain()) {
        if (!page->isAncestorOf(w) || qobject_cast<QScrollArea*>(w)) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(page) && w->isEnabled()) return w;
    }
    return nullptr;
}

} // namespace

ContentPanel::ContentPanel(AppContext& context, KeptModels& kept, int maxContentWidth, Corners corners, QWidget* parent)
    : QWidget(parent), context_(context), kept_(kept), maxContentWidth_(maxContentWidth), corners_(corners) {
    setObjectName(QStringLiteral("contentPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    scroll_ = design::columnScrollArea(this);
    scroll_->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll_);
    // Rounded top-leading corner, plus bottom-leading (leading) or top-trailing (top);
    // the root view's sidebar colour lies behind the panel.
    design::roundCorners(this, design::topLeft | (corners_ == Corners::top ? design::topRight : design::bottomLeft),
                         kPanelCorner, design::ColorRole::sidebar);
    showScreen(context_.nav().screen());
    connect(&context_.nav(), &Navigation::screenChanged, this, &ContentPanel::showScreen);
}

void ContentPanel::showScreen(Screen screen) {
    // A fresh page, and with it a scroll position at the top.
    page_ = makePage(context_, kept_, screen, nullptr);
    auto* frame = new PageFrame(page_, maxContentWidth_, corners_ == Corners::leading ? 30 : 24, nullptr);
    scroll_->setWidget(frame); // deletes the previous frame and page
    scroll_->verticalScrollBar()->setValue(0);
    // The focus goes into the new page, so its keys and Tab start there rather
    // than in the sidebar; pages finish some of their layout in the event loop.
    QPointer<QWidget> page = page_;
    QTimer::singleShot(0, page_, [page] {
        if (!page || !page->isVisible()) return;
        if (QWidget* first = firstControl(page)) first->setFocus(Qt::OtherFocusReason);
    });
}

void ContentPanel::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), design::toQColor(design::paletteOf(this).bg));
}

RootView::RootView(AppContext& context, OpenSettings openSettings, QWidget* parent)
    : QWidget(parent), context_(context), kept_(new KeptModels(this)), openSettings_(std::move(openSettings)) {
    setObjectName(QStringLiteral("rootView"));
    build();
    connect(&context_, &AppContext::layoutPreferenceChanged, this, [this] {
        if (layoutForPreference(context_.layoutPreference().toStdString()) != layout_) build();
    });
    connect(&context_.nav(), &Navigation::settingsRequestsChanged, this, [this] {
        if (openSettings_) openSettings_(context_.nav().settingsTab());
    });
}

RootView::~RootView() {
    // Pages go before the kept models they show.
    delete panel_;
}

void RootView::build() {
    layout_ = layoutForPreference(context_.layoutPreference().toStdString());
    delete navigation_;
    delete panel_;
    delete box_;
    const bool top = layout_ == OrvelLayout::topBar;
    box_ = new QBoxLayout(top ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight, this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->setSpacing(0);
    switch (layout_) {
    case OrvelLayout::sidebar:
        navigation_ = new SidebarView(context_, false, this);
        panel_ = new ContentPanel(context_, *kept_, 1200, ContentPanel::Corners::leading, this);
        break;
    case OrvelLayout::rail:
        navigation_ = new SidebarView(context_, true, this);
        panel_ = new ContentPanel(context_, *kept_, 1320, ContentPanel::Corners::leading, this);
        break;
    case OrvelLayout::topBar:
        navigation_ = new TopBarView(context_, this);
        panel_ = new ContentPanel(context_, *kept_, 1480, ContentPanel::Corners::top, this);
        break;
    }
    box_->addWidget(navigation_);
    box_->addWidget(panel_, 1);
}

void RootView::restoreLastScreen() {
    const auto screen = platform::fromRaw<Screen>(context_.lastScreen().toStdString());
    if (!screen || *screen == Screen::settings) return;
    Navigation& nav = context_.nav();
    nav.setRestoring(true);
    nav.setScreen(*screen);
    nav.setRestoring(false);
}

void RootView::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), design::toQColor(design::paletteOf(this).sidebar));
}

} // namespace orvel::app
