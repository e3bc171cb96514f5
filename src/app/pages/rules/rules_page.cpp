/*
 * Draws the Rules page from its model and sends clicks, menu choices and dialog answers back to
 * it. The header is built once; the notice and the content below it are thrown away and rebuilt on
 * the model's changed signal, while rowChanged only rewrites the count of enabled rules. The
 * editor sheet and the delete question also start from model state: rebuild sees a pending edit or
 * delete and queues the dialog, whose end is reported back to the model. Two flags keep each
 * dialog from opening twice.
 */
#include "app/pages/rules/rules_page.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/pages/page_body.h"
#include "app/pages/rules/rule_editor_sheet.h"
#include "app/pages/rules/rule_list.h"
#include "app/pages/rules/rule_text.h"
#include "design/badge.h"
#include "design/card.h"
#include "design/divider.h"
#include "design/icon_tile.h"
#include "design/menu_button.h"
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

// Empties a layout but keeps the layout itself for the next rebuild. Nested layouts are emptied
// first by recursion, because deleting a layout item does not delete the widgets it places.
void clear(QLayout* layout) {
    while (auto* item = layout->takeAt(0)) {
        if (auto* widget = item->widget()) {
            // Hidden at once: the old content must not show through until it is deleted.
            widget->hide();
            // Deferred because a rebuild can start from a click on a widget in this very layout,
            // such as Dismiss, whose handler is still running.
            widget->deleteLater();
        }
        if (auto* inner = item->layout()) clear(inner);
        delete item;
    }
}

} // namespace

// The items source is needed twice: the member takes a copy for the editor sheet before the
// parameter is moved into the model. The two layouts must exist before the closing rebuild call,
// which clears and fills them.
RulesPage::RulesPage(RulesPageModel::ItemsSource currentItems, std::function<void()> onChanged, FilePanels& panels,
                     QWidget* parent)
    : QWidget(parent), currentItems_(currentItems) {
    setObjectName(QStringLiteral("rules"));
    model_ = std::make_unique<RulesPageModel>(std::move(currentItems), std::move(onChanged), panels);
    connect(model_.get(), &RulesPageModel::changed, this, &RulesPage::rebuild);
    // The list repaints its own rows on rowChanged and previewsChanged.
    connect(model_.get(), &RulesPageModel::rowChanged, this, &RulesPage::refreshOnCount);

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
    // Checked each time the menu opens, so changes to the rule list need not keep the action up to
    // date.
    connect(moreMenu, &QMenu::aboutToShow, this,
            [this, exportAction] { exportAction->setEnabled(!model_->rules().empty()); });
    more->setMenu(moreMenu);
    header->addAction(more);

    auto* templates = new design::MenuButton(QStringLiteral("Templates"), this);
    templates->setToolTip(QStringLiteral("Start from a ready-made rule"));
    auto* templateMenu = new QMenu(templates);
    // Each action captures its index by value and hands it to the model, so the menu order must
    // stay that of RuleTemplates::all().
    const auto& all = rules::RuleTemplates::all();
    for (size_t i = 0; i < all.size(); ++i)
        templateMenu->addAction(qs(all[i].name + ": " + all[i].summary), this,
                                [this, i] { model_->startFromTemplate(static_cast<int>(i)); });
    templates->setMenu(templateMenu);
    header->addAction(templates);

    auto* add = new design::OrvelButton(QStringLiteral("New rule"), design::OrvelButton::Style::primary,
                                        design::symbol("plus"), this);
    add->setToolTip(QStringLiteral("Add a rule (Ctrl+Shift+N)"));
    connect(add, &QPushButton::clicked, this, [this] { model_->newRule(); });
    addPageShortcut(this, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N), [this] { model_->newRule(); });
    header->addAction(add);
    column->addWidget(header);

    notice_ = new QVBoxLayout;
    column->addLayout(notice_);
    content_ = new QVBoxLayout;
    content_->setSpacing(6);
    column->addLayout(content_);
    column->addStretch(1);
    // The first drawing is asked for directly, since the signal connected above only covers later
    // changes.
    rebuild();
}

