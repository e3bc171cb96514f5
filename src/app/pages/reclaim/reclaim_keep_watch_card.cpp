/*
 * Edits the scheduler's scan schedule and low space warning, and tells when the last scan was and
 * when the next is due. A control changes a copy of the scheduler's settings or calls its setter,
 * and sync() then reads everything back, so the widgets show what was stored and not what was
 * clicked. Relative times are measured against one shared clock, whose moves also lead to sync().
 * The text and threshold functions keep no state and take the current time or value as arguments.
 */
#include "app/pages/reclaim/reclaim_keep_watch_card.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "app/services/reclaim_scheduler.h"
#include "design/notice.h"
#include "design/orvel_font.h"
#include "design/orvel_segmented.h"
#include "design/orvel_text.h"
#include "design/orvel_toggle.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/shown_time.h"
#include "design/text_label.h"
#include "platform/formatters.h"

namespace orvel::app {

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;
using reclaim::ReclaimSchedule;

namespace {

// The stepper's limits in gigabytes, shared by the clamp in steppedThreshold() and the enabling of
// the two buttons in sync(), so a button goes dead exactly where a step would have no effect.
constexpr double kLowest = 5;
constexpr double kHighest = 200;

// Toward zero, saturated at the 64-bit range; NaN is 0.
int64_t wholeNumber(double value) {
    // NaN must be caught first: it fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(value)) return 0;
    // The constant is 2^63, one more than INT64_MAX, which a double cannot hold exactly. Values
    // from there on cannot be cast, so they saturate. Inside the range 19.9 gives 19 and -0.5
    // gives 0.
    if (value >= 9.2233720368547758e18) return INT64_MAX;
    if (value <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(std::trunc(value));
}

} // namespace

// Builds the line from up to three parts. Without a scan it begins "Last scan never", and with the
// schedule off or no due time the middle part is left out.
std::string lastScanText(std::optional<reclaim::TimePoint> scannedAt, ReclaimSchedule schedule,
                         std::optional<reclaim::TimePoint> nextDue, reclaim::TimePoint now) {
    std::string text = "Last scan " + (scannedAt ? design::OrvelText::relative(*scannedAt, now) : std::string("never"));
    if (schedule != ReclaimSchedule::off && nextDue) {
        // A due time equal to now already counts as due, so the relative wording is used only for
        // times still ahead.
        if (*nextDue <= now)
            text += " \u00B7 next scan is due";
        else
            text += " \u00B7 next " + platform::relativeTimeNamed(*nextDue, now);
    }
    return text + " \u00B7 only while Orvel is open";
}

std::string thresholdLabel(double gigabytes, double percent) {
    return "Below " + std::to_string(wholeNumber(gigabytes)) + " GB or " + std::to_string(wholeNumber(percent)) +
           "% free";
}

double steppedThreshold(double gigabytes, int direction) {
    // Adding a step to NaN or an infinity would not give a usable number. NaN and minus infinity
    // restart at 5, plus infinity at 200, whatever the direction.
    if (!std::isfinite(gigabytes)) return std::isnan(gigabytes) || gigabytes < 0 ? kLowest : kHighest;
    // The step is added before clamping and is not rounded to a multiple of 5: 7 up gives 12, 198
    // up gives 200 and 5 down stays 5.
    return std::clamp(gigabytes + 5.0 * direction, kLowest, kHighest);
}

ReclaimKeepWatchCard::ReclaimKeepWatchCard(ReclaimScheduler& scheduler, QWidget* parent)
    : Card(parent), scheduler_(scheduler) {
    setObjectName(QStringLiteral("keepWatch"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    auto* column = contentLayout();
    column->setSpacing(12);
    column->addWidget(new design::CardHeader(
        QStringLiteral("Keep watch"), QStringLiteral("Orvel scans and tells you. It never removes anything by itself."),
        design::symbol("bell.badge"), nullptr, this));

    auto* scheduleRow = new QHBoxLayout;
    scheduleRow->setSpacing(10);
    scheduleRow->addWidget(new design::TextLabel(QStringLiteral("Scan automatically"), ui(13), ColorRole::text, this));
    scheduleRow->addStretch(1);
    scheduleRow->addSpacing(8);
    // Each option carries the schedule's integer value, which the selectionChanged handler casts
    // back to the enum.
    QList<design::OrvelSegmented::Option> options;
    for (auto value : platform::all<ReclaimSchedule>())
        options.append({static_cast<int>(value), qs(reclaim::label(value))});
    schedule_ = new design::OrvelSegmented(options, static_cast<int>(scheduler_.settings().schedule), this);
    schedule_->setAccessibleName(QStringLiteral("Scan schedule"));
    connect(schedule_, &design::OrvelSegmented::selectionChanged, this, [this](const QVariant& value) {
        // Only one field of the copy changes, so the other settings are written back as they were.
        auto settings = scheduler_.settings();
        settings.schedule = static_cast<ReclaimSchedule>(value.toInt());
        scheduler_.setSettings(settings);
    });
    scheduleRow->addWidget(schedule_);
    column->addLayout(scheduleRow);

    alerts_ = new design::OrvelToggle(QStringLiteral("Tell me when space is low"), this);
    alerts_->setFont(ui(13));
    // clicked comes from the user's action, not from setChecked(), so the setChecked() in sync()
    // cannot write back to the scheduler.
    connect(alerts_, &QAbstractButton::clicked, this, [this](bool on) {
        scheduler_.setAlertsEnabled(on);
        sync(); // the switch follows what was stored
    });
    column->addWidget(alerts_);

    stepper_ = new QWidget(this);
    auto* stepRow = new QHBoxLayout(stepper_);
    stepRow->setContentsMargins(0, 0, 0, 0);
    stepRow->setSpacing(8);
    stepperLabel_ = new design::TextLabel(QString(), ui(12.5), ColorRole::text2, stepper_);
    stepperLabel_->setTabularDigits(true);
    stepRow->addWidget(stepperLabel_);
    stepRow->addStretch(1);
    down_ = new QPushButton(QStringLiteral("\u2212"), stepper_);
    up_ = new QPushButton(QStringLiteral("+"), stepper_);
    for (auto* b : {down_, up_}) {
        b->setFixedSize(26, 22);
        b->setFont(ui(13, QFont::Medium));
        stepRow->addWidget(b);
    }
    down_->setAccessibleName(QStringLiteral("Low space threshold in gigabytes, lower"));
    up_->setAccessibleName(QStringLiteral("Low space threshold in gigabytes, higher"));
    stepper_->setAccessibleName(QStringLiteral("Low space threshold in gigabytes"));
    connect(down_, &QPushButton::clicked, this, [this] { step(-1); });
    connect(up_, &QPushButton::clicked, this, [this] { step(+1); });
    column->addWidget(stepper_);

    denied_ = new design::Notice(design::OrvelTone::warn, QStringLiteral("Notifications are off"),
                                 QStringLiteral("No notification service is running."), this);
    column->addWidget(denied_);
    column->addStretch(1);
    lastScan_ = new design::TextLabel(QString(), ui(12), ColorRole::textMuted, this);
    lastScan_->setWordWrap(true);
    column->addWidget(lastScan_);

    connect(&scheduler_, &ReclaimScheduler::settingsChanged, this, &ReclaimKeepWatchCard::sync);
    // Slots run in the order they were connected, so the shared time is told to move on before the
    // sync() connected to the same signal further down reads it.
    connect(&scheduler_, &ReclaimScheduler::lastReportChanged, this, [] { design::ShownTime::instance().moveOn(); });
    connect(&design::ShownTime::instance(), &design::ShownTime::moved, this, &ReclaimKeepWatchCard::sync);
    connect(&scheduler_, &ReclaimScheduler::lastReportChanged, this, &ReclaimKeepWatchCard::sync);
    connect(&scheduler_, &ReclaimScheduler::notificationsDeniedChanged, this, &ReclaimKeepWatchCard::sync);
    // Visibility, labels and the enabled state are not set while building, so this call must come
    // after the last widget is created.
    sync();
}

// Changes only the gigabyte limit and touches no widget; the label and buttons follow through
// settingsChanged. The percentage has no control here.
void ReclaimKeepWatchCard::step(int direction) {
    auto settings = scheduler_.settings();
    settings.lowSpaceGB = steppedThreshold(settings.lowSpaceGB, direction);
    scheduler_.setSettings(settings);
}

void ReclaimKeepWatchCard::sync() {
    const auto& settings = scheduler_.settings();
    schedule_->setSelection(static_cast<int>(settings.schedule), true);
    alerts_->setChecked(settings.alertsEnabled);
    stepper_->setVisible(settings.alertsEnabled);
    stepperLabel_->setText(qs(thresholdLabel(settings.lowSpaceGB, settings.lowSpacePercent)));
    // The conditions are negated so that a NaN threshold, which fails both comparisons, leaves
    // both buttons enabled; a click on either then sets 5. With a stored 3 only the upper button
    // works, and it leads to 8.
    down_->setEnabled(!(settings.lowSpaceGB <= kLowest));
    up_->setEnabled(!(settings.lowSpaceGB >= kHighest));
    denied_->setVisible(scheduler_.notificationsDenied());
    // The time every card tells relative times against, so this line and the hero agree.
    const auto now = design::ShownTime::instance().now();
    const auto& report = scheduler_.lastReport();
    // Without a report the scan time is empty and the line says "never".
    lastScan_->setText(qs(lastScanText(report ? std::optional(report->scannedAt) : std::nullopt, settings.schedule,
                                       scheduler_.nextScanDue(now), now)));
}

} // namespace orvel::app
