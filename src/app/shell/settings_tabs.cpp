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
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_toggle.h"
#include "design/role_label.h"

namespace orvel::app {

using core::OrganizerSettings;

double gigabytesFromBytes(int64_t bytes) {
    return static_cast<double>(bytes) / static_cast<double>(OrganizerSettings::gigabyte);
}

int64_t bytesFromGigabytes(double gigabytes) {
    if (std::isnan(gigabytes) || gigabytes < 0) return 0;
    const double bytes = gigabytes * static_cast<double>(OrganizerSettings::gigabyte);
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
    toggle->setSizePolicy(QSizePolicy::Expanding, toggle->sizePolicy().verticalPolicy());
    line->addWidget(toggle, 1);
    return row;
}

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
    connect(dismiss, &QPushButton::clicked, this, [this] { model_.setMessage(std::nullopt); });
    notice_->addAction(dismiss);
    box->addWidget(notice_);
    connect(&model_, &SettingsModel::messageChanged, this, &ModelMessage::refresh);
    refresh();
}

void ModelMessage::refresh() {
    const auto& message = model_.message();
    setVisible(message.has_value());
    notice_->setMessage(message);
}

SettingsTabBase::SettingsTabBase(AppContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(scroll);
    form_ = new QVBoxLayout(body);
    form_->setContentsMargins(20, 16, 20, 16);
    form_->setSpacing(16);
    scroll->setWidget(body);
    outer->addWidget(scroll);
}

<<<<<<< HEAD
bool SettingsTabBase::event(QEvent* event) {
    if (event->type() == design::paletteEnvironmentEvent()) themeChanged();
    return QWidget::event(event);
=======
SettingsGeneralTab::SettingsGeneralTab(AppContext& context, SettingsModel& model, QWidget* parent)
    : SettingsTabBase(context, parent), model_(model) {
    form()->addWidget(new ModelMessage(context_, model_, this));

    auto* profileSection = new FormSection(context_, QString(), QStringLiteral("Shown on the Overview page."), this);
    profile_ = new QLineEdit;
    profile_->setPlaceholderText(QStringLiteral("Your name"));
    profile_->setMinimumWidth(260);
    profile_->setAccessibleName(QStringLiteral("Profile name"));
    connect(profile_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.update([&](OrganizerSettings& s) { s.profileName = text.toStdString(); });
    });
    profileSection->addRow(labelledRow(QStringLiteral("Profile name"), profile_, nullptr));
    form()->addWidget(profileSection);

    auto* launchSection = new FormSection(
        context_, QString(), QStringLiteral("Orvel opens quietly in the menu bar and keeps watching your inboxes."), this);
    launch_ = switchToggle(QStringLiteral("Launch at login"), nullptr);
    // The model records the outcome; the toggle only shows it.
    connect(launch_, &QAbstractButton::clicked, this, [this](bool on) {
        model_.setLaunchAtLogin(on);
        refresh();
    });
    auto* launchRow = new QWidget;
    auto* launchLine = new QHBoxLayout(launchRow);
    launchLine->setContentsMargins(0, 0, 0, 0);
    launchLine->addWidget(launch_);
    launchLine->addStretch(1);
    launchSection->addRow(launchRow);
    form()->addWidget(launchSection);
    form()->addStretch(1);

    connect(&model_, &SettingsModel::settingsChanged, this, &SettingsGeneralTab::refresh);
    refresh();
}

void SettingsGeneralTab::refresh() {
    const QString name = QString::fromStdString(model_.settings().profileName);
    if (profile_->text() != name) profile_->setText(name);
    launch_->setChecked(model_.settings().launchAtLogin);
}

