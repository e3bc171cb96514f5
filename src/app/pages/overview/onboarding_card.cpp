/*
 * Builds the getting-started card from three inputs: the facts handed to setFacts(), the saved
 * progress and the result of the folder access probe. checklist() combines them on demand, and
 * rebuild() throws the old card away and lays out a new one from the result. Button and menu
 * handlers change a flag or the progress and then rebuild, so the widgets hold no state of their
 * own. load() must have finished before anything is shown; until then rebuild() just keeps the
 * widget hidden.
 */
#include "app/pages/overview/onboarding_card.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QToolButton>

#include "app/services/background.h"
#include "design/badge.h"
#include "design/card.h"
#include "design/framed_box.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/plain_text.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/usage_bar.h"

namespace orvel::app::overview {

using design::ColorRole;
using design::qs;
using onboarding::FullDiskAccessHelper;
using onboarding::OnboardingState;
using onboarding::OnboardingStep;

namespace {

// Gives the button text used by both nextRow() and row(), so a step reads the same in either
// place.
QString actionTitle(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::chooseVault: return QStringLiteral("Choose");
    case OnboardingStep::grantFullDiskAccess: return QStringLiteral("Show in Folder");
    case OnboardingStep::runFirstScan: return QStringLiteral("Scan");
    case OnboardingStep::reviewFreeUpSpace: return QStringLiteral("Open");
    case OnboardingStep::connectIPhone: return QStringLiteral("Devices");
    }
    return {};
}

// The layout has no parent yet; the caller must add it to another layout, which then owns it.
QHBoxLayout* bareRow(int spacing) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// A symbol drawn in a palette role at a fixed size.
class SymbolView : public design::ThemedWidget {
public:
    SymbolView(design::Symbol symbol, ColorRole role, double size, int width, QWidget* parent)
        : ThemedWidget(parent), symbol_(std::move(symbol)), role_(role), size_(size) {
        // The height leaves room around the symbol and is cut to whole pixels: size 13 gives 18.2,
        // so 18.
        setFixedSize(width, static_cast<int>(size * 1.4));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The role is turned into a colour at each paint, not stored as a colour when the view is
        // made.
        design::Symbols::paint(painter, symbol_, QRectF(rect()), role(role_), size_);
    }

private:
    design::Symbol symbol_;
    ColorRole role_;
    double size_;
};

} // namespace

OnboardingCard::OnboardingCard(onboarding::OnboardingStore store, FullDiskAccessHelper helper,
                               std::function<void(Screen)> open, std::function<void(SettingsTab)> openSettings,
                               QWidget* parent)
    : QWidget(parent), store_(std::move(store)), helper_(std::move(helper)), open_(std::move(open)),
      openSettings_(std::move(openSettings)) {
    setObjectName(QStringLiteral("onboarding"));
    outer_ = new QVBoxLayout(this);
    outer_->setContentsMargins(0, 0, 0, 0);
    // Hidden from the start, since the progress and the access result are not known yet; rebuild()
    // shows it.
    hide();
}

void OnboardingCard::setFacts(bool vaultChosen, bool firstScanDone, bool iPhoneConnected) {
    // Unchanged facts leave the current widgets alone, so repeated calls do not close an open menu
    // or replace a button under the pointer.
    if (vaultChosen == vaultChosen_ && firstScanDone == firstScanDone_ && iPhoneConnected == iPhoneConnected_) return;
    vaultChosen_ = vaultChosen;
    firstScanDone_ = firstScanDone;
    iPhoneConnected_ = iPhoneConnected;
    rebuild();
}

void OnboardingCard::load() {
    // The progress is read here on the calling thread, while the access check runs in the
    // background. loaded_ is set only when the check comes back, so facts that arrive earlier are
    // stored but show no card.
    progress_ = store_.load();
    runInBackground(
        this, [helper = helper_] { return helper.check(); },
        [this](FullDiskAccessHelper::Access access) {
            access_ = access;
            loaded_ = true;
            rebuild();
        });
}

onboarding::OnboardingChecklist OnboardingCard::checklist() const {
    // Only a folder the user may not read holds the step back.
    const bool access = access_ != FullDiskAccessHelper::Access::denied;
    // The fourth value is fixed at false because the card receives no such fact; perform() records
    // a visit to the free-up step in progress_.acknowledged instead.
    return {{vaultChosen_, access, firstScanDone_, false, iPhoneConnected_}, progress_};
}

