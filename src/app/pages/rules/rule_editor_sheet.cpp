/*
 * Builds the sheet that edits one filing rule and shows, while the user types, what the rule would
 * do to the waiting items. The constructor turns the rule's conditions into drafts, lays out the
 * fields and ends with rebuildConditions, which makes the condition rows from the drafts and then
 * calls refresh. Edits go into the drafts or the line edits, and refresh assembles a rule through
 * draftRule, validates it, previews it and updates the labels and the Save button. A change to a
 * condition's type or to the number of conditions goes through rebuildConditions. The caller's
 * callback gets the rule only from the Save handler.
 */
#include "app/pages/rules/rule_editor_sheet.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "design/badge.h"
#include "design/column_scroll_area.h"
#include "design/focus_ring.h"
#include "design/notice.h"
#include "design/orvel_button.h"
#include "design/orvel_font.h"
#include "design/orvel_segmented.h"
#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/shape.h"
#include "design/symbols.h"
#include "design/text_label.h"
#include "design/theme_environment.h"
#include "platform/formatters.h"
#include "platform/text.h"
#include "platform/uuid.h"
#include "rules/rule_tokens.h"

namespace orvel::app {

using design::plainToolTip;

using design::qs;

using design::ColorRole;
using rules::RuleCondition;
using K = ConditionDraft::Kind;

namespace {

// The order must be that of ConditionDraft::Kind. The type combo box is filled from this array,
// but its index is cast straight to and from the enum: sizeOver is enumerator 6 and also entry 6
// here. A kind inserted in only one of the two places would make rows show and store the wrong
// type.
constexpr K kAllKinds[] = {K::nameContains, K::nameStarts, K::nameEnds, K::regex, K::ext,   K::kind,
                          K::sizeOver,     K::sizeUnder,  K::older,    K::newer, K::source};

design::TextLabel* label(const QString& text, double size, QFont::Weight weight, ColorRole role, QWidget* parent) {
    return new design::TextLabel(text, design::OrvelFont::ui(size, weight), role, parent);
}

// One destination token to insert: the token on an accent capsule, then its help on one line.
class TokenChip : public QAbstractButton {
public:
    // The token is kept as the button's text and the help apart in help_, because the two are
    // measured and painted in different fonts and only the help may be shortened.
    TokenChip(const QString& token, const QString& help, QWidget* parent) : QAbstractButton(parent), help_(help) {
        setText(token);
        setToolTip(plainToolTip(QStringLiteral("Insert ") + token + QStringLiteral(": ") + help));
        setAccessibleDescription(help);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // The ring follows the capsule, not the whole widget, so this rectangle has to stay equal
        // to the one computed in paintEvent.
        design::showFocusRing(this, kCapsuleHeight / 2.0, [this] {
            return QRectF(0, (height() - kCapsuleHeight) / 2.0, capsuleWidth(), kCapsuleHeight);
        });
    }

