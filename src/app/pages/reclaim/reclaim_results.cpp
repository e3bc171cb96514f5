/*
 * Shows the findings card: a filter field above either the list, a message that there is nothing
 * to free, or a line saying the filter matches nothing. Typed text goes to the model, and the
 * model's signals lead back to sync(), which chooses among the three. The whole card stays hidden
 * until the scheduler has a report.
 */
#include "app/pages/reclaim/reclaim_results.h"

#include <QLineEdit>
#include <QVBoxLayout>

#include "app/pages/reclaim/reclaim_model.h"
#include "app/pages/reclaim/reclaim_results_list.h"
#include "app/services/reclaim_scheduler.h"
#include "design/empty_state.h"
#include "design/orvel_font.h"
#include "design/search_field.h"
#include "design/section_header.h"
#include "design/text_label.h"

namespace orvel::app {

using design::ColorRole;
using design::OrvelFont::ui;

ReclaimResults::ReclaimResults(ReclaimModel& model, Workspace& workspace, QWidget* parent)
    : Card(parent), model_(model) {
    setObjectName(QStringLiteral("results"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* column = contentLayout();
    column->setSpacing(10);
    auto* search = new design::SearchField(QStringLiteral("Filter"), this);
    search->setFixedWidth(200);
    filter_ = search->lineEdit();
    filter_->setAccessibleName(QStringLiteral("Filter results"));
    // Filled before the signal is connected, so taking over the model's search does not send it
    // straight back as a change.
    filter_->setText(model_.search());
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { model_.setSearch(text); });
    column->addWidget(new design::CardHeader(
        QStringLiteral("What can go"),
        QStringLiteral("Nothing is selected until you choose. Open a row to see the evidence and exact paths."),
        design::symbol("sparkles"), search, this));
    nothing_ =
        new design::EmptyState(design::symbol("checkmark.seal"), QStringLiteral("Nothing to free"),
                               QStringLiteral("Orvel found nothing worth removing. Your computer looks tidy."), this);
    column->addWidget(nothing_);
    noMatch_ = new design::TextLabel(QString(), ui(13), ColorRole::textMuted, this);
    noMatch_->setContentsMargins(0, 8, 0, 8);
    noMatch_->setObjectName(QStringLiteral("noMatch"));
    column->addWidget(noMatch_);
    list_ = new ReclaimResultsList(model_, workspace, this);
    column->addWidget(list_);

    // The braced list needs signals of one member-pointer type; one with a different signature, or
    // from another class like the scheduler's below, is connected separately.
    for (auto signal :
         {&ReclaimModel::candidatesChanged, &ReclaimModel::searchChanged, &ReclaimModel::enabledRisksChanged})
        connect(&model_, signal, this, &ReclaimResults::sync);
    connect(&model_.scheduler(), &ReclaimScheduler::lastReportChanged, this, &ReclaimResults::sync);
    sync();
}

void ReclaimResults::sync() {
    setVisible(model_.scheduler().lastReport().has_value());
    // With no candidates the first message wins, even if a filter is typed. With 12 candidates and
    // none passing the filter, the no-match line shows; otherwise the list does.
    const bool none = model_.candidates().empty();
    const bool noMatch = !none && model_.filtered().empty();
    nothing_->setVisible(none);
    noMatch_->setVisible(noMatch);
    if (noMatch)
        noMatch_->setText(QStringLiteral("No results match \u201C") + model_.search() + QStringLiteral("\u201D."));
    list_->setVisible(!none && !noMatch);
}

} // namespace orvel::app
