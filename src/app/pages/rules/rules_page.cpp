#include "app/pages/rules/rules_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/rules/rule_editor_sheet.h"
#include "app/pages/rules/rule_text.h"
#include "design/badge.h"
#include "design/card.h"
#include "design/divider.h"
#include "design/icon_tile.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/orvel_toggle.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "rules/rule_tokens.h"

namespace orvel::app {

using design::plainToolTip;

using design::qs;

using design::ColorRole;
using rules::Rule;

namespace {

design::TextLabel* label(const QString& text, double size, QFont::Weight weight, ColorRole role) {
    return new design::TextLabel(text, design::OrvelFont::ui(size, weight), role);
}

// The rule's position in the list on a small filled disc.
class PositionDisc : public design::ThemedWidget {
public:
    explicit PositionDisc(int position) : text_(QString::number(position)) { setFixedSize(22, 22); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(role(ColorRole::surface2));
        painter.drawEllipse(QRectF(rect()));
        painter.setFont(design::OrvelFont::ui(11.5, QFont::DemiBold));
        painter.setPen(role(ColorRole::textMuted));
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

void clear(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Hidden at once: the old content must not show through until it is deleted.
            widget->hide();
            widget->deleteLater();
        }
        if (auto* inner = item->layout()) clear(inner);
        delete item;
    }
}

QToolButton* iconButton(const char* name, const QString& tooltip, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setIcon(design::Symbols::icon(design::symbol(name),
                                          design::toQColor(design::paletteOf(parent).color(ColorRole::text2))));
    button->setToolTip(plainToolTip(tooltip));
    button->setFixedSize(22, 22);
    return button;
}

// Runs an action on a double click of the watched widget.
class DoubleClick : public QObject {
public:
    DoubleClick(QWidget* watched, std::function<void()> action) : QObject(watched), action_(std::move(action)) {
        watched->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::MouseButtonDblClick) return false;
        action_();
        return true;
    }

private:
    std::function<void()> action_;
};

} // namespace

RulesPage::RulesPage(RulesPageModel::ItemsSource currentItems, std::function<void()> onChanged, FilePanels& panels,
                     QWidget* parent)
    : QWidget(parent), currentItems_(currentItems) {
    setObjectName(QStringLiteral("rules"));
    model_ = std::make_unique<RulesPageModel>(std::move(currentItems), std::move(onChanged), panels);
    connect(model_.get(), &RulesPageModel::changed, this, &RulesPage::rebuild);
    connect(model_.get(), &RulesPageModel::rowChanged, this, &RulesPage::refreshRow);
    connect(model_.get(), &RulesPageModel::previewsChanged, this, &RulesPage::refreshBadges);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* header = new design::PageHeader(
        QStringLiteral("Rules"),
        QStringLiteral(
            "Choose where matching items are filed. Rules only change the planned destination in Review; nothing "
            "moves until you copy."),
        this);

    auto* more = new QToolButton(this);
    more->setAutoRaise(true);
    more->setIcon(design::Symbols::icon(design::symbol("ellipsis.circle"),
                                        design::toQColor(design::paletteOf(this).color(ColorRole::text2))));
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    more->setToolTip(QStringLiteral("Import, export and refresh"));
    more->setAccessibleName(QStringLiteral("More rule actions"));
    auto* moreMenu = new QMenu(more);
    moreMenu->addAction(QStringLiteral("Import Rules…"), this, [this] { model_->importRules(); });
    auto* exportAction = moreMenu->addAction(QStringLiteral("Export Rules…"), this, [this] { model_->exportRules(); });
    moreMenu->addSeparator();
    moreMenu->addAction(QStringLiteral("Refresh Match Counts"), this, [this] { model_->refreshPreview(); });
    connect(moreMenu, &QMenu::aboutToShow, this,
            [this, exportAction] { exportAction->setEnabled(!model_->rules().empty()); });
    more->setMenu(moreMenu);
    header->addAction(more);

    auto* templates = new QToolButton(this);
    templates->setText(QStringLiteral("Templates"));
    templates->setAutoRaise(true);
    templates->setPopupMode(QToolButton::InstantPopup);
    templates->setToolTip(QStringLiteral("Start from a ready-made rule"));
    auto* templateMenu = new QMenu(templates);
    const auto& all = rules::RuleTemplates::all();
    for (size_t i = 0; i < all.size(); ++i)
        templateMenu->addAction(qs(all[i].name + ": " + all[i].summary), this,
                                [this, i] { model_->startFromTemplate(static_cast<int>(i)); });
    templates->setMenu(templateMenu);
    header->addAction(templates);

    auto* add = new design::OrvelButton(QStringLiteral("New rule"), design::OrvelButton::Style::primary,
                                        design::symbol("plus"), this);
    add->setToolTip(QStringLiteral("Add a rule (⇧⌘N)"));
    connect(add, &QPushButton::clicked, this, [this] { model_->newRule(); });
    auto* shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), this);
    connect(shortcut, &QShortcut::activated, this, [this] { model_->newRule(); });
    header->addAction(add);
    column->addWidget(header);

    notice_ = new QVBoxLayout;
    column->addLayout(notice_);
    content_ = new QVBoxLayout;
    content_->setSpacing(6);
    column->addLayout(content_);
    column->addStretch(1);
    rebuild();
}

void RulesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!model_->loaded()) model_->load();
}

void RulesPage::rebuild() {
    clear(notice_);
    clear(content_);
    card_ = nullptr;
    onCount_ = nullptr;
    rowWidgets_.clear();
    badges_.clear();
    if (const auto& message = model_->message()) {
        auto* notice =
            new design::Notice(model_->isError() ? design::OrvelTone::danger : design::OrvelTone::info, qs(*message));
        auto* dismiss = new design::OrvelButton(QStringLiteral("Dismiss"), design::OrvelButton::Style::outline);
        connect(dismiss, &QPushButton::clicked, this, [this] { model_->dismissMessage(); });
        notice->addAction(dismiss);
        notice_->addWidget(notice);
    }

    if (!model_->loaded()) {
        auto* card = new design::Card;
        card->contentLayout()->setSpacing(14);
        for (int i = 0; i < 3; ++i) card->contentLayout()->addWidget(new design::Skeleton(std::nullopt, 34));
        content_->addWidget(card);
    } else if (model_->rules().empty()) {
        auto* card = new design::Card;
        auto* line = new QHBoxLayout;
        line->setSpacing(14);
        line->addWidget(new design::IconTile(design::symbol("arrow.triangle.branch"), 44, 10, 20, ColorRole::accentSoft,
                                             ColorRole::accent));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(3);
        texts->addWidget(label(QStringLiteral("No rules yet"), 15, QFont::DemiBold, ColorRole::text));
        auto* detail =
            label(QStringLiteral("Rules are optional. Start from a template such as Invoices or Screenshots, or write "
                                 "your own."),
                  12.5, QFont::Normal, ColorRole::textMuted);
        detail->setWordWrap(true);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        auto* add = new design::OrvelButton(QStringLiteral("New rule"), design::OrvelButton::Style::outline);
        connect(add, &QPushButton::clicked, this, [this] { model_->newRule(); });
        line->addWidget(add);
        card->contentLayout()->addLayout(line);
        content_->addWidget(card);
    } else {
        const auto& list = model_->rules();
        auto* on = label(qs(design::OrvelText::count(model_->enabledCount(), "rule")) + QStringLiteral(" on"), 11.5,
                         QFont::Normal, ColorRole::textMuted);
        on->setTabularDigits(true);
        onCount_ = on;
        content_->addWidget(
            new design::SectionHeader(qs(design::OrvelText::count(static_cast<int64_t>(list.size()), "rule")) +
                                          QStringLiteral(" · first match from the top wins"),
                                      on));
        auto* card = new design::Card;
        card->contentLayout()->setSpacing(0);
        badges_.resize(list.size(), nullptr);
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0) {
                auto* inset = new QHBoxLayout;
                inset->setContentsMargins(36, 0, 0, 0);
                inset->addWidget(new design::Divider);
                card->contentLayout()->addLayout(inset);
            }
            rowWidgets_.push_back(row(list[i], static_cast<int>(i)));
            card->contentLayout()->addWidget(rowWidgets_.back());
        }
        card_ = card;
        content_->addWidget(card);
    }

    if (model_->editing() && !editorOpen_)
        QMetaObject::invokeMethod(this, &RulesPage::openEditor, Qt::QueuedConnection);
    if (model_->pendingDelete() && !confirming_)
        QMetaObject::invokeMethod(this, &RulesPage::confirmDelete, Qt::QueuedConnection);
}

