/*
 * Shows the model as two tabs, health and large files, and turns clicks and shortcuts into calls
 * on it. Buttons don't change the widgets themselves: the model emits changed(), a zero-length
 * timer gathers a burst of signals, and sync() then sets texts, visibility and enabled states from
 * the model. Each sync ends in syncSheet(), which matches the open Trash sheet to the pending
 * request. The page shares ownership of the model, while the sheet's callbacks hold it weakly, so
 * they don't prolong its life.
 */
#include "app/pages/vault/vault_page.h"

#include <QFileInfo>
#include <QTimer>
#include <QVBoxLayout>

#include "app/pages/page_body.h"
#include "app/pages/vault/health_tab.h"
#include "app/pages/vault/large_tab.h"
#include "app/pages/vault/trash_sheet.h"
#include "app/services/file_panels.h"
#include "app/shell/app_context.h"
#include "app/shell/workspace.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_segmented.h"
#include "design/page_header.h"
#include "design/plain_text.h"
#include "design/symbols.h"

namespace orvel::app {

using design::qs;

// Paths that no longer exist are left out, since a listed file may have gone since the list was
// made. If none is left, the file manager isn't opened.
void revealExisting(Workspace& workspace, const std::vector<std::string>& paths) {
    QStringList existing;
    for (const auto& path : paths)
        if (QFileInfo::exists(qs(path))) existing << qs(path);
    if (!existing.isEmpty()) workspace.revealInFileManager(existing);
}

VaultPage::VaultPage(std::shared_ptr<VaultModel> model, Workspace& workspace, Navigation* nav, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), workspace_(workspace) {
    setObjectName(QStringLiteral("vault"));
    QVBoxLayout* column = scrollingColumn(this);
    header_ =
        new design::PageHeader(QStringLiteral("Vault"),
                               QStringLiteral("Check that your vault is intact, and find the biggest files in it. "
                                              "Nothing changes unless you confirm."),
                               this);
    using Style = design::OrvelButton::Style;
    cancel_ = new design::OrvelButton(QStringLiteral("Cancel"), Style::outline, header_);
    create_ = new design::OrvelButton(QStringLiteral("Create baseline"), Style::primary,
                                      design::symbol("square.stack.3d.up"), header_);
    create_->setToolTip(QStringLiteral("Reads every file once and records its size, date and fingerprint. Changes "
                                       "nothing in the vault."));
    check_ = new design::OrvelButton(QStringLiteral("Check vault"), Style::primary, design::symbol("checkmark.shield"),
                                     header_);
    check_->setToolTip(QStringLiteral("Re-read files and compare them with the baseline (Ctrl+R)"));
    choose_ = new design::OrvelButton(QStringLiteral("Choose folder\u2026"), Style::outline, design::symbol("folder"),
                                      header_);
    find_ = new design::OrvelButton(QStringLiteral("Find files"), Style::primary, design::symbol("magnifyingglass"),
                                    header_);
    find_->setToolTip(QStringLiteral("Find the largest files in the folder (Ctrl+R)"));
    for (auto* button : {cancel_, create_, check_, choose_, find_}) header_->addAction(button);
    connect(cancel_, &QPushButton::clicked, this, [this] { model_->cancel(); });
    connect(create_, &QPushButton::clicked, this, [this] { model_->createBaseline(); });
    connect(check_, &QPushButton::clicked, this, [this] { model_->check(); });
    connect(choose_, &QPushButton::clicked, this, [this] { model_->chooseFolder(); });
    connect(find_, &QPushButton::clicked, this, [this] { model_->scan(); });
    column->addWidget(header_);

    tabs_ = new design::OrvelSegmented({{int(VaultTab::health), vaultTabLabel(VaultTab::health)},
                                        {int(VaultTab::large), vaultTabLabel(VaultTab::large)}},
                                       int(model_->tab()), this);
    connect(tabs_, &design::OrvelSegmented::selectionChanged, this,
            [this](const QVariant& value) { model_->setTab(VaultTab(value.toInt())); });
    column->addWidget(tabs_, 0, Qt::AlignLeft);

    error_ = new design::Notice(design::OrvelTone::danger, QStringLiteral("Something went wrong"), QString(), this);
    auto* retry = new design::OrvelButton(QStringLiteral("Try again"), Style::outline, error_);
    connect(retry, &QPushButton::clicked, this, [this] {
        // Cleared here as well, because check() returns before it clears the error when a job is
        // under way, and the notice would then stay.
        model_->clearError();
        if (model_->tab() == VaultTab::large)
            model_->scan();
        else
            model_->check();
    });
    error_->addAction(retry);
    column->addWidget(error_);

    // Both tabs are built once and kept; sync() shows one and hides the other.
    health_ = new HealthTab(*model_, nav, workspace, this);
    large_ = new LargeTab(*model_, workspace, this);
    column->addWidget(health_);
    column->addWidget(large_);
    column->addStretch(1);

    addPageShortcut(this, QKeySequence(QStringLiteral("Ctrl+R")), [this] { runPrimary(); });
    // Escape works under the same condition that makes the Cancel button visible in sync(), so a
    // job can't be stopped unseen from the large-files tab.
    addPageShortcut(this, QKeySequence(Qt::Key_Escape), [this] {
        if (model_->job() != VaultJob::none && model_->tab() == VaultTab::health) model_->cancel();
    });

    // Views rebuild from the model on the next turn of the event loop, once per burst of changes.
    auto* pending = new QTimer(this);
    pending->setSingleShot(true);
    pending->setInterval(0);
    connect(pending, &QTimer::timeout, this, [this] { sync(); });
    // start() on a timer that is already running restarts it, so several signals in one turn still
    // lead to a single sync().
    connect(model_.get(), &VaultModel::changed, pending, qOverload<>(&QTimer::start));
    // The first fill is done by hand, as changed() reports only what happens from now on.
    sync();
}

// The shortcut works even when the buttons are disabled, so their conditions are repeated here. On
// the health tab without a manifest it does nothing; it doesn't create a baseline.
void VaultPage::runPrimary() {
    if (model_->tab() == VaultTab::health) {
        if (model_->manifest() && model_->job() == VaultJob::none) model_->check();
    } else if (!model_->scanning() && !model_->folder().empty()) {
        model_->scan();
    }
}

void VaultPage::sync() {
    const bool health = model_->tab() == VaultTab::health;
    const bool hasManifest = model_->manifest().has_value();
    const bool idle = model_->job() == VaultJob::none;
    cancel_->setVisible(health && !idle);
    create_->setVisible(health && !hasManifest);
    // Until the manifest file has been read, hasManifest is false even if a baseline exists.
    // Create is therefore visible but disabled, so that an existing baseline isn't replaced by an
    // early click.
    create_->setEnabled(idle && model_->settings().vaultPath.has_value() && model_->manifestLoaded());
    check_->setVisible(health && hasManifest);
    // The text changes only for a check. During a baseline or seeding the button is disabled but
    // keeps its usual label.
    check_->setText(model_->job() == VaultJob::check ? QStringLiteral("Checking\u2026")
                                                     : QStringLiteral("Check vault"));
    check_->setEnabled(idle);
    choose_->setVisible(!health);
    find_->setVisible(!health);
    find_->setText(model_->scanning() ? QStringLiteral("Scanning\u2026") : QStringLiteral("Find files"));
    find_->setEnabled(!model_->scanning() && !model_->folder().empty());
    tabs_->setSelection(int(model_->tab()), true);
    error_->setVisible(model_->error().has_value());
    if (model_->error()) error_->setMessage(qs(*model_->error()));
    health_->setVisible(health);
    large_->setVisible(!health);
    // Only the visible tab is refreshed. The hidden one catches up when it is opened, since setTab
    // emits changed() and leads back here.
    if (health)
        health_->sync();
    else
        large_->sync();
    syncSheet();
}

// Keeps at most one sheet, showing exactly the pending request. A sheet for a withdrawn or
// different request is closed first, and a new one opens if a request is still pending.
void VaultPage::syncSheet() {
    const auto& pending = model_->pendingTrash();
    if (sheet_ && (!pending || sheet_->request() != *pending)) {
        // The request went away or changed: this sheet no longer shows it.
        TrashSheet* old = sheet_;
        // Cleared before done(), so code that runs while the old sheet closes no longer finds it
        // here.
        sheet_ = nullptr;
        old->done(QDialog::Rejected);
        old->deleteLater();
    }
    if (!pending || sheet_) return;
    std::weak_ptr<VaultModel> weak = model_;
    // Copied, because pending refers to the model's own field, which confirming or cancelling
    // clears. The confirmed list is thus the same one the sheet showed.
    const auto request = *pending;
    sheet_ = new TrashSheet(
        request,
        [weak] {
            if (auto model = weak.lock()) model->clearPendingTrash();
        },
        [weak, request] {
            if (auto model = weak.lock()) model->confirmTrash(request);
        },
        this);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once; the answer arrives later through the two callbacks.
    sheet_->open();
}

QWidget* makeVaultPage(AppContext& context, QWidget* parent) {
    // The lambda keeps this pointer, so the panels must outlive the model.
    FilePanels* panels = &context.panels();
    auto deps = VaultModelDeps::system(
        context.transferJournal(), [panels](const std::string& startAt) -> std::optional<std::string> {
            // Looked up at each click, not when the page is built. A missing panel and a dismissed
            // one both give no value, and the model then keeps its folder.
            if (!panels->chooseFolder) return std::nullopt;
            const auto chosen = panels->chooseFolder(QStringLiteral("Choose"), qs(startAt));
            if (!chosen) return std::nullopt;
            return chosen->toStdString();
        });
    return new VaultPage(VaultModel::make(std::move(deps)), context.workspace(), &context.nav(), parent);
}

} // namespace orvel::app
