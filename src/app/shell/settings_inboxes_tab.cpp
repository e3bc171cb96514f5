/*
 * Builds the Settings tab that lists the inbox folders, with controls to add, pause and remove
 * them, and the protected paths, which are shown without controls. The rows hold no settings of
 * their own: actions go to the SettingsModel, and its change signal makes refresh throw the rows
 * away and build them again. A row can therefore vanish as a result of its own action, which is
 * why the handlers work with copies of the path.
 */
#include "app/shell/settings_tabs.h"

#include <filesystem>

#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>

#include "app/services/file_panels.h"
#include "app/services/settings_model.h"
#include "app/shell/app_context.h"
#include "app/shell/look.h"
#include "app/shell/settings_form.h"
#include "app/shell/workspace.h"
#include "design/form_section.h"
#include "design/orvel_font.h"
#include "design/orvel_toggle.h"
#include "design/role_label.h"

namespace orvel::app {

SettingsInboxesTab::SettingsInboxesTab(AppContext& context, SettingsModel& model, QWidget* parent)
    : SettingsTabBase(context, parent), model_(model) {
    form()->addWidget(new ModelMessage(context_, model_, this));

    auto* header = new QWidget;
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(0, 0, 0, 0);
    headerLine->addWidget(plainLabel(QStringLiteral("Inboxes"), design::OrvelFont::ui(13, QFont::DemiBold), header));
    headerLine->addStretch(1);
    auto* add = outlineButton(QStringLiteral("Add Folder…"), header);
    add->setObjectName(QStringLiteral("addFolder"));
    connect(add, &QPushButton::clicked, this, [this] {
        const auto& choose = context_.panels().chooseFolder;
        // An empty std::function throws when called, so without a chooser the button does nothing.
        // The chooser's result is tested as well, and without a folder nothing is added.
        if (!choose) return;
        if (const auto folder = choose(QStringLiteral("Add"), QString())) model_.addSource(*folder);
    });
    headerLine->addWidget(add);
    sources_ =
        new design::FormSection(header,
                                QStringLiteral("Folders Orvel looks in for files to file away. Removing one only takes "
                                               "it off this list; nothing in the folder is changed."),
                                this);
    form()->addWidget(sources_);
    protected_ = new design::FormSection(QStringLiteral("Protected"),
                                         QStringLiteral("Never scanned and can't be removed."), this);
    form()->addWidget(protected_);
    form()->addStretch(1);
    connect(&model_, &SettingsModel::settingsChanged, this, &SettingsInboxesTab::refresh);
    // The signal reports later changes only, so the first rows are filled in here.
    refresh();
}

// Rebuilds both sections from the model rather than comparing old and new rows. Clearing comes
// first, or the rows would be listed twice after a change. With no sources a hint takes the place
// of the list, and paused sources keep their row with the switch off.
void SettingsInboxesTab::refresh() {
    sources_->clearRows();
    const auto& settings = model_.settings();
    if (settings.sources.empty()) {
        auto* empty = plainLabel(QStringLiteral("No inboxes yet. Add a folder such as Downloads or Desktop."),
                                 design::OrvelFont::ui(12.5), nullptr);
        empty->setObjectName(QStringLiteral("emptyInboxes"));
        empty->setRole(design::ColorRole::textMuted);
        sources_->addRow(empty);
    }
    for (const auto& source : settings.sources) sources_->addRow(sourceRow(source.path, source.enabled));
    protected_->clearRows();
    for (const auto& path : settings.protectedPaths) protected_->addRow(protectedRow(path));
}

namespace {

// The container of an inbox row, which adds the context menu. It keeps the full path, as the label
// may show a shortened one.
class SourceRow : public QWidget {
public:
    SourceRow(Workspace& workspace, SettingsModel& model, QString path, QWidget* parent)
        : QWidget(parent), workspace_(workspace), model_(model), path_(std::move(path)) {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        // Not on the stack and not owned by the row: "Remove from List" rebuilds
        // the rows, and the menu must outlive the row it was opened on.
        auto* menu = new QMenu(window());
        menu->setObjectName(QStringLiteral("sourceMenu"));
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // The actions capture these locals instead of the row itself, whose members are gone once
        // it is deleted. The path is copied for the same reason, while the workspace and the model
        // are captured by reference and must outlive the menu.
        Workspace& workspace = workspace_;
        SettingsModel& model = model_;
        const QString path = path_;
        menu->addAction(QStringLiteral("Show in Folder"), menu,
                        [&workspace, path] { workspace.revealInFileManager(path); });
        menu->addAction(QStringLiteral("Copy Path"), menu, [&workspace, path] { workspace.copyToClipboard(path); });
        menu->addSeparator();
        menu->addAction(QStringLiteral("Remove from List"), menu, [&model, path] { model.removeSource(path); });
        // popup returns at once, unlike exec, so the menu is still open when this handler ends and
        // is deleted when it closes.
        menu->popup(event->globalPos());
        event->accept();
    }

private:
    Workspace& workspace_;
    SettingsModel& model_;
    QString path_;
};

} // namespace

// Lays out the icon, name over path, watch switch and remove button. The row is created without a
// parent and refresh hands it to the section.
QWidget* SettingsInboxesTab::sourceRow(const std::string& pathText, bool enabled) {
    const design::Palette& p = design::paletteOf(this);
    const QString path = QString::fromStdString(pathText);
    QString name = QString::fromStdString(std::filesystem::path(pathText).filename().string());
    // A path ending in a separator has an empty file name, so the row shows the whole path
    // instead: "/data/Inbox" gives "Inbox", but "/data/Inbox/" and "/" are shown as they are.
    if (name.isEmpty()) name = path;
    auto* row = new SourceRow(context_.workspace(), model_, path, nullptr);
    row->setObjectName(QStringLiteral("sourceRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 2, 0, 2);
    line->setSpacing(10);
    auto* icon = new QLabel(row);
    icon->setFixedWidth(18);
    icon->setPixmap(symbolPixmap(design::symbol("folder.fill"), 14, design::toQColor(p.accent), devicePixelRatioF()));
    line->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    auto* nameLabel = plainLabel(name, design::OrvelFont::ui(13, QFont::Medium), row);
    nameLabel->setObjectName(QStringLiteral("name"));
    nameLabel->setRole(design::ColorRole::text);
    auto* pathLabel = plainLabel(path, design::OrvelFont::ui(11.5), row);
    pathLabel->setObjectName(QStringLiteral("path"));
    // The label is made with the full text first because the shortening takes the label as well as
    // the text and the width of 380.
    pathLabel->setText(middleElided(pathLabel, path, 380));
    pathLabel->setRole(design::ColorRole::textMuted);
    texts->addWidget(nameLabel);
    texts->addWidget(pathLabel);
    line->addLayout(texts);
    line->addStretch(1);
    line->addSpacing(8);
    auto* watch = new design::OrvelToggle(QString(), row);
    watch->setObjectName(QStringLiteral("watch"));
    watch->setAccessibleName(QStringLiteral("Watch"));
    watch->setChecked(enabled);
    watch->setToolTip(enabled ? QStringLiteral("Watched") : QStringLiteral("Paused"));
    // Passes on the full path, never the shortened text, because the path is what tells the model
    // which source to change. Connecting to clicked means that setChecked above does not write to
    // the model.
    connect(watch, &QAbstractButton::clicked, this, [this, path](bool on) { model_.setSource(path, on); });
    line->addWidget(watch);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("remove"));
    remove->setAutoRaise(true);
    remove->setIcon(
        QIcon(symbolPixmap(design::symbol("minus.circle"), 14, design::toQColor(p.textMuted), devicePixelRatioF())));
    remove->setToolTip(QStringLiteral("Remove from list (no files are touched)"));
    // Names the folder, so that the remove buttons of different rows can be told apart by a screen
    // reader.
    remove->setAccessibleName(QStringLiteral("Remove ") + name + QStringLiteral(" from inboxes"));
    connect(remove, &QToolButton::clicked, this, [this, path] { model_.removeSource(path); });
    line->addWidget(remove);
    return row;
}

// A plain widget without switch, button or context menu, so nothing in the row can change the
// entry.
QWidget* SettingsInboxesTab::protectedRow(const std::string& pathText) {
    const design::Palette& p = design::paletteOf(this);
    const QString path = QString::fromStdString(pathText);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("protectedRow"));
    // Gives assistive technology the full path even when the label shows it shortened, and puts
    // the lock icon's meaning into words.
    row->setAccessibleName(path + QStringLiteral(", protected"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* icon = new QLabel(row);
    icon->setFixedWidth(18);
    icon->setPixmap(
        symbolPixmap(design::symbol("lock.fill"), 12.5, design::toQColor(p.textMuted), devicePixelRatioF()));
    line->addWidget(icon);
    auto* label = plainLabel(path, design::OrvelFont::ui(12.5), row);
    label->setText(middleElided(label, path, 480));
    label->setRole(design::ColorRole::text2);
    line->addWidget(label);
    line->addStretch(1);
    return row;
}

} // namespace orvel::app
