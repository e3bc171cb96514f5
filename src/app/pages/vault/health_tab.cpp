/*
 * Shows the state of the vault's baseline: a headline with its controls, the progress of a running
 * job, four figures, a message and the results of the last check. The constructor builds every
 * widget once, and sync fills them from VaultModel and shows or hides them. The controls only call
 * the model and change nothing on screen themselves, so sync has to run again after the model
 * changes. The one thing remembered between runs is the report last shown, which saves rebuilding
 * the results when it is the same.
 */
#include "app/pages/vault/health_tab.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/vault/check_results.h"
#include "app/pages/vault/vault_model.h"
#include "app/pages/vault/vault_texts.h"
#include "app/shell/navigation.h"
#include "design/badge.h"
#include "design/card.h"
#include "design/divider.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_segmented.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/stat_tile.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "platform/formatters.h"

namespace orvel::app {

using design::qs;

HealthTab::HealthTab(VaultModel& model, Navigation* nav, Workspace& workspace, QWidget* parent)
    : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto* hero = new design::Card(this);
    hero->contentLayout()->setSpacing(16);
    auto* heroRow = new QHBoxLayout;
    heroRow->setSpacing(12);
    dot_ = new design::StatusDot(design::OrvelTone::neutral, hero);
    dot_->setFixedSize(14, 14);
    heroRow->addWidget(dot_, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    heroTitle_ = new design::TextLabel(QString(), design::OrvelFont::display(24, QFont::DemiBold),
                                       design::ColorRole::text, hero);
    heroDetail_ = new design::TextLabel(QString(), design::OrvelFont::ui(12.5), design::ColorRole::textMuted, hero);
    heroDetail_->setWordWrap(true);
    heroDetail_->setMaxLines(2);
    titles->addWidget(heroTitle_);
    titles->addWidget(heroDetail_);
    heroRow->addLayout(titles, 1);
    heroRow->addSpacing(12);
    openSettings_ = new design::OrvelButton(QStringLiteral("Open Settings"), design::OrvelButton::Style::outline, hero);
    // nav may be null, and then the click does nothing. The pointer is captured as it is, so a
    // navigation that is given must outlive the tab.
    connect(openSettings_, &QPushButton::clicked, this, [nav] {
        if (nav) nav->setScreen(Screen::settings);
    });
    heroRow->addWidget(openSettings_);
    checkMode_ = new design::OrvelSegmented({{int(CheckMode::sample), checkModeLabel(CheckMode::sample)},
                                             {int(CheckMode::full), checkModeLabel(CheckMode::full)}},
                                            int(model.checkMode()), hero);
    checkMode_->setToolTip(QStringLiteral("Sample re-reads a random 5% of files; Full re-reads every file."));
    // The mode travels through the control as an int and is cast back here; sync sends the model's
    // value the other way.
    connect(checkMode_, &design::OrvelSegmented::selectionChanged, this,
            [this](const QVariant& value) { model_.setCheckMode(CheckMode(value.toInt())); });
    heroRow->addWidget(checkMode_);
    more_ = new QToolButton(hero);
    more_->setAutoRaise(true);
    // The menu opens on press, with no default action behind the button. The style sheet below
    // removes Qt's own menu arrow, as the icon already says enough.
    more_->setPopupMode(QToolButton::InstantPopup);
    more_->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    more_->setToolTip(QStringLiteral("More vault actions"));
    more_->setAccessibleName(QStringLiteral("More vault actions"));
    more_->setIconSize(QSize(18, 18));
    // setMenu does not take ownership, so the button is made the menu's parent.
    auto* menu = new QMenu(more_);
    connect(menu->addAction(QStringLiteral("Add files Orvel copied")), &QAction::triggered, this,
            [this] { model_.addCopiedFiles(); });
    connect(menu->addAction(QStringLiteral("Create new baseline")), &QAction::triggered, this,
            [this] { model_.createBaseline(); });
    more_->setMenu(menu);
    heroRow->addWidget(more_);
    hero->contentLayout()->addLayout(heroRow);

    // Bar and texts share one container, so sync can hide them with a single call when no job
    // runs.
    progress_ = new QWidget(hero);
    auto* progressColumn = new QVBoxLayout(progress_);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(5);
    bar_ = new QProgressBar(progress_);
    bar_->setTextVisible(false);
    bar_->setFixedHeight(6);
    progressColumn->addWidget(bar_);
    auto* textRow = new QHBoxLayout;
    textRow->setSpacing(8);
    progressLine_ = new design::TextLabel(QString(), design::OrvelFont::ui(11.5, QFont::Medium),
                                          design::ColorRole::text2, progress_);
    // Digits of equal width keep the line from jittering while the counts change.
    progressLine_->setTabularDigits(true);
    progressPath_ =
        new design::TextLabel(QString(), design::OrvelFont::ui(11.5), design::ColorRole::textMuted, progress_);
    // Shortening in the middle keeps both the start of the path and the file name readable.
    progressPath_->setElideMode(Qt::ElideMiddle);
    textRow->addWidget(progressLine_);
    textRow->addWidget(progressPath_, 1);
    progressColumn->addLayout(textRow);
    hero->contentLayout()->addWidget(progress_);
    hero->contentLayout()->addWidget(new design::Divider(hero));

    auto* tiles = new QHBoxLayout;
    tiles->setSpacing(14);
    tiles_[0] =
        new design::StatTile(QStringLiteral("Files"), QStringLiteral("0"), QString(), design::OrvelTone::neutral, hero);
    tiles_[1] = new design::StatTile(QStringLiteral("Size"), QString(), QStringLiteral("Recorded in the baseline"),
                                     design::OrvelTone::neutral, hero);
    tiles_[2] = new design::StatTile(QStringLiteral("Last verified"), QStringLiteral("Never"), std::nullopt,
                                     design::OrvelTone::neutral, hero);
    tiles_[3] = new design::StatTile(QStringLiteral("Issues"), QStringLiteral("0"), QString(),
                                     design::OrvelTone::neutral, hero);
    // Equal stretch gives the four tiles the same width; top alignment leaves each at its own
    // height.
    for (auto* tile : tiles_) tiles->addWidget(tile, 1, Qt::AlignTop);
    hero->contentLayout()->addLayout(tiles);
    column->addWidget(hero);

    message_ = new design::Notice(design::OrvelTone::info, QString(), std::nullopt, this);
    auto* dismiss = new design::OrvelButton(QStringLiteral("Dismiss"), design::OrvelButton::Style::outline, message_);
    // Only clears the message in the model; the notice disappears with the next sync.
    connect(dismiss, &QPushButton::clicked, this, [this] { model_.clearMessage(); });
    message_->addAction(dismiss);
    column->addWidget(message_);

    results_ = new CheckResultsCard(model, workspace, this);
    column->addWidget(results_);

    auto* footnote = new design::TextLabel(
        QStringLiteral("A baseline only proves a file is unchanged since the baseline was made. It cannot tell whether "
                       "the file was already damaged then, and it is no substitute for a backup."),
        design::OrvelFont::ui(12), design::ColorRole::textMuted, this);
    footnote->setWordWrap(true);
    column->addWidget(footnote);
    // Must stay last, since sync uses every widget created above without checking for null.
    sync();
}

// Brings the whole tab in line with the model. It can be called at any time and as often as
// needed, including for each step of progress.
void HealthTab::sync() {
    const auto& manifest = model_.manifest();
    const bool vaultSet = model_.settings().vaultPath.has_value();
    const bool running = model_.job() != VaultJob::none;
    // Worked out even when the headline stays blank, because the Issues tile borrows its tone.
    const auto hero = VaultTexts::hero(model_.settings(), manifest, model_.now());
    // While the manifest of a chosen vault is still loading, the headline is left blank rather
    // than describing a vault without a baseline; the dot keeps its previous tone. With no vault
    // chosen there is nothing to wait for, so the headline shows at once.
    if (!model_.manifestLoaded() && vaultSet) {
        heroTitle_->setText(QString());
        heroDetail_->setText(QString());
    } else {
        dot_->setTone(hero.tone);
        heroTitle_->setText(hero.title);
        heroDetail_->setText(hero.detail);
    }
    // Without a vault only the settings button shows. With a vault but no manifest, neither it nor
    // the check controls do.
    openSettings_->setVisible(!vaultSet);
    checkMode_->setVisible(vaultSet && manifest);
    more_->setVisible(vaultSet && manifest);
    // Made anew on each sync, so the icon takes the colour of the current palette.
    more_->setIcon(
        design::Symbols::icon(design::symbol("ellipsis.circle"), design::toQColor(design::paletteOf(this).text2), 18));
    // Neither the mode nor the menu's actions can be used while a job runs.
    checkMode_->setEnabled(!running);
    checkMode_->setSelection(int(model_.checkMode()));
    more_->setEnabled(!running);

    progress_->setVisible(running);
    const auto& progress = model_.progress();
    // This branch reads through progress, so determinate may say yes only when progress is
    // present.
    if (VaultTexts::determinate(progress)) {
        // QProgressBar counts in int while the totals are 64-bit, so the range is capped at the
        // largest int.
        bar_->setRange(0, static_cast<int>(std::min<int64_t>(progress->filesTotal, INT32_MAX)));
        // QProgressBar ignores a value beyond its range, so a count that overtakes the total is
        // held at it: 130 done of 120 shows as 120, a full bar.
        bar_->setValue(static_cast<int>(std::min(progress->filesDone, progress->filesTotal)));
    } else {
        // A range of 0 to 0 is Qt's busy indicator, for a job whose total is not known.
        bar_->setRange(0, 0);
    }
    progressLine_->setText(VaultTexts::progress(progress, model_.job()));
    // The label is hidden without a path, so old text left in it is not seen.
    progressPath_->setVisible(progress && !progress->currentPath.empty());
    if (progress) progressPath_->setText(design::oneLine(qs(progress->currentPath)));

    // Points into the manifest and is used only within this call. Null means there is no manifest
    // or no check has been recorded in it, which the tiles below report as "Never" and "No check
    // yet".
    const vault::LastCheckSummary* last = manifest && manifest->lastCheck ? &*manifest->lastCheck : nullptr;
    const int total = VaultTexts::issueTotal(manifest);
    tiles_[0]->setValue(
        design::qs(platform::groupedInteger(manifest ? static_cast<int64_t>(manifest->entries.size()) : 0)));
    tiles_[0]->setDetail(manifest && manifest->truncated ? QStringLiteral("Only part of the vault is covered")
                                                         : QStringLiteral("In the baseline"));
    // Before a baseline there is no size to tell, not a size of nothing.
    tiles_[1]->setValue(manifest ? qs(design::OrvelText::bytes(model_.totalBytes())) : QStringLiteral("None yet"));
    tiles_[1]->setDetail(manifest ? QStringLiteral("Recorded in the baseline") : QStringLiteral("No baseline yet"));
    tiles_[2]->setValue(last ? qs(design::OrvelText::relative(last->at, model_.now())) : QStringLiteral("Never"));
    tiles_[2]->setDetail(
        last ? std::optional<QString>(qs(design::OrvelText::count(last->hashed, "file")) + QStringLiteral(" re-read"))
             : std::nullopt);
    tiles_[3]->setValue(design::qs(platform::groupedInteger(total)));
    tiles_[3]->setDetail(last ? QStringLiteral("From the last check") : QStringLiteral("No check yet"));
    // One issue is enough to give the tile the same tone as the headline; at zero it stays
    // neutral, whatever the headline says.
    tiles_[3]->setTone(total >= 1 ? hero.tone : design::OrvelTone::neutral);

    message_->setVisible(model_.message().has_value());
    if (model_.message()) message_->setTitle(qs(*model_.message()));

    const auto& report = model_.report();
    results_->setVisible(report.has_value());
    // Setting a report rebuilds the badges and the table, so it is done only when the report
    // differs from the one last shown, not on each step of progress.
    if (report && report != shown_) results_->setReport(*report);
    // Also stored when there is no report, so that the same report coming back later counts as new
    // and is set again.
    shown_ = report;
}

} // namespace orvel::app