SettingsInboxesTab::SettingsInboxesTab(AppContext& context, SettingsModel& model, FolderChooser chooser,
                                       QWidget* parent)
    : SettingsTabBase(context, parent), model_(model), chooser_(std::move(chooser)) {
    form()->addWidget(new ModelMessage(context_, model_, this));

    auto* header = new QWidget;
    auto* headerLine = new QHBoxLayout(header);
    headerLine->setContentsMargins(0, 0, 0, 0);
    headerLine->addWidget(plainLabel(QStringLiteral("Inboxes"), design::OrvelFont::ui(13, QFont::DemiBold), header));
    headerLine->addStretch(1);
    auto* add = outlineButton(QStringLiteral("Add Folder…"), header);
    add->setObjectName(QStringLiteral("addFolder"));
    connect(add, &QPushButton::clicked, this, [this] {
        if (const auto folder = chooser_(QStringLiteral("Add"))) model_.addSource(*folder);
    });
    headerLine->addWidget(add);
    sources_ = new FormSection(context_, header,
                               QStringLiteral("Folders Orvel looks in for files to file away. Removing one only takes "
                                              "it off this list; nothing in the folder is changed."),
                               this);
    form()->addWidget(sources_);
    protected_ = new FormSection(context_, QStringLiteral("Protected"),
                                 QStringLiteral("Never scanned and can't be removed."), this);
    form()->addWidget(protected_);
    form()->addStretch(1);
    connect(&model_, &SettingsModel::settingsChanged, this, &SettingsInboxesTab::refresh);
    connect(&context_, &AppContext::paletteChanged, this, &SettingsInboxesTab::refresh);
    refresh();
}

void SettingsInboxesTab::refresh() {
    sources_->clearRows();
    const auto& settings = model_.settings();
    if (settings.sources.empty()) {
        auto* empty = plainLabel(QStringLiteral("No inboxes yet. Add a folder such as Downloads or Desktop."),
                                 design::OrvelFont::ui(12.5), nullptr);
        empty->setObjectName(QStringLiteral("emptyInboxes"));
        setRoleColour(empty, QPalette::WindowText, design::toQColor(context_.palette().textMuted));
        sources_->addRow(empty);
    }
    for (const auto& source : settings.sources) sources_->addRow(sourceRow(source.path, source.enabled));
    protected_->clearRows();
    for (const auto& path : settings.protectedPaths) protected_->addRow(protectedRow(path));
}

namespace {

class SourceRow : public QWidget {
public:
    SourceRow(Workspace& workspace, SettingsModel& model, QString path, QWidget* parent)
        : QWidget(parent), workspace_(workspace), model_(model), path_(std::move(path)) {}

protected:
    void contextMenuEvent(QContextMenuEvent* event) override {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Reveal in Finder"), [this] { workspace_.revealInFileManager(path_); });
        menu.addAction(QStringLiteral("Copy Path"), [this] { workspace_.copyToClipboard(path_); });
        menu.addSeparator();
        menu.addAction(QStringLiteral("Remove from List"), [this] { model_.removeSource(path_); });
        menu.exec(event->globalPos());
    }

private:
    Workspace& workspace_;
    SettingsModel& model_;
    QString path_;
};

} // namespace

QWidget* SettingsInboxesTab::sourceRow(const std::string& pathText, bool enabled) {
    const design::Palette& p = context_.palette();
    const QString path = QString::fromStdString(pathText);
    QString name = QString::fromStdString(std::filesystem::path(pathText).filename().string());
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
    setRoleColour(nameLabel, QPalette::WindowText, design::toQColor(p.text));
    auto* pathLabel = plainLabel(path, design::OrvelFont::ui(11.5), row);
    pathLabel->setObjectName(QStringLiteral("path"));
    pathLabel->setText(middleElided(pathLabel, path, 380));
    setRoleColour(pathLabel, QPalette::WindowText, design::toQColor(p.textMuted));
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
    connect(watch, &QAbstractButton::clicked, this, [this, path](bool on) { model_.setSource(path, on); });
    line->addWidget(watch);
    auto* remove = new QToolButton(row);
    remove->setObjectName(QStringLiteral("remove"));
    remove->setAutoRaise(true);
    remove->setIcon(QIcon(symbolPixmap(design::symbol("minus.circle"), 14, design::toQColor(p.textMuted), devicePixelRatioF())));
    remove->setToolTip(QStringLiteral("Remove from list (no files are touched)"));
    remove->setAccessibleName(QStringLiteral("Remove ") + name + QStringLiteral(" from inboxes"));
    connect(remove, &QToolButton::clicked, this, [this, path] { model_.removeSource(path); });
    line->addWidget(remove);
    return row;
}

