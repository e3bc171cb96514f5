/*
 * Supplies what the Settings tabs share: conversion between bytes and gigabytes, small factories
 * for labels, buttons and rows, the failure notice, and the base page. The base constructor puts a
 * form layout inside a scroll area, and derived tabs add their sections to that layout. The row
 * factories reparent the control they are given, so callers can create it without a parent.
 */
#include "app/shell/settings_tabs.h"

#include <cmath>
#include <limits>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/services/settings_model.h"
#include "app/shell/settings_form.h"
#include "design/column_scroll_area.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_toggle.h"
#include "design/role_label.h"

namespace orvel::app {

using core::OrganizerSettings;

double gigabytesFromBytes(int64_t bytes) {
    // A double holds whole numbers exactly only up to 2^53, so for larger sizes the lowest digits
    // may not survive a round trip.
    return static_cast<double>(bytes) / static_cast<double>(OrganizerSettings::gigabyte);
}

int64_t bytesFromGigabytes(double gigabytes) {
    // Comparisons with not-a-number are false, so it has to be tested by name; otherwise it would
    // slip past both limits and reach the cast, where the result is undefined.
    if (std::isnan(gigabytes) || gigabytes < 0) return 0;
    // Rounding comes before the cast because the cast drops the fraction, and a product a hair
    // below a whole byte would lose that byte.
    const double bytes = std::round(gigabytes * static_cast<double>(OrganizerSettings::gigabyte));
    // 2^63 itself does not fit; clamp rather than wrap.
    if (bytes >= 9223372036854775808.0) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(bytes);
}

design::RoleLabel* plainLabel(const QString& text, const QFont& font, QWidget* parent, design::ColorRole role) {
    return new design::RoleLabel(text, font, role, parent);
}

QWidget* labelledRow(const QString& title, QWidget* control, QWidget* parent) {
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(plainLabel(title, design::OrvelFont::ui(13), row));
    line->addStretch(1);
    control->setParent(row);
    line->addWidget(control);
    return row;
}

QPushButton* outlineButton(const QString& text, QWidget* parent) {
    auto* button = new design::OrvelButton(text, design::OrvelButton::Style::outline, parent);
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

QAbstractButton* switchToggle(const QString& text, QWidget* parent) {
    auto* toggle = new design::OrvelToggle(text, parent);
    toggle->setAccessibleName(text);
    return toggle;
}

QWidget* switchRow(QAbstractButton* toggle) {
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    toggle->setParent(row);
    // Expanding together with the stretch of 1 gives the toggle the full width of the row; its own
    // vertical policy is kept.
    toggle->setSizePolicy(QSizePolicy::Expanding, toggle->sizePolicy().verticalPolicy());
    line->addWidget(toggle, 1);
    return row;
}

// Measures with the label's present font, so set the font before calling. The result is not
// updated when the label is resized.
QString middleElided(const QLabel* label, const QString& text, int width) {
    return label->fontMetrics().elidedText(text, Qt::ElideMiddle, width);
}

ModelMessage::ModelMessage(AppContext& context, SettingsModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    Q_UNUSED(context);
    setObjectName(QStringLiteral("modelMessage"));
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    notice_ = new design::Notice(design::OrvelTone::danger, QStringLiteral("Something went wrong"), std::nullopt, this);
    auto* dismiss = outlineButton(QStringLiteral("Dismiss"), notice_);
    // Only the model is changed here. The notice disappears through messageChanged and refresh, so
    // the view and the model cannot disagree.
    connect(dismiss, &QPushButton::clicked, this, [this] { model_.setMessage(std::nullopt); });
    notice_->addAction(dismiss);
    box->addWidget(notice_);
    connect(&model_, &SettingsModel::messageChanged, this, &ModelMessage::refresh);
    // The signal reports later changes only; this call picks up a message that was already set, or
    // hides the widget if there is none.
    refresh();
}

void ModelMessage::refresh() {
    const auto& message = model_.message();
    // Hiding the whole widget, not just the notice, also frees its place in the surrounding
    // layout.
    setVisible(message.has_value());
    notice_->setMessage(message);
}

SettingsTabBase::SettingsTabBase(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = design::columnScrollArea(this);
    auto* body = new QWidget(scroll);
    form_ = new QVBoxLayout(body);
    form_->setContentsMargins(20, 16, 20, 16);
    form_->setSpacing(16);
    scroll->setWidget(body);
    outer->addWidget(scroll);
}

bool SettingsTabBase::event(QEvent* event) {
    // The event still goes on to QWidget, so a tab that overrides themeChanged need not forward
    // anything.
    if (event->type() == design::paletteEnvironmentEvent()) themeChanged();
    return QWidget::event(event);
}

} // namespace orvel::app