bool OnboardingCard::showsCard() const {
    return loaded_ && checklist().shouldShow();
}

// Memory is updated before the file is written, so a failed write still leads to a card that shows
// the user's choice.
void OnboardingCard::save(onboarding::OnboardingProgress progress) {
    progress_ = std::move(progress);
    try {
        store_.save(progress_);
    } catch (const std::exception&) {
        // Kept for as long as the card is shown; the file keeps what it had.
    }
    rebuild();
}

// Runs the action of a step for both kinds of row. openSettings_ may be empty, but open_ is called
// unchecked and must be set. Apart from the free-up step, nothing here marks a step as done: that
// follows from the facts and the access result.
void OnboardingCard::perform(OnboardingStep step) {
    switch (step) {
    case OnboardingStep::chooseVault:
        if (openSettings_) openSettings_(SettingsTab::vault);
        break;
    case OnboardingStep::grantFullDiskAccess:
        // The outcome is ignored, and the explanation is opened at once without waiting for it, so
        // the user has the instructions beside the folder view.
        runInBackground(
            this, [helper = helper_] { return helper.showWithheldFolder(); }, [](bool) {});
        showWhy_ = true;
        rebuild();
        break;
    case OnboardingStep::runFirstScan: open_(Screen::review); break;
    case OnboardingStep::reviewFreeUpSpace: {
        // Opening the screen is all this step asks for, so the visit is saved first and the screen
        // opened after. The copy is needed because save() replaces progress_ as a whole.
        auto progress = progress_;
        progress.acknowledged.insert(step);
        save(std::move(progress));
        open_(Screen::reclaim);
        break;
    }
    case OnboardingStep::connectIPhone: open_(Screen::devices); break;
    }
}

void OnboardingCard::skip(OnboardingStep step) {
    auto progress = progress_;
    // A skipped step stays in the list with its badge and action button, so it can still be
    // carried out.
    progress.skipped.insert(step);
    save(std::move(progress));
}

void OnboardingCard::hideChecklist() {
    auto progress = progress_;
    // Nothing in this class sets dismissed back to false, hence the warning in the menu's tool
    // tip.
    progress.dismissed = true;
    save(std::move(progress));
}

void OnboardingCard::setShowDone(bool shown) {
    // This choice is not part of the saved progress; a new card widget starts with the done steps
    // folded away.
    showDone_ = shown;
    rebuild();
}

