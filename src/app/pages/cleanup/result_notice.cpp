/*
 * Builds, in one constructor run, a column for a finished clean-up: the main notice with its
 * Dismiss button, one warning per skipped message, a row of figures and, when the receipt has
 * paths, a foldable text of them. The outcome is kept as a member and read from there, so the
 * accessors and the widgets share one copy. After construction just the path text changes: the
 * toggle's click goes through setShowPaths, which sets the visibility and the arrow together.
 */
#include "app/pages/cleanup/result_notice.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/reclaim/reclaim_row.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/stat_tile.h"
#include "design/symbols.h"
#include "design/theme_environment.h"

namespace orvel::app {

using cleanup::CleanupKind;
using design::qs;

// The dry run is tested before the kind, so a trial of either kind reads "Would move" and never
// claims that something was erased or moved.
QString ResultNotice::firstLabel(const cleanup::CleanupReceipt& receipt) {
    if (receipt.dryRun) return QStringLiteral("Would move");
    return receipt.kind == CleanupKind::trash ? QStringLiteral("Erased") : QStringLiteral("Moved to Trash");
}

ResultNotice::ResultNotice(CacheCleanupOutcome result, std::function<void()> dismiss, QWidget* parent)
    : QWidget(parent), result_(std::move(result)) {
    // Refers to the member, because the parameter has already been moved from and its strings and
    // lists can no longer be relied on.
    const auto& receipt = result_.receipt;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    // A tone that is neither ok nor info falls through to warn, so a value added to the enum later
    // would show as a warning until it is mapped here.
    const auto tone = result_.tone == CacheCleanupOutcome::Tone::ok     ? design::OrvelTone::ok
                      : result_.tone == CacheCleanupOutcome::Tone::info ? design::OrvelTone::info
                                                                        : design::OrvelTone::warn;
    notice_ = new design::Notice(tone, qs(result_.title), qs(receipt.message), this);
    auto* dismissButton =
        new design::OrvelButton(QStringLiteral("Dismiss"), design::OrvelButton::Style::outline, notice_);
    // An empty std::function throws when called, hence the test. The click does nothing beyond the
    // callback: hiding or deleting this widget is left to whoever supplied it.
    connect(dismissButton, &QPushButton::clicked, this, [dismiss] {
        if (dismiss) dismiss();
    });
    notice_->addAction(dismissButton);
    column->addWidget(notice_);
    for (const auto& message : result_.skippedMessages) {
        auto* skipped = new design::Notice(design::OrvelTone::warn, QStringLiteral("Skipped"), qs(message), this);
        skipped_.push_back(skipped);
        column->addWidget(skipped);
    }

    auto* tiles = new QHBoxLayout;
    tiles->setContentsMargins(12, 0, 12, 0);
    tiles->setSpacing(14);
    // A real run shows what left the cleaned places; a dry run what would.
    const int64_t first = receipt.dryRun ? receipt.beforeBytes : receipt.reclaimedBytes;
    tiles_.push_back(new design::StatTile(firstLabel(receipt), qs(design::OrvelText::bytes(first)), std::nullopt,
                                          design::OrvelTone::neutral, this));
    tiles_.push_back(new design::StatTile(QStringLiteral("Left in place"),
                                          qs(design::OrvelText::bytes(receipt.afterBytes)), std::nullopt,
                                          design::OrvelTone::neutral, this));
    // The tile compares two readings, so it needs both. With either one missing the row stays at
    // two tiles.
    if (receipt.freeBefore && receipt.freeAfter)
        tiles_.push_back(
            new design::StatTile(QStringLiteral("Free space"), qs(design::OrvelText::bytes(*receipt.freeAfter)),
                                 QStringLiteral("Was ") + qs(design::OrvelText::bytes(*receipt.freeBefore)),
                                 design::OrvelTone::neutral, this));
    for (auto* tile : tiles_) tiles->addWidget(tile, 0, Qt::AlignTop);
    tiles->addStretch(1);
    column->addLayout(tiles);

    // Without paths neither the toggle nor the text is created. Both pointers stay null, and
    // callers of pathsToggle and pathsText must expect that.
    if (!receipt.paths.empty()) {
        auto* group = new QWidget(this);
        auto* groupColumn = new QVBoxLayout(group);
        groupColumn->setContentsMargins(12, 0, 12, 0);
        groupColumn->setSpacing(6);
        toggle_ = new QToolButton(group);
        toggle_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle_->setAutoRaise(true);
        toggle_->setText(qs(design::OrvelText::count(static_cast<int64_t>(receipt.paths.size()), "path")));
        toggle_->setFont(design::OrvelFont::ui(12.5));
        toggle_->setCursor(Qt::PointingHandCursor);
        QPalette colours = toggle_->palette();
        colours.setColor(QPalette::ButtonText, design::toQColor(design::paletteOf(this).text2));
        toggle_->setPalette(colours);
        toggle_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; }"));
        groupColumn->addWidget(toggle_, 0, Qt::AlignLeft);
        // Every path, however many: one read-only text the user can select and scroll.
        paths_ = new QPlainTextEdit(group);
        paths_->setReadOnly(true);
        paths_->setFont(monoFont(11.5));
        paths_->setFrameShape(QFrame::NoFrame);
        QStringList lines;
        for (const auto& path : receipt.paths) lines << design::oneLine(qs(path));
        paths_->setPlainText(lines.join(QLatin1Char('\n')));
        QPalette text = paths_->palette();
        text.setColor(QPalette::Text, design::toQColor(design::paletteOf(this).textMuted));
        text.setColor(QPalette::Base, Qt::transparent);
        paths_->setPalette(text);
        // The height follows the number of paths up to a ceiling: 3 paths give 22 + 51 = 73
        // pixels, 11 give 209, and 12 would give 226 but are held at 220, after which the text
        // scrolls.
        paths_->setFixedHeight(std::min<int>(220, 22 + 17 * static_cast<int>(receipt.paths.size())));
        groupColumn->addWidget(paths_);
        connect(toggle_, &QToolButton::clicked, this, [this] { setShowPaths(!showPaths()); });
        column->addWidget(group);
        // Starts folded. The call also gives the toggle its first arrow, so it must come after
        // both widgets exist.
        setShowPaths(false);
    }
}

// Asks isHidden rather than isVisible, which would also be false while a parent or the window is
// not shown. The answer is the fold state itself, so the toggle flips correctly either way.
bool ResultNotice::showPaths() const {
    return paths_ && !paths_->isHidden();
}

// The text and the toggle are created together, so testing one pointer covers both.
void ResultNotice::setShowPaths(bool shown) {
    if (!paths_) return;
    paths_->setVisible(shown);
    toggle_->setIcon(design::Symbols::icon(shown ? design::symbol("chevron.down") : design::symbol("chevron.right"),
                                           design::toQColor(design::paletteOf(this).text2), 10));
}

} // namespace orvel::app
