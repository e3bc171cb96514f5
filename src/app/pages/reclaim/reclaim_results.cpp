#include "app/pages/reclaim/reclaim_results.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/pages/reclaim/reclaim_model.h"
#include "app/pages/reclaim/reclaim_row.h"
#include "app/services/reclaim_scheduler.h"
#include "design/badge.h"
#include "design/divider.h"
#include "design/empty_state.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/search_field.h"
#include "design/section_header.h"
#include "design/text_label.h"

namespace orvel::app {

using design::ColorRole;
using design::qs;
using design::OrvelFont::ui;
using reclaim::ReclaimCandidate;
using reclaim::ReclaimRisk;

namespace {

constexpr ReclaimRisk kRisks[] = {ReclaimRisk::safe, ReclaimRisk::review, ReclaimRisk::careful};

QString sentence(ReclaimRisk risk) {
    switch (risk) {
    case ReclaimRisk::safe: return QStringLiteral("Rebuilds by itself. Removing it only costs time.");
    case ReclaimRisk::review: return QStringLiteral("Probably fine. Have a look first.");
    case ReclaimRisk::careful: return QStringLiteral("Could be hard to replace. Check each one.");
    }
    return {};
}

QWidget* chevron(bool open, QWidget* parent) {
    auto* tile = new design::TextLabel(open ? QStringLiteral("\u25BE") : QStringLiteral("\u25B8"),
                                       ui(12, QFont::DemiBold), ColorRole::textMuted, parent);
    tile->setFixedWidth(12);
    return tile;
}

} // namespace

ReclaimResults::ReclaimResults(ReclaimModel& model, Workspace& workspace, QWidget* parent)
    : Card(parent), model_(model), workspace_(workspace) {
    setObjectName(QStringLiteral("results"));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* column = contentLayout();
    column->setSpacing(10);
    auto* search = new design::SearchField(QStringLiteral("Filter"), this);
    search->setFixedWidth(200);
    filter_ = search->lineEdit();
    filter_->setAccessibleName(QStringLiteral("Filter results"));
    filter_->setText(model_.search());
    connect(filter_, &QLineEdit::textChanged, this, [this](const QString& text) { model_.setSearch(text); });
    column->addWidget(new design::CardHeader(
        QStringLiteral("What can go"),
        QStringLiteral("Nothing is selected until you choose. Open a row to see the evidence and exact paths."),
        design::symbol("sparkles"), search, this));
    body_ = new QWidget(this);
    bodyLayout_ = new QVBoxLayout(body_);
    bodyLayout_->setContentsMargins(0, 0, 0, 0);
    bodyLayout_->setSpacing(10);
    column->addWidget(body_);

    // Structural changes rebuild once per turn of the event loop.
    auto queue = [this] {
        if (rebuildQueued_) return;
        rebuildQueued_ = true;
        QTimer::singleShot(0, this, [this] {
            rebuildQueued_ = false;
            rebuild();
        });
    };
    connect(&model_, &ReclaimModel::candidatesChanged, this, queue);
    connect(&model_, &ReclaimModel::searchChanged, this, queue);
    connect(&model_, &ReclaimModel::enabledRisksChanged, this, queue);
    connect(&model_, &ReclaimModel::collapsedRisksChanged, this, queue);
    connect(&model_, &ReclaimModel::infoCollapsedChanged, this, queue);
    connect(&model_, &ReclaimModel::selectedChanged, this, [this] { syncSelectButtons(); });
    rebuild();
}

std::vector<ReclaimRow*> ReclaimResults::rows() const {
    std::vector<ReclaimRow*> list;
    for (auto* row : body_->findChildren<ReclaimRow*>())
        if (!row->isHidden()) list.push_back(row);
    std::sort(list.begin(), list.end(), [this](ReclaimRow* a, ReclaimRow* b) {
        return a->mapTo(body_, QPoint()).y() < b->mapTo(body_, QPoint()).y() ||
               (a->mapTo(body_, QPoint()).y() == b->mapTo(body_, QPoint()).y() && a < b);
    });
    return list;
}

QPushButton* ReclaimResults::selectButton(ReclaimRisk risk) const {
    auto it = selectButtons_.find(risk);
    return it == selectButtons_.end() ? nullptr : it->second;
}

void ReclaimResults::rebuild() {
    setVisible(model_.scheduler().lastReport().has_value());
    while (auto* item = bodyLayout_->takeAt(0)) {
        if (auto* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    selectButtons_.clear();
    if (model_.candidates().empty()) {
        bodyLayout_->addWidget(
            new design::EmptyState(design::symbol("checkmark.seal"), QStringLiteral("Nothing to free"),
                                   QStringLiteral("Orvel found nothing worth removing. Your Mac looks tidy."), body_));
        return;
    }
    if (model_.filtered().empty()) {
        auto* none = new design::TextLabel(QStringLiteral("No results match \u201C") + model_.search() +
                                               QStringLiteral("\u201D."),
                                           ui(13), ColorRole::textMuted, body_);
        none->setContentsMargins(0, 8, 0, 8);
        none->setObjectName(QStringLiteral("noMatch"));
        bodyLayout_->addWidget(none);
        return;
    }
    for (ReclaimRisk risk : kRisks) {
        const auto items = model_.removable(risk);
        if (!items.empty()) bodyLayout_->addWidget(riskSection(risk, items));
    }
    const auto info = model_.informational();
    if (!info.empty()) bodyLayout_->addWidget(infoSection(info));
    syncSelectButtons();
}

QWidget* ReclaimResults::riskSection(ReclaimRisk risk, const std::vector<ReclaimCandidate>& items) {
    const bool open = !model_.collapsedRisks().contains(risk);
    int64_t total = 0;
    for (const auto& c : items) total = reclaim::saturatingAdd(total, c.bytes);
    auto* box = sectionBox(QStringLiteral("section-") + riskName(risk).toLower());
    auto* column = static_cast<QVBoxLayout*>(box->layout());

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 2, 0, 2);
    header->setSpacing(10);
    auto* fold = new ClickArea([this, risk] { model_.toggleSection(risk); }, box);
    fold->setObjectName(QStringLiteral("fold"));
    auto* line = new QHBoxLayout(fold);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    line->addWidget(chevron(open, fold));
    line->addWidget(makeRiskBadge(risk, fold));
    const QString count = qs(design::OrvelText::count(static_cast<int64_t>(items.size()), "item"));
    line->addWidget(new design::TextLabel(count, ui(12.5, QFont::Medium), ColorRole::text2, fold));
    auto* say = new design::TextLabel(sentence(risk), ui(12), ColorRole::textMuted, fold);
    say->setElideMode(Qt::ElideRight);
    say->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(say, 1);
    line->addSpacing(8);
    const QString totalText = qs(design::OrvelText::bytes(total));
    auto* totalLabel = new design::TextLabel(totalText, ui(13.5, QFont::DemiBold), ColorRole::text, fold);
    totalLabel->setTabularDigits(true);
    line->addWidget(totalLabel);
    fold->setAccessibleName(riskName(risk) + ", " + count + ", " + totalText);
    fold->setAccessibleDescription(open ? QStringLiteral("Collapse section") : QStringLiteral("Expand section"));
    header->addWidget(fold, 1);

    auto* select = new QPushButton(box);
    select->setFlat(true);
    select->setCursor(Qt::PointingHandCursor);
    select->setFont(ui(12, QFont::Medium));
    select->setObjectName(QStringLiteral("select"));
    connect(select, &QPushButton::clicked, this, [this, risk] {
        if (model_.allSelected(risk))
            model_.deselectAll(risk);
        else
            model_.selectAll(risk);
    });
    selectButtons_[risk] = select;
    header->addWidget(select);
    column->addLayout(header);

    if (open) addRows(column, items, box);
    return box;
}

QWidget* ReclaimResults::infoSection(const std::vector<ReclaimCandidate>& items) {
    const bool open = !model_.infoCollapsed();
    auto* box = sectionBox(QStringLiteral("section-information"));
    auto* column = static_cast<QVBoxLayout*>(box->layout());
    auto* fold = new ClickArea([this] { model_.setInfoCollapsed(!model_.infoCollapsed()); }, box);
    fold->setObjectName(QStringLiteral("fold"));
    fold->setContentsMargins(0, 2, 0, 2);
    auto* line = new QHBoxLayout(fold);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(10);
    line->addWidget(chevron(open, fold));
    line->addWidget(new design::Badge(QStringLiteral("Information"), design::OrvelTone::info,
                                      design::symbol("info.circle.fill"), fold));
    const QString count = qs(design::OrvelText::count(static_cast<int64_t>(items.size()), "item"));
    line->addWidget(new design::TextLabel(count, ui(12.5, QFont::Medium), ColorRole::text2, fold));
    auto* say = new design::TextLabel(QStringLiteral("Orvel will not remove these. Not counted in the totals."), ui(12),
                                      ColorRole::textMuted, fold);
    say->setElideMode(Qt::ElideRight);
    say->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    line->addWidget(say, 1);
    line->addSpacing(8);
    fold->setAccessibleName(QStringLiteral("Information, ") + count + QStringLiteral(", not counted in totals"));
    fold->setAccessibleDescription(open ? QStringLiteral("Collapse section") : QStringLiteral("Expand section"));
    column->addWidget(fold);
    if (open) addRows(column, items, box);
    return box;
}

QWidget* ReclaimResults::sectionBox(const QString& name) {
    auto* box = new QWidget(body_);
    box->setObjectName(name);
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(new design::Divider(box));
    column->addSpacing(8);
    return box;
}

void ReclaimResults::addRows(QVBoxLayout* column, const std::vector<ReclaimCandidate>& items, QWidget* box) {
    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 4, 0, 0);
    rows->setSpacing(0);
    for (const auto& c : items) rows->addWidget(new ReclaimRow(model_, c, workspace_, box));
    column->addLayout(rows);
}

void ReclaimResults::syncSelectButtons() {
    for (auto& [risk, button] : selectButtons_) {
        const bool all = model_.allSelected(risk);
        button->setText(all ? QStringLiteral("Deselect") : QStringLiteral("Select all"));
        button->setAccessibleName((all ? QStringLiteral("Deselect all ") : QStringLiteral("Select all ")) +
                                  riskName(risk) + QStringLiteral(" items"));
    }
}

} // namespace orvel::app