QWidget* SettingsInboxesTab::protectedRow(const std::string& pathText) {
    const design::Palette& p = context_.palette();
    const QString path = QString::fromStdString(pathText);
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("protectedRow"));
    row->setAccessibleName(path + QStringLiteral(", protected"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* icon = new QLabel(row);
    icon->setFixedWidth(18);
    icon->setPixmap(symbolPixmap(design::symbol("lock.fill"), 12.5, design::toQColor(p.textMuted), devicePixelRatioF()));
    line->addWidget(icon);
    auto* label = plainLabel(path, design::OrvelFont::ui(12.5), row);
    label->setText(middleElided(label, path, 480));
    setRoleColour(label, QPalette::WindowText, design::toQColor(p.text2));
    line->addWidget(label);
    line->addStretch(1);
    return row;
}

SettingsVaultTab::SettingsVaultTab(AppContext& context, SettingsModel& model, FolderChooser chooser, QWidget* parent)
    : SettingsTabBase(context, parent), model_(model), chooser_(std::move(chooser)) {
    form()->addWidget(new ModelMessage(context_, model_, this));

    auto* vault = new FormSection(context_, QStringLiteral("Vault"), QStringLiteral("Where organised files are stored."), this);
    auto* locationRow = new QWidget;
    auto* locationLine = new QHBoxLayout(locationRow);
    locationLine->setContentsMargins(0, 0, 0, 0);
    locationLine->setSpacing(8);
    locationLine->addWidget(plainLabel(QStringLiteral("Location"), design::OrvelFont::ui(13), locationRow));
    locationLine->addStretch(1);
    location_ = plainLabel(QString(), design::OrvelFont::ui(12.5), locationRow);
    location_->setObjectName(QStringLiteral("location"));
    locationLine->addWidget(location_);
    auto* choose = outlineButton(QStringLiteral("Choose…"), locationRow);
    connect(choose, &QPushButton::clicked, this, [this] {
        if (const auto folder = chooser_(QStringLiteral("Choose"))) {
            model_.update([&](OrganizerSettings& s) { s.vaultPath = folder->toStdString(); });
        }
    });
    locationLine->addWidget(choose);
    vault->addRow(locationRow);
    form()->addWidget(vault);

    auto* space = new FormSection(context_, QStringLiteral("Space"),
                                  QStringLiteral("Copying stops before free disk space drops below the first value. "
                                                 "Files above the threshold are flagged as large."),
                                  this);
    const auto gbRow = [this, space](const QString& title, int64_t OrganizerSettings::*field) {
        auto* spin = new GigabyteField;
        spin->setObjectName(title);
        spin->setAccessibleName(title);
        spin->setButtonSymbols(QAbstractSpinBox::NoButtons);
        spin->setAlignment(Qt::AlignRight);
        spin->setDecimals(2);
        spin->setRange(-1e12, 1e12);
        spin->setFixedWidth(72);
        spin->setKeyboardTracking(false);
        connect(spin, &QDoubleSpinBox::valueChanged, this, [this, field](double value) {
            model_.update([&](OrganizerSettings& s) { s.*field = bytesFromGigabytes(value); });
            refresh();
        });
        auto* control = new QWidget;
        auto* line = new QHBoxLayout(control);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        line->addWidget(spin);
        auto* unit = plainLabel(QStringLiteral("GB"), design::OrvelFont::ui(12.5), control);
        setRoleColour(unit, QPalette::WindowText, design::toQColor(context_.palette().textMuted));
        line->addWidget(unit);
        space->addRow(labelledRow(title, control, nullptr));
        return spin;
    };
    minFree_ = gbRow(QStringLiteral("Keep free space"), &OrganizerSettings::minFreeBytes);
    largeFile_ = gbRow(QStringLiteral("Large-file threshold"), &OrganizerSettings::largeFileBytes);
    form()->addWidget(space);

    behaviour_ = new FormSection(context_, QStringLiteral("Copy behaviour"), QStringLiteral(" "), this);
    keepOriginals_ = switchToggle(QStringLiteral("Keep originals"), nullptr);
    connect(keepOriginals_, &QAbstractButton::clicked, this,
            [this](bool on) { model_.update([&](OrganizerSettings& s) { s.keepOriginals = on; }); });
    auto* keepRow = new QWidget;
    auto* keepLine = new QHBoxLayout(keepRow);
    keepLine->setContentsMargins(0, 0, 0, 0);
    keepLine->addWidget(keepOriginals_);
    keepLine->addStretch(1);
    behaviour_->addRow(keepRow);
    transferMode_ = new design::OrvelSegmented(
        {{QStringLiteral("fastest"), QStringLiteral("Fastest")}, {QStringLiteral("gentle"), QStringLiteral("Gentle")}},
        QStringLiteral("fastest"));
    transferMode_->setObjectName(QStringLiteral("transferSpeed"));
    connect(transferMode_, &design::OrvelSegmented::selectionChanged, this, [this](const QVariant& value) {
        const auto mode = platform::fromRaw<core::TransferMode>(value.toString().toStdString());
        if (mode) model_.update([&](OrganizerSettings& s) { s.transferMode = *mode; });
    });
    behaviour_->addRow(labelledRow(QStringLiteral("Transfer speed"), transferMode_, nullptr));
    form()->addWidget(behaviour_);
    form()->addStretch(1);

    connect(&model_, &SettingsModel::settingsChanged, this, &SettingsVaultTab::refresh);
    connect(&context_, &AppContext::paletteChanged, this, &SettingsVaultTab::refresh);
    refresh();
}

void SettingsVaultTab::refresh() {
    const auto& s = model_.settings();
    const design::Palette& p = context_.palette();
    if (s.vaultPath) {
        const QString path = QString::fromStdString(*s.vaultPath);
        location_->setText(middleElided(location_, path, 300));
        location_->setToolTip(path.toHtmlEscaped());
        setRoleColour(location_, QPalette::WindowText, design::toQColor(p.text));
    } else {
        location_->setText(QStringLiteral("Not chosen yet"));
        location_->setToolTip(QString());
        setRoleColour(location_, QPalette::WindowText, design::toQColor(p.textMuted));
    }
    for (auto [spin, bytes] : {std::pair{minFree_, s.minFreeBytes}, std::pair{largeFile_, s.largeFileBytes}}) {
        const QSignalBlocker block(spin);
        spin->setValue(gigabytesFromBytes(bytes));
    }
    keepOriginals_->setChecked(s.keepOriginals);
    const auto raw = platform::rawValue(s.transferMode);
    transferMode_->setSelection(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
    behaviour_->footnote()->setText(
        s.keepOriginals ? QStringLiteral("Files are copied into the vault; the originals stay where they are.")
                        : QStringLiteral("Files are moved into the vault; the originals no longer stay in the inbox."));
}

LayoutGlyph::LayoutGlyph(AppContext& context, OrvelLayout layout, QWidget* parent)
    : QWidget(parent), context_(context), layout_(layout) {
    setFixedSize(54, 36);
    connect(&context_, &AppContext::paletteChanged, this, qOverload<>(&QWidget::update));
}

void LayoutGlyph::paintEvent(QPaintEvent*) {
    const design::Palette& p = context_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(0, 0, 54, 36);
    painter.setPen(Qt::NoPen);
    painter.setBrush(design::toQColor(p.surface3));
    painter.drawRoundedRect(frame, 5, 5);
    QRectF bar;
    switch (layout_) {
    case OrvelLayout::sidebar: bar = QRectF(0, 0, 18, 36); break;
    case OrvelLayout::rail: bar = QRectF(0, 0, 8, 36); break;
    case OrvelLayout::topBar: bar = QRectF(0, 0, 54, 8); break;
    }
    painter.setBrush(design::toQColor(p.accent));
    painter.drawRoundedRect(bar, 3, 3);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(design::toQColor(p.borderStrong), 0.75));
    painter.drawRoundedRect(frame.adjusted(0.375, 0.375, -0.375, -0.375), 4.6, 4.6);
}

namespace {

void paintPreview(QPainter& painter, const QRectF& area, const design::Palette& p) {
    painter.save();
    painter.setPen(Qt::NoPen);
    const QRectF strip(area.left(), area.top(), 22, area.height());
    painter.fillRect(strip, design::toQColor(p.sidebar));
    const qreal capsuleWidth = 22 - 10;
    painter.setBrush(design::toQColor(p.sidebarActive));
    painter.drawRoundedRect(QRectF(strip.left() + 5, strip.top() + 8, capsuleWidth, 6), 3, 3);
    painter.setBrush(design::toQColor(p.sidebarMuted, 0.7));
    painter.drawRoundedRect(QRectF(strip.left() + 5, strip.top() + 17, capsuleWidth, 4), 2, 2);
    painter.drawRoundedRect(QRectF(strip.left() + 5, strip.top() + 24, capsuleWidth, 4), 2, 2);

    const QRectF content(strip.right(), area.top(), area.width() - 22, area.height());
    painter.fillRect(content, design::toQColor(p.bg));
    const qreal x = content.left() + 7;
    qreal y = content.top() + 7;
    painter.setBrush(design::toQColor(p.text));
    painter.drawRoundedRect(QRectF(x, y, 30, 4), 2, 2);
    y += 4 + 4;
    painter.setBrush(design::toQColor(p.surface));
    painter.setPen(QPen(design::toQColor(p.borderStrong), 0.5));
    painter.drawRoundedRect(QRectF(x + 0.25, y + 0.25, content.width() - 14 - 0.5, 18 - 0.5), 3, 3);
    painter.setPen(Qt::NoPen);
    y += 18 + 4;
    painter.setBrush(design::toQColor(p.accent));
    painter.drawEllipse(QRectF(x, y, 8, 8));
    painter.setBrush(design::toQColor(p.textMuted));
    painter.drawRoundedRect(QRectF(x + 11, y + 2.5, 18, 3), 1.5, 1.5);
    painter.restore();
}

void paintTile(QPainter& painter, const QRectF& rect, const design::Palette& p, bool selected, qreal radius,
               const design::Color& unselectedFill, bool fillUnselected) {
    if (selected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(design::toQColor(p.accentSoft));
        painter.drawRoundedRect(rect, radius, radius);
    } else if (fillUnselected) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(design::toQColor(unselectedFill));
        painter.drawRoundedRect(rect, radius, radius);
    }
    const qreal line = selected ? 1.5 : 0.75;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(design::toQColor(selected ? p.accent : p.border), line));
    painter.drawRoundedRect(rect.adjusted(line / 2, line / 2, -line / 2, -line / 2), radius - line / 2,
                            radius - line / 2);
}

} // namespace