// Replaces the whole card after each change. The order matters: the old card is detached first,
// then visibility is decided, and only then is a new card made. Both ways out emit changed, so a
// listener hears about a hidden card as well as a new one.
void OnboardingCard::rebuild() {
    if (card_) {
        // Out of the tree at once (finders and layouts no longer see it), deleted
        // once control is back in the event loop: a button of it may be calling.
        card_->hide();
        card_->setParent(nullptr);
        card_->deleteLater();
        card_ = nullptr;
        // The options button is a child of the old card and goes with it. When no new card
        // follows, optionsButton() returns null.
        options_ = nullptr;
    }
    const auto list = checklist();
    if (!showsCard()) {
        hide();
        emit changed();
        return;
    }
    card_ = new design::Card(this);
    card_->setObjectName(QStringLiteral("onboardingCard"));
    auto* column = card_->contentLayout();
    column->setSpacing(10);

    const int total = static_cast<int>(list.steps().size());
    const int done = list.doneCount();
    auto* header = bareRow(10);
    header->addWidget(new design::TextLabel(QStringLiteral("Get set up"), design::OrvelFont::ui(15, QFont::DemiBold),
                                            ColorRole::text, card_));
    auto* count = new design::TextLabel(QStringLiteral("%1 of %2 done").arg(done).arg(total), design::OrvelFont::ui(12),
                                        ColorRole::textMuted, card_);
    count->setObjectName(QStringLiteral("count"));
    count->setTabularDigits(true);
    header->addWidget(count);
    header->addStretch(1);
    options_ = new QToolButton(card_);
    options_->setObjectName(QStringLiteral("checklistOptions"));
    options_->setAutoRaise(true);
    options_->setIcon(design::Symbols::icon(
        design::symbol("ellipsis.circle"), design::toQColor(design::paletteOf(card_).color(ColorRole::textMuted)), 20));
    options_->setIconSize(QSize(20, 20));
    options_->setPopupMode(QToolButton::InstantPopup);
    options_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    options_->setToolTip(design::plainToolTip(QStringLiteral("Checklist options. Hiding it is permanent.")));
    options_->setAccessibleName(QStringLiteral("Checklist options"));
    // The menu belongs to the button, so it is deleted with the card and each rebuild makes a new
    // one with the right wording.
    auto* menu = new QMenu(options_);
    // With no step done there is nothing to list, so the entry is left out.
    if (done > 0) {
        menu->addAction(showDone_ ? QStringLiteral("Hide completed steps") : QStringLiteral("Show completed steps"),
                        this, [this] { setShowDone(!showDone_); });
    }
    menu->addAction(QStringLiteral("Hide checklist"), this, [this] { hideChecklist(); });
    options_->setMenu(menu);
    header->addWidget(options_);
    column->addLayout(header);

    // The division is done in double: 2 of 5 steps gives 0.4, where whole numbers would give 0.
    // The bar receives a finished colour, so a new palette needs redraw().
    auto* bar = new design::UsageBar(total < 1 ? 0.0 : static_cast<double>(done) / total,
                                     design::toQColor(design::paletteOf(card_).color(ColorRole::accent)), 5, card_);
    bar->setAccessibleName(QStringLiteral("%1 of %2 steps done").arg(done).arg(total));
    column->addWidget(bar);

    const auto next = list.nextStep();
    if (next) column->addWidget(nextRow(*next, card_));
    for (OnboardingStep step : list.steps()) {
        const OnboardingState state = list.state(step);
        // The next step already has its own box above and is left out here. If there is no next
        // step, the comparison with the empty optional is true for each step, so no unfinished one
        // is lost.
        if (state != OnboardingState::done && step != next) column->addWidget(row(step, state, card_));
    }
    // Done steps come in a second pass, which puts them below the unfinished ones whatever their
    // place in the checklist.
    if (showDone_)
        for (OnboardingStep step : list.steps())
            if (list.state(step) == OnboardingState::done) column->addWidget(row(step, OnboardingState::done, card_));
    outer_->addWidget(card_);
    card_->show();
    show();
    emit changed();
}

// Builds the highlighted box for the step to do next. Its buttons capture the step by value and
// call the card's own methods, so they stay correct although the checklist they came from is gone.
QWidget* OnboardingCard::nextRow(OnboardingStep step, QWidget* parent) {
    auto* box = new design::FramedBox(9, ColorRole::accentSoft, ColorRole::accent, 0.5, parent);
    box->setObjectName(QStringLiteral("nextStep"));
    box->setOpacities(0.6, 0.25);
    auto* inner = new QWidget(box);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* line = bareRow(10);
    line->addWidget(new SymbolView(design::symbol("arrow.right.circle.fill"), ColorRole::accent, 15, 20, inner));
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(new design::TextLabel(QStringLiteral("Next"), design::OrvelFont::ui(10.5, QFont::DemiBold),
                                            ColorRole::accent, inner));
    auto* title = new design::TextLabel(qs(onboarding::title(step)), design::OrvelFont::ui(13, QFont::DemiBold),
                                        ColorRole::text, inner);
    title->setObjectName(QStringLiteral("nextTitle"));
    titles->addWidget(title);
    line->addLayout(titles);
    line->addStretch(1);
    if (step == OnboardingStep::grantFullDiskAccess) {
        auto* why = new design::OrvelButton(showWhy_ ? QStringLiteral("Hide why") : QStringLiteral("Why?"),
                                            design::OrvelButton::Style::outline, inner);
        connect(why, &QPushButton::clicked, this, [this] {
            showWhy_ = !showWhy_;
            // This deletes the button whose click is being handled, which works only because
            // rebuild() defers the deletion to the event loop.
            rebuild();
        });
        line->addWidget(why);
    }
    auto* skipButton = new design::OrvelButton(QStringLiteral("Skip"), design::OrvelButton::Style::outline, inner);
    skipButton->setToolTip(design::plainToolTip(QStringLiteral("Skip this step. You can still do it later.")));
    connect(skipButton, &QPushButton::clicked, this, [this, step] { skip(step); });
    line->addWidget(skipButton);
    auto* action = new design::OrvelButton(actionTitle(step), design::OrvelButton::Style::primary, inner);
    action->setObjectName(QStringLiteral("nextAction"));
    connect(action, &QPushButton::clicked, this, [this, step] { perform(step); });
    line->addWidget(action);
    column->addLayout(line);
    // showWhy_ is kept in the card, not in the box, so the text stays open over a rebuild;
    // perform() opens it too.
    if (step == OnboardingStep::grantFullDiskAccess && showWhy_) column->addWidget(whyText(inner));
    box->setContent(inner, 10);
    return box;
}

