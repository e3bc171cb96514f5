/*
 * Shows how used space developed, as a card with a header, an optional badge and one of three
 * bodies: a skeleton while loading, a chart from two points on, or a waiting text.
 * makeStorageTrendView() ties the view to the service, whose signals lead to setValues(), and that
 * rebuilds the whole column if a value differs. The chart takes its vertical range from
 * StorageTexts::trendDomain() and its axis marks from two helpers. The label getters use those
 * same helpers, so their text follows what is painted.
 */
#include "app/pages/storage/storage_trend_card.h"

#include <cmath>

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/pages/storage/storage_texts.h"
#include "design/badge.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "platform/calendar.h"

namespace orvel::app {

using design::ColorRole;
using Point = StorageMonitorService::Point;

namespace {

// Space left of the plot for the byte labels; kBottomAxis is the space below it for the day
// labels.
constexpr double kLeftAxis = 64;
constexpr double kBottomAxis = 18;

// About `count` round values (1, 2 or 5 times a power of ten) inside the range.
std::vector<double> niceMarks(double lo, double hi, int count) {
    std::vector<double> marks;
    // An empty or infinite range gives no marks, as the logarithm and the step below would have no
    // usable value.
    if (!(hi > lo) || !std::isfinite(hi - lo)) return marks;
    const double raw = (hi - lo) / count;
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    double step = power;
    // For 50 to 350 and a count of 3, raw is 100 and the step becomes 100, giving marks at 100,
    // 200 and 300. The factor 10 covers a raw value above five times the power.
    for (double f : {1.0, 2.0, 5.0, 10.0}) {
        step = f * power;
        if (step >= raw) break;
    }
    // Starts at the first multiple of step that is not below lo. The limit of 10 also ends the
    // loop if v is so large that adding step no longer changes it.
    for (double v = std::ceil(lo / step) * step; v <= hi && marks.size() < 10; v += step) marks.push_back(v);
    return marks;
}

// About four days spread over the points' span.
std::vector<storage::TimePoint> dayMarks(const std::vector<Point>& points) {
    std::vector<storage::TimePoint> marks;
    if (points.empty()) return marks;
    const auto first = points.front().date;
    const auto last = points.back().date;
    const int n = points.size() < 4 ? static_cast<int>(points.size()) : 4;
    for (int i = 0; i < n; ++i) {
        // Marks are spread evenly in time and need not fall on a recorded point: over nine days,
        // four marks land on days 0, 3, 6 and 9. A single point is handled apart, since n - 1
        // would be 0.
        const auto t = n == 1 ? first : first + (last - first) * i / (n - 1);
        // Marks that fall on the same local date are merged, so a short span does not repeat a
        // label.
        if (marks.empty() || platform::localDate(marks.back()) != platform::localDate(t)) marks.push_back(t);
    }
    return marks;
}

} // namespace

StorageTrendChart::StorageTrendChart(QWidget* parent) : ThemedWidget(parent) {
    setFixedHeight(130);
    setAccessibleName(QStringLiteral("Used space chart"));
}

void StorageTrendChart::setPoints(const std::vector<Point>& points, const std::string& sentence) {
    points_ = points;
    // The labels and the line are only painted, so the sentence gives assistive tools a text for
    // what the chart shows.
    setAccessibleDescription(design::qs(sentence));
    update();
}

QStringList StorageTrendChart::dayLabels() const {
    QStringList labels;
    for (const auto& t : dayMarks(points_)) labels << design::qs(platform::formatDateSkeleton(t, "MMMd"));
    return labels;
}

// Uses the same range, count and limit as paintEvent(); change them in both places. Unlike
// painting, it does not require two points.
QStringList StorageTrendChart::byteLabels() const {
    const auto [lo, hi] = StorageTexts::trendDomain(points_);
    QStringList labels;
    for (double v : niceMarks(lo, hi, 3)) {
        // Converting a double outside the int64_t range is undefined. The limit lies just under
        // the largest value, about 9.223e18.
        if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) continue;
        labels << design::qs(design::OrvelText::bytes(static_cast<int64_t>(v)));
    }
    return labels;
}