QWidget* RulesPage::row(const Rule& rule, int index) {
    const int count = static_cast<int>(model_->rules().size());
    const ColorRole mainRole = rule.enabled ? ColorRole::text : ColorRole::textMuted;
    auto* widget = new QWidget;
    auto* line = new QHBoxLayout(widget);
    line->setContentsMargins(6, 11, 6, 11);
    line->setSpacing(12);

    // Painted, not styled: a style sheet per row costs more than the rest of the row.
    auto* position = new PositionDisc(index + 1);
    position->setAccessibleName(QStringLiteral("Position ") + QString::number(index + 1));
    line->addWidget(position);

    auto* infoBlock = new QWidget;
    auto* info = new QVBoxLayout(infoBlock);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(3);
    new DoubleClick(infoBlock, [this, index] { model_->edit(index); });
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(
        label(rule.name.empty() ? QStringLiteral("Untitled rule") : qs(rule.name), 13.5, QFont::DemiBold, mainRole));
    {
        const auto badge = model_->badge(rule);
        auto* chip =
            new design::Badge(badge ? qs(badge->text) : QString(), badge ? badge->tone : design::OrvelTone::neutral);
        chip->setToolTip(plainToolTip(badge ? badge->tooltip : std::string()));
        chip->setVisible(badge.has_value());
        if (index >= 0 && static_cast<size_t>(index) < badges_.size()) badges_[static_cast<size_t>(index)] = chip;
        title->addWidget(chip);
    }
    title->addStretch(1);
    info->addLayout(title);
    auto* summary = label(rule.conditions.empty() ? QStringLiteral("No conditions yet")
                                                  : QStringLiteral("When ") + qs(RuleText::summary(rule)),
                          12.5, QFont::Normal, rule.enabled ? ColorRole::text2 : ColorRole::textMuted);
    summary->setWordWrap(true);
    summary->setMaxLines(2);
    info->addWidget(summary);
    auto* destination = label(QStringLiteral("↳ ") + qs(rule.action.destination), 12, QFont::Medium,
                              rule.enabled ? ColorRole::accent : ColorRole::textMuted);
    destination->setAccessibleName(QStringLiteral("Files to ") + qs(rule.action.destination));
    info->addWidget(destination);
    line->addWidget(infoBlock, 1);
    line->addSpacing(12);

    auto* up = iconButton("chevron.up", QStringLiteral("Move up (checked earlier)"), widget);
    up->setAccessibleName(QStringLiteral("Move ") + qs(rule.name) + QStringLiteral(" up"));
    up->setEnabled(index > 0);
    connect(up, &QToolButton::clicked, this, [this, index] { model_->move(index, -1); });
    auto* down = iconButton("chevron.down", QStringLiteral("Move down (checked later)"), widget);
    down->setAccessibleName(QStringLiteral("Move ") + qs(rule.name) + QStringLiteral(" down"));
    down->setEnabled(index + 1 < count);
    connect(down, &QToolButton::clicked, this, [this, index] { model_->move(index, +1); });
    line->addWidget(up);
    line->addWidget(down);

    auto* edit = new design::OrvelButton(QStringLiteral("Edit"), design::OrvelButton::Style::outline);
    connect(edit, &QPushButton::clicked, this, [this, index] { model_->edit(index); });
    line->addWidget(edit);

    auto* toggle = new design::OrvelToggle(QString());
    toggle->setChecked(rule.enabled);
    toggle->setAccessibleName(qs(rule.name) + QStringLiteral(" enabled"));
    connect(toggle, &QAbstractButton::toggled, this, [this, index](bool on) {
        QMetaObject::invokeMethod(
            this, [this, index, on] { model_->setEnabledAt(index, on); }, Qt::QueuedConnection);
    });
    line->addWidget(toggle);

    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(widget, &QWidget::customContextMenuRequested, this, [this, widget, index, count, rule](const QPoint& at) {
        QMenu menu;
        menu.addAction(QStringLiteral("Edit…"), this, [this, index] { model_->edit(index); });
        menu.addAction(rule.enabled ? QStringLiteral("Turn Off") : QStringLiteral("Turn On"), this,
                       [this, index] { model_->toggleEnabledAt(index); });
        menu.addAction(QStringLiteral("Duplicate"), this, [this, index] { model_->duplicate(index); });
        menu.addSeparator();
        menu.addAction(QStringLiteral("Move Up"), this, [this, index] { model_->move(index, -1); })
            ->setEnabled(index > 0);
        menu.addAction(QStringLiteral("Move Down"), this, [this, index] { model_->move(index, +1); })
            ->setEnabled(index + 1 < count);
        menu.addSeparator();
        menu.addAction(QStringLiteral("Delete Rule…"), this, [this, index] { model_->requestDelete(index); });
        menu.exec(widget->mapToGlobal(at));
    });
    return widget;
}

