/*
 * Builds the Settings tab where the user picks the window layout and the colour theme, and paints
 * its tiles and swatches by hand. A click writes the choice to the AppContext and marks nothing
 * itself; the context's change signals then repaint the layout tiles and make the tab's refresh
 * mark the matching swatch. The context is thus the single holder of the choice, and a change made
 * elsewhere shows up here the same way. The painting helpers work from the palette they are given,
 * which lets a swatch preview a theme that is not the current one.
 */
#include "app/shell/settings_tabs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include "app/shell/app_context.h"
#include "app/shell/settings_form.h"
#include "design/focus_ring.h"
#include "design/form_section.h"
#include "design/orvel_font.h"
#include "design/plain_text.h"
#include "design/role_label.h"

namespace orvel::app {

LayoutGlyph::LayoutGlyph(AppContext& context, OrvelLayout layout, QWidget* parent)
    : QWidget(parent), context_(context), layout_(layout) {
    // paintEvent draws in these same 54 by 36 units and LayoutTile places the glyph and its title
    // by them, so a new size has to be changed in all three places.
    setFixedSize(54, 36);
}

// Draws a rounded window shape, lays the navigation bar over it in the accent colour and strokes
// the outline last, so that the bar does not cover the outline.
void LayoutGlyph::paintEvent(QPaintEvent*) {
    const design::Palette& p = design::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, 54, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(design::toQColor(p.surface3));
    painter.drawRoundedRect(frame, 5, 5);
    QRectF bar;
    switch (layout_) {
    case OrvelLayout::sidebar: bar = QRectF(0, 0, 18, 36); break;
    case OrvelLayout::rail: bar = QRectF(0, 0, 8, 36); break;
    case OrvelLayout::topBar: bar = QRectF(0, 0, 54, 8); break;
    }
    painter.setBrush(design::toQColor(p.accent));
    painter.drawRoundedRect(bar, 3, 3);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(design::toQColor(p.borderStrong), 0.75));
    // The inset of 0.375 is half the 0.75 pen, which keeps the whole stroke inside the widget
    // instead of having its outer half cut off at the edge.
    painter.drawRoundedRect(frame.adjusted(0.375, 0.375, -0.375, -0.375), 4.6, 4.6);
}

namespace {

// Draws a miniature window in the colours of the given palette: a sidebar strip with three
// entries, then a heading, a card and a line with a dot. Positions count from the area's corner,
// so the same code serves a full preview and a half one. The function does not clip; the caller's
// clip and later painting hide what reaches past the area. The painter's state is restored at the
// end.
void paintPreview(QPainter& painter, const QRectF& area, const design::Palette& p) {
    painter.save();
    painter.setPen(Qt::NoPen);
    const QRectF strip(area.left(), area.top(), 22, area.height());
    painter.fillRect(strip, design::toQColor(p.sidebar));
    // Five units stay free on both sides of the 22 wide strip, which leaves 12 for an entry.
    const qreal capsuleWidth = 22 - 10;
    painter.setBrush(design::toQColor(p.sidebarActive));
    painter.drawRoundedRect(QRectF(strip.left() + 5, strip.top() + 8, capsuleWidth, 6), 3, 3);
    painter.setBrush(design::toQColor(p.sidebarMuted, 0.7));
    painter.drawRoundedRect(QRectF(strip.left() + 5, strip.top() + 17, capsuleWidth, 4), 2, 2);
    painter.drawRoundedRect(QRectF(strip.left() + 5, strip.top() + 24, capsuleWidth, 4), 2, 2);

    // For a QRectF right() is left plus width, so the content starts exactly where the strip ends,
    // without the one pixel offset a QRect would have.
    const QRectF content(strip.right(), area.top(), area.width() - 22, area.height());
    painter.fillRect(content, design::toQColor(p.bg));
    const qreal x = content.left() + 7;
    qreal y = content.top() + 7;
    painter.setBrush(design::toQColor(p.text));
    painter.drawRoundedRect(QRectF(x, y, 30, 4), 2, 2);
    y += 4 + 4;
    painter.setBrush(design::toQColor(p.surface));
    painter.setPen(QPen(design::toQColor(p.borderStrong), 0.5));
    // The card spans the content less 7 units on both sides, and its rectangle is inset by half
    // the 0.5 pen. An area 100 wide has 78 of content, so the rectangle is 78 - 14 - 0.5 = 63.5
    // wide and its outline reaches 64.
    painter.drawRoundedRect(QRectF(x + 0.25, y + 0.25, content.width() - 14 - 0.5, 18 - 0.5), 3, 3);
    painter.setPen(Qt::NoPen);
    y += 18 + 4;
    painter.setBrush(design::toQColor(p.accent));
    painter.drawEllipse(QRectF(x, y, 8, 8));
    painter.setBrush(design::toQColor(p.textMuted));
    painter.drawRoundedRect(QRectF(x + 11, y + 2.5, 18, 3), 1.5, 1.5);
    painter.restore();
}

// The background and outline shared by swatches and layout tiles. Selection takes precedence over
// the fill flag: a selected tile gets the soft accent, while an unselected one is filled with
// unselectedFill only when fillUnselected is set and otherwise lets its parent show through.
void paintTile(QPainter& painter, const QRectF& rect, const design::Palette& p, bool selected, qreal radius,
               const design::Color& unselectedFill, bool fillUnselected) {
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(design::toQColor(p.accentSoft));
        painter.drawRoundedRect(rect, radius, radius);
    } else if (fillUnselected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(design::toQColor(unselectedFill));
        painter.drawRoundedRect(rect, radius, radius);
    }
    const qreal line = selected ? 1.5 : 0.75;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(design::toQColor(selected ? p.accent : p.border), line));
    // Insetting by half the pen keeps the stroke inside the tile, and reducing the radius by the
    // same amount keeps its outer edge on the tile's own curve. A selected tile of radius 12 has a
    // 1.5 pen, so the path is inset by 0.75 and has radius 11.25.
    painter.drawRoundedRect(rect.adjusted(line / 2, line / 2, -line / 2, -line / 2), radius - line / 2,
                            radius - line / 2);
}

} // namespace