    // Wide enough for the whole help text; rounding up keeps a fraction of a pixel from eliding
    // it. The height is 18 + 2 = 20.
    QSize sizeHint() const override {
        const double width = capsuleWidth() + kGap + QFontMetricsF(helpFont()).horizontalAdvance(help_);
        return QSize(int(std::ceil(width)), kCapsuleHeight + 2);
    }
    // The minimum covers the capsule alone, so a narrow column shortens the help but leaves the
    // token whole.
    QSize minimumSizeHint() const override { return QSize(int(std::ceil(capsuleWidth())), kCapsuleHeight + 2); }

protected:
    void paintEvent(QPaintEvent*) override {
        const design::Palette& p = design::paletteOf(this);
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF capsule(0, (height() - kCapsuleHeight) / 2.0, capsuleWidth(), kCapsuleHeight);
        design::fillRounded(painter, capsule, kCapsuleHeight / 2.0, design::toQColor(p.color(ColorRole::accentSoft)));
        painter.setFont(tokenFont());
        painter.setPen(design::toQColor(p.color(ColorRole::accent)));
        painter.drawText(capsule, Qt::AlignCenter, text());
        const double left = capsule.right() + kGap;
        const QFontMetricsF help(helpFont());
        painter.setFont(helpFont());
        painter.setPen(design::toQColor(p.color(ColorRole::textMuted)));
        // In a widget narrower than the capsule plus the gap the remaining width is negative, so
        // the elision width is held at zero.
        painter.drawText(QRectF(left, 0, width() - left, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         help.elidedText(help_, Qt::ElideRight, std::max(0.0, width() - left)));
    }

private:
    static constexpr int kCapsuleHeight = 18;
    static constexpr double kGap = 6, kInset = 6;
    static QFont tokenFont() { return design::OrvelFont::ui(11.5, QFont::DemiBold); }
    static QFont helpFont() { return design::OrvelFont::ui(11.5); }
    double capsuleWidth() const { return QFontMetricsF(tokenFont()).horizontalAdvance(text()) + 2 * kInset; }

    QString help_;
};

// The token chips in adaptive columns, each at least 190 wide and as wide as
// the room allows, as many as fit with every chip's help text whole.
class TokenGrid : public QWidget {
public:
    // The chips wrap into more rows as the grid gets narrower, so the policy flag and the
    // overrides below tell the parent layout to ask for the height that goes with a width.
    explicit TokenGrid(QWidget* parent) : QWidget(parent) {
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    // The chip should already be a child of this grid, since the list holds plain pointers and
    // does not own them. Adding only announces a new size; resizeEvent gives the chips their
    // places.
    void add(TokenChip* chip) {
        chips_.push_back(chip);
        updateGeometry();
    }
    bool hasHeightForWidth() const override { return true; }
    // Rows are rounded up: 7 chips in 2 columns make (7 + 2 - 1) / 2 = 4 rows, and with rows 20
    // high that is 4 * 20 + 3 * 6 = 98. No chips give a height of 0.
    int heightForWidth(int width) const override {
        const int rows = (int(chips_.size()) + columns(width) - 1) / columns(width);
        return rows == 0 ? 0 : rows * rowHeight() + (rows - 1) * kRowGap;
    }
    QSize sizeHint() const override { return {widest(), heightForWidth(widest())}; }
    // Never asks for more than one least column, so a long help text cannot force the sheet wider;
    // the chip elides it instead.
    QSize minimumSizeHint() const override {
        return {std::min(widest(), kLeastColumn), heightForWidth(std::min(widest(), kLeastColumn))};
    }

protected:
    // Fills row by row from the left. The columns share the full width after the gaps: at 400 wide
    // with two columns a cell is (400 - 12) / 2 = 194. Integer division may leave a few pixels
    // unused at the right.
    void resizeEvent(QResizeEvent*) override {
        const int count = columns(width());
        const int cell = (width() - (count - 1) * kColumnGap) / count;
        for (size_t i = 0; i < chips_.size(); ++i)
            chips_[i]->setGeometry(int(i % size_t(count)) * (cell + kColumnGap),
                                   int(i / size_t(count)) * (rowHeight() + kRowGap), cell, rowHeight());
    }

private:
    static constexpr int kLeastColumn = 190, kColumnGap = 12, kRowGap = 6;
    int widest() const {
        int widest = 0;
        for (auto* chip : chips_) widest = std::max(widest, chip->sizeHint().width());
        return widest;
    }
    // The first chip stands for all of them, because a chip's height is a constant that does not
    // depend on its text.
    int rowHeight() const { return chips_.empty() ? 0 : chips_.front()->sizeHint().height(); }
    // One gap is added to the width because n columns have only n - 1 gaps. With a cell of 190, a
    // width of 400 gives 412 / 202 = 2 columns and 391 gives 403 / 202 = 1. The result is at least
    // 1, which also keeps the divisions in the callers valid.
    int columns(int width) const {
        const int cell = std::max(kLeastColumn, widest());
        return std::max(1, (width + kColumnGap) / (cell + kColumnGap));
    }

    std::vector<TokenChip*> chips_;
};

} // namespace

const char* ConditionDraft::label(Kind kind) {
    switch (kind) {
    case K::nameContains: return "Name contains";
    case K::nameStarts: return "Name starts with";
    case K::nameEnds: return "Name ends with";
    case K::regex: return "Name matches regex";
    case K::ext: return "Extension is one of";
    case K::kind: return "Kind is";
    case K::sizeOver: return "Larger than (MB)";
    case K::sizeUnder: return "Smaller than (MB)";
    case K::older: return "Modified more than (days) ago";
    case K::newer: return "Modified within (days)";
    case K::source: return "Source folder is";
    }
    return "";
}

// Together with usesNumber this decides which editor a row gets. No kind may be in both, and a
// kind in neither is given the file kind combo box by rebuildConditions.
bool ConditionDraft::usesText(Kind kind) {
    return kind == K::nameContains || kind == K::nameStarts || kind == K::nameEnds || kind == K::regex ||
           kind == K::ext || kind == K::source;
}

bool ConditionDraft::usesNumber(Kind kind) {
    return kind == K::sizeOver || kind == K::sizeUnder || kind == K::older || kind == K::newer;
}

// Fills only the field that the condition's type uses; the others keep their defaults until the
// user switches the row to another type. This is the counterpart of condition(), so a new
// condition type needs a case in both.
ConditionDraft ConditionDraft::from(const RuleCondition& condition) {
    ConditionDraft draft;
    using T = rules::ConditionType;
    switch (condition.type()) {
    case T::nameContains:
        draft.type = K::nameContains;
        draft.text = condition.text();
        break;
    case T::nameStartsWith:
        draft.type = K::nameStarts;
        draft.text = condition.text();
        break;
    case T::nameEndsWith:
        draft.type = K::nameEnds;
        draft.text = condition.text();
        break;
    case T::nameRegex:
        draft.type = K::regex;
        draft.text = condition.text();
        break;
    case T::sourceFolder:
        draft.type = K::source;
        draft.text = condition.text();
        break;
    case T::extensionIn:
        draft.type = K::ext;
        // Joined as "pdf, docx", the form the placeholder shows. condition() splits at commas and
        // at spaces, so the separator written here vanishes again on the way back.
        for (size_t i = 0; i < condition.extensions().size(); ++i)
            draft.text += (i ? ", " : "") + condition.extensions()[i];
        break;
    case T::kind:
        draft.type = K::kind;
        draft.catalogKind = condition.fileKind();
        break;
    case T::sizeGreaterThan:
        draft.type = K::sizeOver;
        // The rule stores bytes and the row shows whole decimal megabytes: 25,000,000 becomes 25,
        // and condition() multiplies it back.
        draft.number = condition.number() / 1'000'000;
        break;
    case T::sizeLessThan:
        draft.type = K::sizeUnder;
        draft.number = condition.number() / 1'000'000;
        break;
    case T::modifiedOlderThanDays:
        draft.type = K::older;
        draft.number = condition.number();
        break;
    case T::modifiedNewerThanDays:
        draft.type = K::newer;
        draft.number = condition.number();
        break;
    }
    return draft;
}

// Reads only the field belonging to the current type, so text or numbers left over from an earlier
// type never reach the rule.
RuleCondition ConditionDraft::condition() const {
    const std::string trimmed = platform::Text::trimmed(text, /*newlines=*/false);
    // Megabytes are decimal; a value past the 64-bit range saturates instead of wrapping.
    const int64_t bytes = number > INT64_MAX / 1'000'000   ? INT64_MAX
                          : number < INT64_MIN / 1'000'000 ? INT64_MIN
                                                           : number * 1'000'000;
    switch (type) {
    case K::nameContains: return RuleCondition::nameContains(trimmed);
    case K::nameStarts: return RuleCondition::nameStartsWith(trimmed);
    case K::nameEnds: return RuleCondition::nameEndsWith(trimmed);
    case K::regex: return RuleCondition::nameRegex(trimmed);
    case K::source: return RuleCondition::sourceFolder(trimmed);
    case K::ext: {
        std::vector<std::string> pieces;
        std::string piece;
        // The added comma flushes the last piece. "pdf, docx" yields "pdf" at the first comma,
        // nothing at the space because the piece is empty, and "docx" at the added comma. Blank
        // text therefore gives an empty list, not a list with one empty extension.
        for (char c : trimmed + ",") {
            if (c == ',' || c == ' ') {
                if (!piece.empty()) pieces.push_back(std::move(piece));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // extension is collected.
                piece.clear();
            } else {
                piece += c;
            }
        }
        return RuleCondition::extensionIn(std::move(pieces));
    }
    case K::kind: return RuleCondition::kind(catalogKind);
    case K::sizeOver: return RuleCondition::sizeGreaterThan(bytes);
    case K::sizeUnder: return RuleCondition::sizeLessThan(bytes);
    case K::older: return RuleCondition::modifiedOlderThanDays(number);
    case K::newer: return RuleCondition::modifiedNewerThanDays(number);
    }
    // Reached only by a value outside the enumerators, as every Kind returns from the switch.
    return RuleCondition::nameContains(trimmed);
}

// An empty original name is what marks a new rule, here for the title and further down for the
// initial focus. The original is copied and kept for its id and its enabled flag, which the sheet
// has no fields for.
RuleEditorSheet::RuleEditorSheet(const rules::Rule& original, std::vector<core::ReviewItem> items,
                                 rules::RuleContext context, std::function<void(const rules::Rule&)> onSave,
                                 QWidget* parent)
    : Sheet(original.name.empty() ? QStringLiteral("New rule") : QStringLiteral("Edit rule"),
            Look{.width = 640, .height = 600, .fill = ColorRole::surface, .divided = true}, parent),
      original_(original), items_(std::move(items)), context_(std::move(context)), onSave_(std::move(onSave)),
      mode_(original.match) {
    for (const auto& condition : original.conditions) drafts_.push_back(ConditionDraft::from(condition));
    setWindowModality(Qt::WindowModal);
    QHBoxLayout* header = titleRow();
    header->addStretch(1);
    auto* count = new QVBoxLayout;
    count->setSpacing(1);
    // The badge and the two match labels share this corner. refresh shows the badge while the rule
    // has problems and the labels once there is a preview, so both sets are created here and
    // filled there.
    matchBadge_ = new design::Badge(QStringLiteral("Incomplete"), design::OrvelTone::warn, std::nullopt, this);
    matchTotal_ = label({}, 13, QFont::DemiBold, ColorRole::accent, this);
    matchTotal_->setTabularDigits(true);
    matchDetail_ = label({}, 11, QFont::Normal, ColorRole::textMuted, this);
    matchDetail_->setTabularDigits(true);
    count->addWidget(matchBadge_, 0, Qt::AlignRight);
    count->addWidget(matchTotal_, 0, Qt::AlignRight);
    count->addWidget(matchDetail_, 0, Qt::AlignRight);
    header->addLayout(count);

    auto* scroll = design::columnScrollArea(this);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* body = new QWidget(scroll);
    auto* fields = new QVBoxLayout(body);
    fields->setContentsMargins(22, 22, 22, 22);
    fields->setSpacing(18);
    // Adds a titled block to the scrolling column. It captures the constructor's locals by
    // reference and must not be kept beyond it.
    const auto field = [&](const QString& title, QLayout* content) {
        auto* block = new QVBoxLayout;
        block->setSpacing(6);
        block->addWidget(label(title, 12, QFont::DemiBold, ColorRole::text2, body));
        block->addLayout(content);
        fields->addLayout(block);
    };

    auto* nameBlock = new QVBoxLayout;
    name_ = new QLineEdit(qs(original.name), body);
    name_->setPlaceholderText(QStringLiteral("e.g. Invoices"));
    nameBlock->addWidget(name_);
    field(QStringLiteral("Name"), nameBlock);

    auto* conditions = new QVBoxLayout;
    conditions->setSpacing(8);
    auto* matchRow = new QHBoxLayout;
    matchRow->setSpacing(8);
    matchRow->addWidget(label(QStringLiteral("Match"), 12.5, QFont::Normal, ColorRole::text2, body));
    // The segments carry 0 for all and 1 for any; the handler below translates them back, so the
    // two mappings have to change together.
    auto* modes = new design::OrvelSegmented(
        {{QVariant(0), QStringLiteral("All conditions")}, {QVariant(1), QStringLiteral("Any condition")}},
        QVariant(mode_ == rules::RuleMatchMode::all ? 0 : 1), body);
    connect(modes, &design::OrvelSegmented::selectionChanged, this, [this](const QVariant& value) {
        mode_ = value.toInt() == 0 ? rules::RuleMatchMode::all : rules::RuleMatchMode::any;
        refresh();
    });
    matchRow->addWidget(modes);
    matchRow->addStretch(1);
    conditions->addLayout(matchRow);
    // The rows have a layout of their own so that rebuildConditions can empty it without touching
    // the match row above or the add button below.
    conditionRows_ = new QVBoxLayout;
    conditionRows_->setSpacing(8);
    conditions->addLayout(conditionRows_);
    auto* add = new QToolButton(body);
    add->setText(QStringLiteral("Add condition"));
    add->setIcon(design::Symbols::icon(design::symbol("plus"),
                                       design::toQColor(design::paletteOf(parent).color(ColorRole::accent))));
    add->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    add->setAutoRaise(true);
    // A new draft is "Name contains" with empty text. The rebuild can run directly here, because
    // this button is not part of the rows being replaced.
    connect(add, &QToolButton::clicked, this, [this] {
        drafts_.push_back(ConditionDraft{});
        rebuildConditions();
    });
    conditions->addWidget(add, 0, Qt::AlignLeft);
    field(QStringLiteral("Conditions"), conditions);

    auto* destinationBlock = new QVBoxLayout;
    destinationBlock->setSpacing(8);
    destination_ = new QLineEdit(qs(original.action.destination), body);
    destination_->setPlaceholderText(QStringLiteral("People/{profile}/Documents/{year}"));
    destinationBlock->addWidget(destination_);
    auto* chips = new TokenGrid(body);
    for (const auto& token : rules::RuleTokens::all()) {
        auto* chip = new TokenChip(qs(token.token), qs(token.help), chips);
        // Appends the token to the end of the destination, wherever the cursor is. setText emits
        // textChanged, which brings refresh along, so no separate call is needed. The token is
        // captured by value because the loop variable is gone when the chip is clicked.
        connect(chip, &QAbstractButton::clicked, this,
                [this, text = qs(token.token)] { destination_->setText(destination_->text() + text); });
        chips->add(chip);
    }
    destinationBlock->addWidget(chips);
    field(QStringLiteral("Destination folder inside your vault"), destinationBlock);

    problems_ = new design::Notice(design::OrvelTone::warn, QStringLiteral("Before saving"), QString(), body);
    fields->addWidget(problems_);
    example_ = label({}, 12, QFont::Normal, ColorRole::textMuted, body);
    example_->setWordWrap(true);
    example_->setMaxLines(2);
    fields->addWidget(example_);
    // Takes up the spare height, so a short form stays at the top instead of spreading out.
    fields->addStretch(1);
    scroll->setWidget(body);
    this->body()->addWidget(scroll, 1);

    QHBoxLayout* footer = buttonRow();
    setNote(label(QStringLiteral("Rules change only the planned destination in Review."), 11.5, QFont::Normal,
                  ColorRole::textMuted, this));
    auto* cancel = new design::OrvelButton(QStringLiteral("Cancel"), design::OrvelButton::Style::outline, this);
    save_ = new design::OrvelButton(QStringLiteral("Save rule"), design::OrvelButton::Style::primary, this);
    save_->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, [this] {
        // draftRule marks its rule as enabled whatever the original says, so the original flag has
        // to be put back before the rule leaves the sheet.
        rules::Rule rule = draftRule();
        rule.enabled = original_.enabled; // saving never switches a rule on or off
        // The callback runs before accept, while the sheet is still open, and may be empty.
        if (onSave_) onSave_(rule);
        accept();
    });
    footer->addWidget(cancel);
    footer->addWidget(save_);