ThemeSwatch::ThemeSwatch(AppContext& context, QString title, const design::Palette* palette, QWidget* parent)
    : QAbstractButton(parent), context_(context), title_(std::move(title)), palette_(palette) {
    setAccessibleName(title_);
    setCursor(Qt::PointingHandCursor);
    setMinimumWidth(116);
    setMaximumWidth(160);
    setFixedHeight(sizeHint().height());
    connect(&context_, &AppContext::paletteChanged, this, qOverload<>(&QWidget::update));
}

void ThemeSwatch::setSelected(bool selected) {
    if (selected == selected_) return;
    selected_ = selected;
    update();
}

void ThemeSwatch::paintEvent(QPaintEvent*) {
    const design::Palette& current = context_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF tile(rect());
    paintTile(painter, tile, current, selected_, 12, current.surface, false);

    const QRectF preview(8, 8, width() - 16, 58);
    QPainterPath clip;
    clip.addRoundedRect(preview, 8, 8);
    painter.save();
    painter.setClipPath(clip);
    if (palette_) {
        paintPreview(painter, preview, *palette_);
    } else {
        const qreal half = preview.width() / 2;
        paintPreview(painter, QRectF(preview.left(), preview.top(), half, preview.height()),
                     design::Palette::systemLight());
        paintPreview(painter, QRectF(preview.left() + half, preview.top(), half, preview.height()),
                     design::Palette::systemDark());
    }
    painter.restore();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, 31), 0.5));
    painter.drawRoundedRect(preview.adjusted(0.25, 0.25, -0.25, -0.25), 8, 8);

    // The title shrinks to 70 % before it is cut.
    QFont font = design::OrvelFont::ui(11.5, QFont::Medium);
    const QRectF textRect(8, preview.bottom() + 6, width() - 16, 16);
    for (double scale = 1.0; scale >= 0.7; scale -= 0.05) {
        font.setPointSizeF(11.5 * 0.75 * scale);
        if (QFontMetricsF(font).horizontalAdvance(title_) <= textRect.width()) break;
    }
    painter.setFont(font);
    painter.setPen(design::toQColor(current.text));
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(title_, Qt::ElideRight, static_cast<int>(textRect.width())));
}

