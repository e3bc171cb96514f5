#include "app/pages/rules/rules_page.h"

#include <QFileDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/rules/rule_editor_sheet.h"
#include "app/pages/rules/rule_text.h"
#include "design/badge.h"
#include "design/card.h"
#include "design/icon_tile.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_text.h"
#include "design/orvel_toggle.h"
#include "design/page_header.h"
#include "design/section_header.h"
#include "design/skeleton.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "rules/rule_tokens.h"

namespace orvel::app {

using design::ColorRole;
using rules::Rule;

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

design::TextLabel* label(const QString& text, double size, QFont::Weight weight, ColorRole role) {
    return new design::TextLabel(text, design::OrvelFont::ui(size, weight), role);
}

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
    button->setIcon(design::Symbols::icon(design::symbol(name), design::toQColor(design::paletteOf(parent).color(ColorRole::text2))));
    button->setToolTip(tooltip);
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

std::optional<std::string> DialogRuleFilePicker::chooseFileToImport() {
    const QString path = QFileDialog::getOpenFileName(parent_, QObject::tr("Import Rules"), QString(),
                                                      QObject::tr("JSON (*.json)"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

std::optional<std::string> DialogRuleFilePicker::chooseExportDestination(const std::string& proposedName) {
    const QString path = QFileDialog::getSaveFileName(parent_, QObject::tr("Export Rules"), q(proposedName),
                                                      QObject::tr("JSON (*.json)"));
    if (path.isEmpty()) return std::nullopt;
    return path.toStdString();
}

RulesPage::RulesPage(RulesPageModel::ItemsSource currentItems, std::function<void()> onChanged, QWidget* parent)
    : RulesPage(std::move(currentItems), std::move(onChanged), nullptr, parent) {}

RulesPage::RulesPage(RulesPageModel::ItemsSource currentItems, std::function<void()> onChanged,
                     std::unique_ptr<RuleFilePicker> picker, QWidget* parent)
    : QWidget(parent), currentItems_(currentItems), picker_(std::move(picker)) {
    setObjectName(QStringLiteral("rules"));
    if (!picker_) picker_ = std::make_unique<DialogRuleFilePicker>(this);
    model_ = std::make_unique<RulesPageModel>(std::move(currentItems), std::move(onChanged), *picker_);
    connect(model_.get(), &RulesPageModel::changed, this, &RulesPage::rebuild);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    auto* header = new design::PageHeader(
        tr("Rules"),
        tr("Choose where matching items are filed. Rules only change the planned destination in Review; nothing "
           "moves until you copy."),
        this);

    auto* more = new QToolButton(this);
    more->setAutoRaise(true);
    more->setIcon(design::Symbols::icon(design::symbol("ellipsis.circle"), design::toQColor(design::paletteOf(this).color(ColorRole::text2))));
    more->setPopupMode(QToolButton::InstantPopup);
    more->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    more->setToolTip(tr("Import, export and refresh"));
    more->setAccessibleName(tr("More rule actions"));
    auto* moreMenu = new QMenu(more);
    moreMenu->addAction(tr("Import Rules…"), this, [this] { model_->importRules(); });
    auto* exportAction = moreMenu->addAction(tr("Export Rules…"), this, [this] { model_->exportRules(); });
    moreMenu->addSeparator();
    moreMenu->addAction(tr("Refresh Match Counts"), this, [this] {
        model_->refreshPreview();
        rebuild();
    });
    connect(moreMenu, &QMenu::aboutToShow, this, [this, exportAction] { exportAction->setEnabled(!model_->rules().empty()); });
    more->setMenu(moreMenu);
    header->addAction(more);

    auto* templates = new QToolButton(this);
    templates->setText(tr("Templates"));
    templates->setAutoRaise(true);
    templates->setPopupMode(QToolButton::InstantPopup);
    templates->setToolTip(tr("Start from a ready-made rule"));
    auto* templateMenu = new QMenu(templates);
    const auto& all = rules::RuleTemplates::all();
    for (size_t i = 0; i < all.size(); ++i)
        templateMenu->addAction(q(all[i].name + ": " + all[i].summary), this,
                                [this, i] { model_->startFromTemplate(static_cast<int>(i)); });
    templates->setMenu(templateMenu);
    header->addAction(templates);

    auto* add = new design::OrvelButton(tr("New rule"), design::OrvelButton::Style::primary, design::symbol("plus"), this);
    add->setToolTip(tr("Add a rule (⇧⌘N)"));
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
    if (const auto& message = model_->message()) {
        auto* notice = new design::Notice(model_->isError() ? design::OrvelTone::danger : design::OrvelTone::info,
                                          q(*message));
        auto* dismiss = new design::OrvelButton(tr("Dismiss"), design::OrvelButton::Style::outline);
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
        texts->addWidget(label(tr("No rules yet"), 15, QFont::DemiBold, ColorRole::text));
        auto* detail = label(tr("Rules are optional. Start from a template such as Invoices or Screenshots, or write "
                                "your own."),
                             12.5, QFont::Normal, ColorRole::textMuted);
        detail->setWordWrap(true);
        texts->addWidget(detail);
        line->addLayout(texts, 1);
        auto* add = new design::OrvelButton(tr("New rule"), design::OrvelButton::Style::outline);
        connect(add, &QPushButton::clicked, this, [this] { model_->newRule(); });
        line->addWidget(add);
        card->contentLayout()->addLayout(line);
        content_->addWidget(card);
    } else {
        const auto& list = model_->rules();
        auto* on = label(q(design::OrvelText::count(model_->enabledCount(), "rule")) + tr(" on"), 11.5, QFont::Normal,
                         ColorRole::textMuted);
        on->setTabularDigits(true);
        content_->addWidget(new design::SectionHeader(
            q(design::OrvelText::count(static_cast<int64_t>(list.size()), "rule")) + tr(" · first match from the top wins"),
            on));
        auto* card = new design::Card;
        card->contentLayout()->setSpacing(0);
        for (size_t i = 0; i < list.size(); ++i) {
            if (i > 0) {
                auto* inset = new QHBoxLayout;
                inset->setContentsMargins(36, 0, 0, 0);
                auto* divider = new QWidget;
                divider->setFixedHeight(1);
                divider->setStyleSheet(QStringLiteral("background: %1;").arg(
                    design::toQColor(design::paletteOf(this).color(ColorRole::border)).name(QColor::HexArgb)));
                inset->addWidget(divider);
                card->contentLayout()->addLayout(inset);
            }
            card->contentLayout()->addWidget(row(list[i], static_cast<int>(i)));
        }
        content_->addWidget(card);
    }

    if (model_->editing() && !editorOpen_) QMetaObject::invokeMethod(this, &RulesPage::openEditor, Qt::QueuedConnection);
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

    auto* position = label(QString::number(index + 1), 11.5, QFont::DemiBold, ColorRole::textMuted);
    position->setTabularDigits(true);
    position->setAlignment(Qt::AlignCenter);
    position->setFixedSize(22, 22);
    position->setAttribute(Qt::WA_StyledBackground);
    position->setStyleSheet(QStringLiteral("background: %1; border-radius: 11px;")
                                .arg(design::toQColor(design::paletteOf(this).color(ColorRole::surface2)).name(QColor::HexArgb)));
    position->setAccessibleName(tr("Position ") + QString::number(index + 1));
    line->addWidget(position);

    auto* infoBlock = new QWidget;
    auto* info = new QVBoxLayout(infoBlock);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(3);
    new DoubleClick(infoBlock, [this, index] { model_->edit(index); });
    auto* title = new QHBoxLayout;
    title->setSpacing(8);
    title->addWidget(label(rule.name.empty() ? tr("Untitled rule") : q(rule.name), 13.5, QFont::DemiBold, mainRole));
    if (const auto badge = model_->badge(rule)) {
        auto* chip = new design::Badge(q(badge->text), badge->tone);
        chip->setToolTip(q(badge->tooltip));
        title->addWidget(chip);
    }
    title->addStretch(1);
    info->addLayout(title);
    auto* summary = label(rule.conditions.empty() ? tr("No conditions yet") : tr("When ") + q(RuleText::summary(rule)),
                          12.5, QFont::Normal, rule.enabled ? ColorRole::text2 : ColorRole::textMuted);
    summary->setWordWrap(true);
    summary->setMaxLines(2);
    info->addWidget(summary);
    auto* destination = label(QStringLiteral("↳ ") + q(rule.action.destination), 12, QFont::Medium,
                              rule.enabled ? ColorRole::accent : ColorRole::textMuted);
    destination->setAccessibleName(tr("Files to ") + q(rule.action.destination));
    info->addWidget(destination);
    line->addWidget(infoBlock, 1);
    line->addSpacing(12);

    auto* up = iconButton("chevron.up", tr("Move up (checked earlier)"), widget);
    up->setAccessibleName(tr("Move ") + q(rule.name) + tr(" up"));
    up->setEnabled(index > 0);
    connect(up, &QToolButton::clicked, this, [this, index] { model_->move(index, -1); });
    auto* down = iconButton("chevron.down", tr("Move down (checked later)"), widget);
    down->setAccessibleName(tr("Move ") + q(rule.name) + tr(" down"));
    down->setEnabled(index + 1 < count);
    connect(down, &QToolButton::clicked, this, [this, index] { model_->move(index, +1); });
    line->addWidget(up);
    line->addWidget(down);

    auto* edit = new design::OrvelButton(tr("Edit"), design::OrvelButton::Style::outline);
    connect(edit, &QPushButton::clicked, this, [this, index] { model_->edit(index); });
    line->addWidget(edit);

    auto* toggle = new design::OrvelToggle(tr("Enabled"));
    toggle->setChecked(rule.enabled);
    toggle->setAccessibleName(q(rule.name) + tr(" enabled"));
    connect(toggle, &QAbstractButton::toggled, this, [this, id = rule.id](bool on) {
        QMetaObject::invokeMethod(this, [this, id, on] { model_->setEnabled(id, on); }, Qt::QueuedConnection);
    });
    line->addWidget(toggle);

    widget->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(widget, &QWidget::customContextMenuRequested, this, [this, widget, index, count, rule](const QPoint& at) {
        QMenu menu;
        menu.addAction(tr("Edit…"), this, [this, index] { model_->edit(index); });
        menu.addAction(rule.enabled ? tr("Turn Off") : tr("Turn On"), this, [this, id = rule.id] { model_->toggleEnabled(id); });
        menu.addAction(tr("Duplicate"), this, [this, index] { model_->duplicate(index); });
        menu.addSeparator();
        menu.addAction(tr("Move Up"), this, [this, index] { model_->move(index, -1); })->setEnabled(index > 0);
        menu.addAction(tr("Move Down"), this, [this, index] { model_->move(index, +1); })->setEnabled(index + 1 < count);
        menu.addSeparator();
        menu.addAction(tr("Delete Rule…"), this, [this, index] { model_->requestDelete(index); });
        menu.exec(widget->mapToGlobal(at));
    });
    return widget;
}

void RulesPage::openEditor() {
    if (editorOpen_ || !model_->editing()) return;
    editorOpen_ = true;
    auto* sheet = new RuleEditorSheet(*model_->editing(), currentItems_ ? currentItems_() : std::vector<core::ReviewItem>{},
                                      RulesPageModel::freshContext(),
                                      [this](const Rule& rule) { model_->saveEdited(rule); }, this);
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
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setText(tr("Delete the rule “") + q(model_->pendingDelete()->name) + tr("”?"));
    box->setInformativeText(tr("Only the rule is removed. No files are touched. You can turn a rule off instead to keep it."));
    auto* remove = box->addButton(tr("Delete Rule"), QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        confirming_ = false;
        if (box->clickedButton() == remove) model_->confirmDelete();
        else model_->cancelDelete();
    });
    box->open();
}

} // namespace orvel::app