    // Connected only now, when the widgets that refresh writes to exist.
    connect(name_, &QLineEdit::textChanged, this, &RuleEditorSheet::refresh);
    connect(destination_, &QLineEdit::textChanged, this, &RuleEditorSheet::refresh);
    if (original.name.empty()) name_->setFocus();
    // Has to stay last: it ends in refresh, which uses the widget pointers assigned above, save_
    // included. It also gives the sheet its first preview and validation.
    rebuildConditions();
}

// Assembles the rule from the current fields and drafts, for the preview as well as for saving. It
// keeps the original id, so the receiver can tell which rule was edited. The initializer is
// positional and depends on the member order of rules::Rule; the conditions start empty and are
// appended in row order.
rules::Rule RuleEditorSheet::draftRule() const {
    rules::Rule rule{original_.id, name_->text().toStdString(),
                     true,         {},
                     mode_,        rules::RuleAction{destination_->text().toStdString()}};
    for (const auto& draft : drafts_) rule.conditions.push_back(draft.condition());
    return rule;
}

// Replaces all rows with new ones made from drafts_, which holds the real state; the widgets only
// mirror it. The handlers find their draft by its index, so the rows must be rebuilt whenever
// drafts_ grows or shrinks.
void RuleEditorSheet::rebuildConditions() {
    // takeAt hands over the layout item but does not delete the widget in it, so both are disposed
    // of here. It returns null once the layout is empty, which ends the loop.
    while (auto* item = conditionRows_->takeAt(0)) {
        if (auto* row = item->widget()) row->deleteLater();
        delete item;
    }
    for (size_t i = 0; i < drafts_.size(); ++i) {
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* type = new QComboBox(row);
        type->setFixedWidth(220);
        type->setAccessibleName(QStringLiteral("Condition"));
        for (K kind : kAllKinds) type->addItem(QString::fromUtf8(ConditionDraft::label(kind)));
        // Set before the signal is connected; otherwise showing the stored type would count as a
        // change and queue another rebuild without end.
        type->setCurrentIndex(static_cast<int>(drafts_[i].type));
        // The new type may need a different editor, so the row is made anew. The call is queued to
        // let the combo box finish its signal before its row is taken away. Text and number stay
        // in the draft, so switching back shows them again.
        connect(type, &QComboBox::currentIndexChanged, this, [this, i](int chosen) {
            drafts_[i].type = static_cast<K>(chosen);
            QMetaObject::invokeMethod(this, &RuleEditorSheet::rebuildConditions, Qt::QueuedConnection);
        });
        line->addWidget(type);
        const K kind = drafts_[i].type;
        if (ConditionDraft::usesText(kind)) {
            auto* value = new QLineEdit(qs(drafts_[i].text), row);
            value->setPlaceholderText(kind == K::regex ? QStringLiteral("e.g. ^IMG_\\d+")
                                      : kind == K::ext ? QStringLiteral("pdf, docx")
                                                       : QStringLiteral("value"));
            // Typing only refreshes. A rebuild here would replace the line edit and take the focus
            // and the cursor with it.
            connect(value, &QLineEdit::textChanged, this, [this, i](const QString& text) {
                drafts_[i].text = text.toStdString();
                refresh();
            });
            line->addWidget(value, 1);
        } else if (ConditionDraft::usesNumber(kind)) {
            // 64-bit values: a spin box would stop at 2^31.
            auto* value = new QLineEdit(QString::number(drafts_[i].number), row);
            // At most 18 digits and a minus sign always fit into 64 bits, so toLongLong cannot
            // overflow. An empty field or a lone minus is accepted while typing and converts to 0.
            value->setValidator(
                new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?\\d{0,18}")), value));
            value->setFixedWidth(90);
            connect(value, &QLineEdit::textChanged, this, [this, i](const QString& text) {
                drafts_[i].number = text.toLongLong();
                refresh();
            });
            line->addWidget(value);
            line->addStretch(1);
        } else {
            auto* value = new QComboBox(row);
            value->setFixedWidth(200);
            value->setAccessibleName(QStringLiteral("Kind"));
            for (auto fileKind : platform::all<core::CatalogKind>()) value->addItem(qs(core::Catalog::title(fileKind)));
            // Relies on platform::all listing the kinds in the order of their enum values,
            // starting at 0. The handler below goes the other way by looking the index up in that
            // list.
            value->setCurrentIndex(static_cast<int>(drafts_[i].catalogKind));
            connect(value, &QComboBox::currentIndexChanged, this, [this, i](int chosen) {
                drafts_[i].catalogKind = platform::all<core::CatalogKind>()[static_cast<size_t>(chosen)];
                refresh();
            });
            line->addWidget(value);
            line->addStretch(1);
        }
        auto* remove = new QToolButton(row);
        remove->setAutoRaise(true);
        remove->setIcon(design::Symbols::icon(design::symbol("minus.circle"),
                                              design::toQColor(design::paletteOf(this).color(ColorRole::text2))));
        remove->setToolTip(QStringLiteral("Remove this condition"));
        remove->setAccessibleName(QStringLiteral("Remove condition"));
        // The last remaining condition cannot be removed here. Adding a second one rebuilds the
        // rows and so enables the button again.
        remove->setEnabled(drafts_.size() != 1);
        // Erasing moves the later drafts down by one, so their rows need new indexes. The rebuild
        // is queued because it discards the button whose click is being handled.
        connect(remove, &QToolButton::clicked, this, [this, i] {
            drafts_.erase(drafts_.begin() + static_cast<std::ptrdiff_t>(i));
            QMetaObject::invokeMethod(this, &RuleEditorSheet::rebuildConditions, Qt::QueuedConnection);
        });
        line->addWidget(remove);
        // The row was created without a parent; adding it to the layout makes it a child of the
        // scrolling body, which then owns it.
        conditionRows_->addWidget(row);
    }
    refresh();
}

// Brings everything derived from the fields up to date. It runs on each edit and goes through the
// waiting items again, so extra work added here is felt while typing.
void RuleEditorSheet::refresh() {
    const rules::Rule rule = draftRule();
    const auto problems = rule.validate();
    std::optional<rules::RulePreview> preview;
    // A preview is made only for a valid rule. The list passed in holds just this rule, so its one
    // preview is at the front.
    if (problems.empty()) {
        const auto previews = rules::RuleEngine::preview({rule}, items_, context_);
        if (!previews.empty()) preview = previews.front();
    }

    // Three states are possible: problems show the badge, a preview shows the two labels, and a
    // valid rule without a preview shows neither.
    matchBadge_->setVisible(!preview && !problems.empty());
    matchTotal_->setVisible(preview.has_value());
    matchDetail_->setVisible(preview.has_value());
    if (preview) {
        // Items already in place count as matches too. With 3 changes and 2 already there the
        // total is 5, while the line below says that 3 would move. A total of 0 is muted and the
        // second line completes the sentence.
        const int total = preview->changes + preview->alreadyThere;
        matchTotal_->setText(qs(design::OrvelText::count(total, "waiting item")));
        matchTotal_->setRole(total ? ColorRole::accent : ColorRole::textMuted);
        matchDetail_->setText(total ? qs(platform::groupedInteger(preview->changes)) +
                                          QStringLiteral(" would move to this folder")
                                    : QStringLiteral("match right now"));
    }

    QString problemText;
    for (size_t i = 0; i < problems.size(); ++i)
        problemText += (i ? QStringLiteral("\n") : QString()) + qs(problems[i]);
    problems_->setMessage(problemText);
    problems_->setVisible(!problems.empty());
    QString example;
    if (problems.empty() && preview && !preview->sampleNames.empty()) {
        example = QStringLiteral("For example: ");
        for (size_t i = 0; i < preview->sampleNames.size(); ++i)
            example += (i ? QStringLiteral(", ") : QString()) + qs(preview->sampleNames[i]);
    }
    example_->setText(example);
    example_->setVisible(!example.isEmpty());
    // The same validation result drives the notice and this button, so a disabled Save always
    // comes with its reasons.
    save_->setEnabled(problems.empty());
}

} // namespace orvel::app