// Loading waits until the page is first shown; until loaded() turns true the skeleton card stands
// in, and after that further shows load nothing.
void RulesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!model_->loaded()) model_->load();
}

// Redraws everything below the header for one of three states: not loaded, no rules, or a list. It
// may run at any time, also with a dialog open, because the dialogs are children of the page and
// not of the cleared layouts.
void RulesPage::rebuild() {
    clear(notice_);
    clear(content_);
    // The label it pointed to has just been queued for deletion; refreshOnCount relies on null to
    // know there is no count to update.
    onCount_ = nullptr;
    if (const auto& message = model_->message()) {
        auto* notice =
            new design::Notice(model_->isError() ? design::OrvelTone::danger : design::OrvelTone::info, qs(*message));
        auto* dismiss = new design::OrvelButton(QStringLiteral("Dismiss"), design::OrvelButton::Style::outline);
        connect(dismiss, &QPushButton::clicked, this, [this] { model_->dismissMessage(); });
        notice->addAction(dismiss);
        notice_->addWidget(notice);
    }

    // Tested before the empty case, so a list that has not been read yet is not announced as "No
    // rules yet".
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
        // Digits of equal width keep the label steady when the count goes from 3 to 4.
        on->setTabularDigits(true);
        onCount_ = on;
        content_->addWidget(
            new design::SectionHeader(qs(design::OrvelText::count(static_cast<int64_t>(list.size()), "rule")) +
                                          QStringLiteral(" · first match from the top wins"),
                                      on));
        auto* card = new design::Card;
        // The card's padding less 8 at the top and bottom.
        card->contentLayout()->setContentsMargins(18, 10, 18, 10);
        card->contentLayout()->addWidget(new RuleListView(*model_));
        content_->addWidget(card);
    }

    // Queued so the dialog opens after this rebuild and the model call that caused it have
    // returned. Two rebuilds in a row can queue two calls, so openEditor and confirmDelete test
    // the same conditions again.
    if (model_->editing() && !editorOpen_)
        QMetaObject::invokeMethod(this, &RulesPage::openEditor, Qt::QueuedConnection);
    if (model_->pendingDelete() && !confirming_)
        QMetaObject::invokeMethod(this, &RulesPage::confirmDelete, Qt::QueuedConnection);
}

// Keeps the list view in place when one switch changes; does nothing while the skeleton or the
// empty card is shown.
void RulesPage::refreshOnCount() {
    if (onCount_)
        onCount_->setText(qs(design::OrvelText::count(model_->enabledCount(), "rule")) + QStringLiteral(" on"));
}

void RulesPage::openEditor() {
    if (editorOpen_ || !model_->editing()) return;
    editorOpen_ = true;
    // The sheet gets the items as they are at this moment, or an empty list when no source was
    // given.
    auto* sheet = new RuleEditorSheet(
        *model_->editing(), currentItems_ ? currentItems_() : std::vector<core::ReviewItem>{},
        RulesPageModel::freshContext(), [this](const Rule& rule) { model_->saveEdited(rule); }, this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Finished comes after saving and cancelling alike, so the model's edit is closed on both
    // paths. The flag drops first; otherwise a rebuild started by closeEditor would still count
    // the sheet as open.
    connect(sheet, &QDialog::finished, this, [this] {
        editorOpen_ = false;
        model_->closeEditor();
    });
    // Returns at once instead of running a nested event loop, so the outcome arrives only through
    // finished.
    sheet->open();
}

// Asks before the pending rule is removed; the model keeps it pending until one of the two answers
// below reaches it.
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
    auto* remove = new design::OrvelButton(QStringLiteral("Delete Rule"), design::OrvelButton::Style::destructive);
    // The box takes ownership of the button, which is why it is created without a parent.
    box->addButton(remove, QMessageBox::DestructiveRole);
    box->addButton(QMessageBox::Cancel);
    connect(box, &QMessageBox::finished, this, [this, box, remove] {
        confirming_ = false;
        // Only the Delete Rule button confirms: Cancel, Escape or closing the window all end in
        // cancelDelete, so the pending request never lingers.
        if (box->clickedButton() == remove)
            model_->confirmDelete();
        else
            model_->cancelDelete();
    });
    box->open();
}

} // namespace orvel::app