void StorageTrendChart::paintEvent(QPaintEvent*) {
    if (points_.size() < 2) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At the fixed height of 130 the plot is 108 high, after 4 above and 18 below.
    const QRectF plot(kLeftAxis, 4, width() - kLeftAxis - 4, height() - 4 - kBottomAxis);
    if (plot.width() <= 4 || plot.height() <= 4) return;
    const auto [lo, hi] = StorageTexts::trendDomain(points_);
    const double t0 = std::chrono::duration<double>(points_.front().date.time_since_epoch()).count();
    const double t1 = std::chrono::duration<double>(points_.back().date.time_since_epoch()).count();
    auto xOf = [&](storage::TimePoint t) {
        const double s = std::chrono::duration<double>(t.time_since_epoch()).count();
        // When the first and last point share one time there is no span to divide by, and
        // everything is drawn at the centre.
        return t1 > t0 ? plot.left() + (s - t0) / (t1 - t0) * plot.width() : plot.center().x();
    };
    // Screen y grows downwards, so lo maps to the bottom edge and hi to the top. trendDomain()
    // returns a top above the bottom, which keeps the divisor from being 0.
    auto yOf = [&, lo = lo, hi = hi](double v) { return plot.bottom() - (v - lo) / (hi - lo) * plot.height(); };

    // Grid lines and byte labels.
    const QFont axisFont = design::OrvelFont::ui(10);
    painter.setFont(axisFont);
    const QFontMetricsF metrics(axisFont);
    for (double v : niceMarks(lo, hi, 3)) {
        const double y = yOf(v);
        painter.setPen(QPen(role(ColorRole::border), 1));
        painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
        if (std::isfinite(v) && std::fabs(v) < 9.2e18) {
            painter.setPen(role(ColorRole::textMuted));
            // The box is centred on the grid line and ends 6 pixels before the plot, so labels of
            // different length line up on the right.
            painter.drawText(QRectF(0, y - metrics.height() / 2, kLeftAxis - 6, metrics.height()),
                             Qt::AlignRight | Qt::AlignVCenter,
                             design::qs(design::OrvelText::bytes(static_cast<int64_t>(v))));
        }
    }
    // Day labels.
    painter.setPen(role(ColorRole::textMuted));
    for (const auto& t : dayMarks(points_)) {
        const QString label = design::qs(platform::formatDateSkeleton(t, "MMMd"));
        const double w = metrics.horizontalAdvance(label);
        const double x = std::clamp(xOf(t) - w / 2, plot.left(), plot.right() - w);
        painter.drawText(QPointF(x, height() - 4), label);
    }
    // Area and line, straight segments between the days.
    QPainterPath line;
    for (size_t i = 0; i < points_.size(); ++i) {
        const QPointF pt(xOf(points_[i].date), yOf(static_cast<double>(points_[i].usedBytes)));
        if (i == 0)
            line.moveTo(pt);
        else
            line.lineTo(pt);
    }
    QPainterPath area = line;
    // Closes the shape along the baseline, from the last day back to the first. line stays an open
    // path, so the stroke does not run around the filled area.
    area.lineTo(QPointF(xOf(points_.back().date), plot.bottom()));
    area.lineTo(QPointF(xOf(points_.front().date), plot.bottom()));
    area.closeSubpath();
    QLinearGradient gradient(plot.topLeft(), plot.bottomLeft());
    gradient.setColorAt(0, design::toQColor(p().accent, 0.28));
    gradient.setColorAt(1, design::toQColor(p().accent, 0.02));
    painter.save();
    // The 2 pixels at the sides leave room for the stroke's width and round ends. save() and
    // restore() confine the clip to the area and the line.
    painter.setClipRect(plot.adjusted(-2, -4, 2, 0));
    painter.fillPath(area, gradient);
    painter.setPen(QPen(role(ColorRole::accent), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(line);
    painter.restore();
}

StorageTrendView::StorageTrendView(QWidget* parent) : QWidget(parent) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    // Fills the column at once, so the view has content before the first setValues().
    rebuild();
}

void StorageTrendView::setValues(const std::vector<Point>& points, bool loaded, const std::string& sentence,
                                 std::optional<int64_t> currentFree) {
    // Each service signal delivers all values again, often unchanged. Stopping here avoids
    // replacing the widgets for nothing.
    if (points == points_ && loaded == loaded_ && sentence == sentence_ && currentFree == currentFree_) return;
    points_ = points;
    loaded_ = loaded;
    sentence_ = sentence;
    currentFree_ = currentFree;
    rebuild();
}

QString StorageTrendView::subtitle() const {
    return subtitle_;
}
QString StorageTrendView::badgeText() const {
    return badge_;
}
QString StorageTrendView::sentenceText() const {
    // isHidden() reports the label's own flag. isVisible() would also be false while a parent is
    // not shown, and the text would seem to be missing.
    return sentenceLabel_ && !sentenceLabel_->isHidden() ? sentenceLabel_->text() : QString();
}

void StorageTrendView::rebuild() {
    while (auto* item = column_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    // The old chart and label are about to be deleted, and only the chart body creates new ones.
    // In the other bodies these pointers must stay null, which sentenceText() relies on.
    chart_ = nullptr;
    sentenceLabel_ = nullptr;
    subtitle_ = design::qs(StorageTexts::trendSubtitle(points_, currentFree_));
    auto badge = StorageTexts::weekBadge(points_);
    badge_ = badge ? design::qs(badge->text) : QString();
    QWidget* trailing = nullptr;
    if (badge) trailing = new design::Badge(badge_, badge->tone, design::symbol(badge->symbol), this);
    column_->addWidget(new design::CardHeader(QStringLiteral("Storage trend"), subtitle_,
                                              design::symbol("chart.xyaxis.line"), trailing, this));
    // Tested before the number of points, so a history still being loaded is not presented as one
    // with too few days.
    if (!loaded_) {
        body_ = Body::skeleton;
        column_->addWidget(new design::Skeleton(std::nullopt, 120, this));
        column_->addWidget(new design::Skeleton(220, 10, this));
    } else if (points_.size() >= 2) {
        body_ = Body::chart;
        chart_ = new StorageTrendChart(this);
        chart_->setPoints(points_, sentence_);
        column_->addWidget(chart_);
        sentenceLabel_ =
            new design::TextLabel(design::qs(sentence_), design::OrvelFont::ui(12), ColorRole::text2, this);
        sentenceLabel_->setWordWrap(true);
        sentenceLabel_->setMaxLines(2);
        // An empty sentence hides the label, so it takes no space in the column.
        sentenceLabel_->setHidden(sentence_.empty());
        column_->addWidget(sentenceLabel_);
    } else {
        body_ = Body::waiting;
        auto* waiting = new QWidget(this);
        waiting->setMinimumHeight(120);
        auto* stack = new QVBoxLayout(waiting);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(8);
        auto* icon = new design::TextLabel(
            QString(QChar(design::Symbols::codepoint("chart.line.uptrend.xyaxis").value_or(u'?'))),
            design::Symbols::font(20), ColorRole::textMuted, waiting);
        stack->addWidget(icon);
        auto* text = new design::TextLabel(
            QStringLiteral("Orvel records free space once a day. The chart appears after a couple of days."),
            design::OrvelFont::ui(12.5), ColorRole::textMuted, waiting);
        text->setWordWrap(true);
        stack->addWidget(text);
        stack->addStretch(1);
        column_->addWidget(waiting);
    }
}

StorageTrendView* makeStorageTrendView(StorageMonitorService& service, std::optional<int64_t> currentFree,
                                       QWidget* parent) {
    auto* view = new StorageTrendView(parent);
    // currentFree is copied and stays as it was when the view was made; the other values are
    // fetched from the service on each call.
    auto update = [view, &service, currentFree] {
        view->setValues(service.points(), service.historyLoaded(), service.trend(), currentFree);
    };
    // Shows what the service already has, as no signal may follow for values that were set
    // earlier.
    update();
    for (auto signal : {&StorageMonitorService::pointsChanged, &StorageMonitorService::trendChanged,
                        &StorageMonitorService::historyLoadedChanged})
        QObject::connect(&service, signal, view, update);
    return view;
}

} // namespace orvel::app