// Builds the plain line for a step that is not in the highlighted box. State decides the symbol,
// the text colour, the badge and whether there is an action button.
QWidget* OnboardingCard::row(OnboardingStep step, OnboardingState state, QWidget* parent) {
    auto* widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("stepRow"));
    // The rows share one object name, so this property is what tells them apart in a search.
    widget->setProperty("step", qs(platform::rawValue(step)));
    widget->setMinimumHeight(26);
    auto* column = new QVBoxLayout(widget);
    column->setContentsMargins(10, 0, 10, 0);
    column->setSpacing(6);
    auto* line = bareRow(10);
    // These are the values for a step still to do; the branches below change only what differs. A
    // skipped step keeps the muted colour.
    design::Symbol sym = design::symbol("circle");
    ColorRole symRole = ColorRole::textMuted;
    QString stateName = QStringLiteral("To do");
    if (state == OnboardingState::done) {
        sym = design::symbol("checkmark.circle.fill");
        symRole = ColorRole::ok;
        stateName = QStringLiteral("Done");
    } else if (state == OnboardingState::skipped) {
        sym = design::symbol("arrow.uturn.right.circle");
        stateName = QStringLiteral("Skipped");
    }
    auto* icon = new SymbolView(sym, symRole, 13, 15, widget);
    icon->setAccessibleName(stateName);
    line->addWidget(icon);
    line->addWidget(new design::TextLabel(qs(onboarding::title(step)), design::OrvelFont::ui(12.5),
                                          state == OnboardingState::todo ? ColorRole::text : ColorRole::textMuted,
                                          widget));
    if (state == OnboardingState::skipped)
        line->addWidget(new design::Badge(QStringLiteral("Skipped"), design::OrvelTone::neutral, std::nullopt, widget));
    // notNeeded is also the initial value of access_, but rows are built only after the check has
    // replaced it, so the badge reflects a real answer.
    if (step == OnboardingStep::grantFullDiskAccess && access_ == FullDiskAccessHelper::Access::notNeeded)
        line->addWidget(new design::Badge(QStringLiteral("Not needed"), design::OrvelTone::ok, std::nullopt, widget));
    line->addStretch(1);
    // Skipped steps get the button as well as those still to do.
    if (state != OnboardingState::done) {
        auto* action = new design::OrvelButton(actionTitle(step), design::OrvelButton::Style::outline, widget);
        action->setObjectName(QStringLiteral("stepAction"));
        action->setFont(design::OrvelFont::ui(12, QFont::Medium));
        connect(action, &QPushButton::clicked, this, [this, step] { perform(step); });
        line->addWidget(action);
    }
    column->addLayout(line);
    // Covers the case where the access step is not the next one, for instance after it was
    // skipped; otherwise nextRow() shows the text.
    if (step == OnboardingStep::grantFullDiskAccess && state != OnboardingState::done && showWhy_) {
        auto* indented = bareRow(0);
        // The indent is the icon's width of 15 plus the row spacing of 10, so the text starts
        // under the title.
        indented->addSpacing(25);
        indented->addWidget(whyText(widget), 1);
        column->addLayout(indented);
    }
    return widget;
}

QWidget* OnboardingCard::whyText(QWidget* parent) {
    auto* box = new QWidget(parent);
    box->setObjectName(QStringLiteral("whyText"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    // The reason comes first and the instructions second, each in its own wrapping label, so the
    // column's spacing of 4 separates them.
    for (const char* text : {FullDiskAccessHelper::why, FullDiskAccessHelper::steps}) {
        auto* label = new design::TextLabel(qs(text), design::OrvelFont::ui(12), ColorRole::text2, box);
        label->setWordWrap(true);
        column->addWidget(label);
    }
    return box;
}

} // namespace orvel::app::overview