// A null palette stands for following the system and is painted as a light and a dark half. The
// width may vary between 116 and 160, while the height is fixed.
ThemeSwatch::ThemeSwatch(AppContext& context, QString title, const design::Palette* palette, QWidget* parent)
    : QAbstractButton(parent), context_(context), title_(std::move(title)), palette_(palette) {
    setAccessibleName(title_);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(116);
    setMaximumWidth(160);
    setFixedHeight(sizeHint().height());
    design::showFocusRing(this, 12);
}

void ThemeSwatch::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

// The tile and title use the current theme and the preview uses the swatch's own palette, so the
// title stays readable whatever theme is previewed.
void ThemeSwatch::paintEvent(QPaintEvent*) {
    const design::Palette& current = design::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(rect());
    paintTile(painter, tile, current, selected_, 12, current.surface, false);

    const QRectF preview(8, 8, width() - 16, 58);
    QPainterPath clip;
    clip.addRoundedRect(preview, 8, 8);
    painter.save();
    painter.setClipPath(clip);
    if (palette_) {
        paintPreview(painter, preview, *palette_);
    } else {
        // The order of the halves matters in a narrow swatch. At 116 wide the preview is 100 and a
        // half is 50, but the heading runs from 29 to 59; the dark half, painted second, covers
        // the light one's overhang, and the clip cuts the dark one's.
        const qreal half = preview.width() / 2;
        paintPreview(painter, QRectF(preview.left(), preview.top(), half, preview.height()),
                     design::Palette::systemLight());
        paintPreview(painter, QRectF(preview.left() + half, preview.top(), half, preview.height()),
                     design::Palette::systemDark());
    }
    // Ends the clip before the outline is drawn, since the clip would also trim the stroke along
    // the rounded edge.
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 31), 0.5));
    painter.drawRoundedRect(preview.adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);

    // The title shrinks to 70 % before it is cut.
    QFont font = design::OrvelFont::ui(11.5, QFont::Medium);
    const QRectF textRect(8, preview.bottom() + 6, width() - 16, 16);
    // Tries sizes from 11.5 * 0.75 = 8.625 points downwards and keeps the first at which the title
    // fits. A title still too wide afterwards is cut with an ellipsis below.
    for (double scale = 1.0; scale >= 0.7; scale -= 0.05) {
        font.setPointSizeF(11.5 * 0.75 * scale);
        if (QFontMetricsF(font).horizontalAdvance(title_) <= textRect.width()) break;
    }
    painter.setFont(font);
    painter.setPen(design::toQColor(current.text));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(title_, Qt::ElideRight, static_cast<int>(textRect.width())));
}

LayoutTile::LayoutTile(AppContext& context, OrvelLayout layout, QWidget* parent)
    : QAbstractButton(parent), context_(context), layout_(layout) {
    static const char* const titles[] = {"Sidebar", "Top bar", "Compact rail"};
    static const char* const help[] = {"Full sidebar with labels.", "Tab strip under the title bar; wider content.",
                                       "64 px icon-only sidebar with tooltips."};
    // The enum value is the index into both arrays, so their entries must follow the declaration
    // order of OrvelLayout, and a new layout needs an entry in both or the read goes past the end.
    const auto index = static_cast<size_t>(layout);
    setText(QString::fromUtf8(titles[index]));
    setToolTip(QString::fromUtf8(help[index])); // own text
    setAccessibleName(text());
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    design::showFocusRing(this, 10);
    auto* glyph = new LayoutGlyph(context_, layout, this);
    // Centres the glyph in a tile 104 wide: (104 - 54) / 2 = 25 on the left.
    glyph->move((104 - 54) / 2, 8);
    // Lets mouse events over the glyph go straight to the button beneath it.
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [this] {
        const auto raw = platform::rawValue(layout_);
        context_.setLayoutPreference(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
    });
    // Tiles do not store whether they are selected; paintEvent asks selected(). Repainting on this
    // signal is what clears the mark from the former tile as well as setting it on the new one.
    connect(&context_, &AppContext::layoutPreferenceChanged, this, qOverload<>(&QWidget::update));
}