void RulesPage::refreshRow(int index) {
    const auto& list = model_->rules();
    if (!card_ || index < 0 || static_cast<size_t>(index) >= rowWidgets_.size() || rowWidgets_.size() != list.size()) {
        rebuild();
        return;
    }
    QWidget* old = rowWidgets_[static_cast<size_t>(index)];
    QWidget* fresh = row(list[static_cast<size_t>(index)], index);
    delete card_->contentLayout()->replaceWidget(old, fresh);
    rowWidgets_[static_cast<size_t>(index)] = fresh;
    // The switch that asked is inside the old row: deleted once its event is over.
    old->hide();
    old->deleteLater();
    // Enabling or disabling one rule moves matches between the others.
    refreshBadges();
    if (onCount_)
        onCount_->setText(qs(design::OrvelText::count(model_->enabledCount(), "rule")) + QStringLiteral(" on"));
}

void RulesPage::refreshBadges() {
    const auto& list = model_->rules();
    for (size_t i = 0; i < list.size() && i < badges_.size(); ++i) {
        design::Badge* chip = badges_[i];
        if (!chip) continue;
        const auto badge = model_->badge(list[i]);
        chip->setVisible(badge.has_value());
        if (!badge) continue;
        chip->setText(qs(badge->text));
        chip->setTone(badge->tone);
        chip->setToolTip(plainToolTip(badge->tooltip));
    }
}

void RulesPage::openEditor() {
    if (editorOpen_ || !model_->editing()) return;
    editorOpen_ = true;
    auto* sheet = new RuleEditorSheet(
        *model_->editing(), currentItems_ ? currentItems_() : std::vector<core::ReviewItem>{},
        RulesPageModel::freshContext(), [this](const Rule& rule) { model_->saveEdited(rule); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(sheet, &QDialog::finished, this, [this] {
        editorOpen_ = false;
        model_->closeEditor();
    });
    sheet->open();
}

void RulesPage::confirmDelete() {
    if (confirming_ || !model_->pendingDelete()) return;
    confirming_ = true;
    auto* box = new QMessageBox(this);
    box->setObjectName(QStringLiteral("deleteRuleBox"));
    // The rule's name is the user's text: never markup (an <img> would load a file).
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setText(QStringLiteral("Delete the rule “") + qs(model_->pendingDelete()->name) + QStringLiteral("”?"));
    box->setInformativeText(
        QStringLiteral("Only the rule is removed. No files are touched. You can turn a rule off instead to keep it."));
    auto* remove = box->addButton(QStringLiteral("Delete Rule"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        confirming_ = false;
        if (box->clickedButton() == remove)
            model_->confirmDelete();
        else
            model_->cancelDelete();
    });
    box->open();
}

} // namespace orvel::app