LayoutTile::LayoutTile(AppContext& context, OrvelLayout layout, QWidget* parent)
    : QAbstractButton(parent), context_(context), layout_(layout) {
    static const char* const titles[] = {"Sidebar", "Top bar", "Compact rail"};
    static const char* const help[] = {"Full sidebar with labels.", "Tab strip under the title bar; wider content.",
                                       "64 px icon-only sidebar with tooltips."};
    const auto index = static_cast<size_t>(layout);
    setText(QString::fromUtf8(titles[index]));
    setToolTip(QString::fromUtf8(help[index]));
    setAccessibleName(text());
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    auto* glyph = new LayoutGlyph(context_, layout, this);
    glyph->move((104 - 54) / 2, 8);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(this, &QAbstractButton::clicked, this, [this] {
        const auto raw = platform::rawValue(layout_);
        context_.setLayoutPreference(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
    });
    connect(&context_, &AppContext::layoutPreferenceChanged, this, qOverload<>(&QWidget::update));
    connect(&context_, &AppContext::paletteChanged, this, qOverload<>(&QWidget::update));
}

bool LayoutTile::selected() const {
    return context_.layoutPreference().toStdString() == platform::rawValue(layout_);
}

void LayoutTile::paintEvent(QPaintEvent*) {
    const design::Palette& p = context_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintTile(painter, QRectF(rect()), p, selected(), 10, p.surface2, true);
    painter.setFont(design::OrvelFont::ui(12, QFont::Medium));
    painter.setPen(design::toQColor(p.text));
    painter.drawText(QRectF(0, 8 + 36 + 6, width(), 16), Qt::AlignHCenter | Qt::AlignVCenter, text());
}

SettingsAppearanceTab::SettingsAppearanceTab(AppContext& context, QWidget* parent) : SettingsTabBase(context, parent) {
    auto* layoutSection = new FormSection(context_, QStringLiteral("Layout"), QString(), this);
    auto* tiles = new QWidget;
    auto* tileLine = new QHBoxLayout(tiles);
    tileLine->setContentsMargins(0, 2, 0, 2);
    tileLine->setSpacing(10);
    for (OrvelLayout layout : platform::all<OrvelLayout>()) {
        auto* tile = new LayoutTile(context_, layout, tiles);
        tiles_.push_back(tile);
        tileLine->addWidget(tile);
    }
    tileLine->addStretch(1);
    layoutSection->addRow(tiles);
    form()->addWidget(layoutSection);

    auto* themeSection = new FormSection(context_, QStringLiteral("Theme"), QString(), this);
    auto* themes = new QWidget;
    auto* stack = new QVBoxLayout(themes);
    stack->setContentsMargins(0, 4, 0, 4);
    stack->setSpacing(10);
    const auto addGrid = [&](const std::vector<std::pair<QString, const design::Palette*>>& entries) {
        auto* grid = new QGridLayout;
        grid->setHorizontalSpacing(10);
        grid->setVerticalSpacing(10);
        constexpr int columns = 4;
        for (size_t i = 0; i < entries.size(); ++i) {
            auto* swatch = new ThemeSwatch(context_, entries[i].first, entries[i].second, themes);
            swatches_.push_back(swatch);
            swatchIds_.push_back(entries[i].second ? std::optional(entries[i].second->id) : std::nullopt);
            const auto id = swatchIds_.back();
            connect(swatch, &QAbstractButton::clicked, this, [this, id] {
                if (id) {
                    context_.setThemeFixed(*id);
                } else {
                    context_.setThemeSystem();
                }
            });
            grid->addWidget(swatch, static_cast<int>(i) / columns, static_cast<int>(i) % columns);
        }
        grid->setColumnStretch(columns, 1);
        stack->addLayout(grid);
    };
    const auto groupLabel = [&](const QString& text) {
        auto* label = plainLabel(text.toUpper(), design::OrvelFont::ui(10.5, QFont::DemiBold), themes);
        QFont font = label->font();
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        label->setFont(font);
        stack->addSpacing(2);
        label->setObjectName(QStringLiteral("groupLabel"));
        setRoleColour(label, QPalette::WindowText, design::toQColor(context_.palette().textMuted));
        connect(&context_, &AppContext::paletteChanged, label,
                [this, label] { setRoleColour(label, QPalette::WindowText, design::toQColor(context_.palette().textMuted)); });
        stack->addWidget(label);
    };
    addGrid({{QStringLiteral("Match system"), nullptr}});
    const auto entries = [](const std::vector<const design::Palette*>& palettes) {
        std::vector<std::pair<QString, const design::Palette*>> list;
        for (const design::Palette* palette : palettes) list.emplace_back(QString::fromStdString(palette->displayName()), palette);
        return list;
    };
    groupLabel(QStringLiteral("Premium"));
    addGrid(entries(design::Palette::premium()));
    groupLabel(QStringLiteral("Classic"));
    addGrid(entries(design::Palette::classic()));
    themeSection->addRow(themes);
    form()->addWidget(themeSection);
    form()->addStretch(1);
    connect(&context_, &AppContext::themePreferenceChanged, this, &SettingsAppearanceTab::refresh);
    refresh();
}

void SettingsAppearanceTab::refresh() {
    const auto fixed = context_.fixedThemeId();
    for (size_t i = 0; i < swatches_.size(); ++i) swatches_[i]->setSelected(swatchIds_[i] == fixed);
}

SettingsNotificationsTab::SettingsNotificationsTab(AppContext& context, QWidget* parent)
    : SettingsTabBase(context, parent) {
    auto* section = new FormSection(context_, QString(),
                                    QStringLiteral("Orvel posts a notification when free space on this Mac runs low. "
                                                   "Notifications can also be managed in System Settings."),
                                    this);
    alerts_ = switchToggle(QStringLiteral("Low disk space alerts"), nullptr);
    alerts_->setChecked(context_.lowSpaceAlerts());
    connect(alerts_, &QAbstractButton::clicked, this, [this](bool on) { context_.setLowSpaceAlerts(on); });
    connect(&context_, &AppContext::lowSpaceAlertsChanged, this,
            [this] { alerts_->setChecked(context_.lowSpaceAlerts()); });
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(alerts_);
    line->addStretch(1);
    section->addRow(row);
    form()->addWidget(section);
    form()->addStretch(1);
>>>>>>> fd5eec8 (Every text enum reads and writes through one table in the platform's enum text)
}

} // namespace orvel::app