// Compares the stored text with this layout's raw value, so a preference that equals no raw value
// leaves the tiles unmarked.
bool LayoutTile::selected() const {
    return context_.layoutPreference().toStdString() == platform::rawValue(layout_);
}

void LayoutTile::paintEvent(QPaintEvent*) {
    const design::Palette& p = design::paletteOf(this);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTile(painter, QRectF(rect()), p, selected(), 10, p.surface2, true);
    painter.setFont(design::OrvelFont::ui(12, QFont::Medium));
    painter.setPen(design::toQColor(p.text));
    // The title starts at 8 + 36 + 6 = 50: the top margin, the glyph's height and a gap.
    painter.drawText(QRectF(0, 8 + 36 + 6, width(), 16), Qt::AlignHCenter | Qt::AlignVCenter, text());
}

SettingsAppearanceTab::SettingsAppearanceTab(AppContext& context, QWidget* parent) : SettingsTabBase(context, parent) {
    auto* layoutSection = new design::FormSection(QStringLiteral("Layout"), QString(), this);
    auto* tiles = new QWidget;
    auto* tileLine = new QHBoxLayout(tiles);
    tileLine->setContentsMargins(0, 2, 0, 2);
    tileLine->setSpacing(10);
    for (OrvelLayout layout : platform::all<OrvelLayout>()) {
        auto* tile = new LayoutTile(context_, layout, tiles);
        tiles_.push_back(tile);
        tileLine->addWidget(tile);
    }
    tileLine->addStretch(1);
    layoutSection->addRow(tiles);
    form()->addWidget(layoutSection);

    auto* themeSection = new design::FormSection(QStringLiteral("Theme"), QString(), this);
    auto* themes = new QWidget;
    auto* stack = new QVBoxLayout(themes);
    stack->setContentsMargins(0, 4, 0, 4);
    stack->setSpacing(10);
    // Adds one grid of swatches and extends swatches_ and swatchIds_ together. The two lists must
    // stay parallel, because refresh pairs them by index across all the grids.
    const auto addGrid = [&](const std::vector<std::pair<QString, const design::Palette*>>& entries) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(10);
        constexpr int kColumns = 4;
        for (size_t i = 0; i < entries.size(); ++i) {
            auto* swatch = new ThemeSwatch(context_, entries[i].first, entries[i].second, themes);
            swatches_.push_back(swatch);
            swatchIds_.push_back(entries[i].second ? std::optional(entries[i].second->id) : std::nullopt);
            // A copy for the click handler, which runs long after the loop; a reference into
            // swatchIds_ would dangle once the vector grows.
            const auto id = swatchIds_.back();
            connect(swatch, &QAbstractButton::clicked, this, [this, id] {
                if (id) {
                    context_.setThemeFixed(*id);
                } else {
                    context_.setThemeSystem();
                }
            });
            // Fills row by row: the sixth entry, i = 5, goes to row 1, column 1.
            grid->addWidget(swatch, static_cast<int>(i) / kColumns, static_cast<int>(i) % kColumns);
        }
        // The empty fifth column takes the spare width, so a grid with few entries stays at the
        // leading edge.
        grid->setColumnStretch(kColumns, 1);
        stack->addLayout(grid);
    };
    const auto groupLabel = [&](const QString& text) {
        auto* label = plainLabel(text.toUpper(), design::OrvelFont::ui(10.5, QFont::DemiBold), themes);
        QFont font = label->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        label->setFont(font);
        stack->addSpacing(2);
        label->setObjectName(QStringLiteral("groupLabel"));
        label->setRole(design::ColorRole::textMuted);
        stack->addWidget(label);
    };
    addGrid({{QStringLiteral("Match system"), nullptr}});
    const auto entries = [](const std::vector<const design::Palette*>& palettes) {
        std::vector<std::pair<QString, const design::Palette*>> list;
        for (const design::Palette* palette : palettes)
            list.emplace_back(QString::fromStdString(palette->displayName()), palette);
        return list;
    };
    groupLabel(QStringLiteral("Premium"));
    addGrid(entries(design::Palette::premium()));
    groupLabel(QStringLiteral("Classic"));
    addGrid(entries(design::Palette::classic()));
    themeSection->addRow(themes);
    form()->addWidget(themeSection);
    form()->addStretch(1);
    connect(&context_, &AppContext::themePreferenceChanged, this, &SettingsAppearanceTab::refresh);
    refresh();
}

// The "Match system" swatch carries the empty id, so it is the one marked when no theme is fixed.
void SettingsAppearanceTab::refresh() {
    const auto fixed = context_.fixedThemeId();
    for (size_t i = 0; i < swatches_.size(); ++i) swatches_[i]->setSelected(swatchIds_[i] == fixed);
}

} // namespace orvel::app
