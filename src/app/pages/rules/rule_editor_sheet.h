#pragma once
// The sheet in which one filing rule is created or changed. It edits a private
// copy and hands the finished rule back only when the user saves.
#include "design/sheet.h"

#include <functional>
#include <vector>

#include "core/review_item.h"
#include "rules/rule_engine.h"

class QLineEdit;
class QVBoxLayout;
class QPushButton;

namespace orvel::design {
class Notice;
class TextLabel;
class Badge;
class OrvelSegmented;
} // namespace orvel::design

namespace orvel::app {

// One condition row as the user edits it; it keeps its text, number and file
// kind while its type is switched back and forth.
struct ConditionDraft {
    enum class Kind { nameContains, nameStarts, nameEnds, regex, ext, kind, sizeOver, sizeUnder, older, newer, source };

    Kind type = Kind::nameContains;
    std::string text;
    int64_t number = 0; // megabytes or days
    core::CatalogKind catalogKind = core::CatalogKind::document;

    static const char* label(Kind kind);
    static bool usesText(Kind kind);
    static bool usesNumber(Kind kind);
    static ConditionDraft from(const rules::RuleCondition& condition);
    rules::RuleCondition condition() const;

    bool operator==(const ConditionDraft&) const = default;
};

class RuleEditorSheet : public design::Sheet {
    Q_OBJECT
public:
    RuleEditorSheet(const rules::Rule& original, std::vector<core::ReviewItem> items, rules::RuleContext context,
                    std::function<void(const rules::Rule&)> onSave, QWidget* parent = nullptr);

    rules::Rule draftRule() const;

private:
    void rebuildConditions();
    void refresh();

    rules::Rule original_;
    std::vector<core::ReviewItem> items_;
    rules::RuleContext context_;
    std::function<void(const rules::Rule&)> onSave_;
    std::vector<ConditionDraft> drafts_;
    rules::RuleMatchMode mode_;

    QLineEdit* name_;
    QLineEdit* destination_;
    QVBoxLayout* conditionRows_;
    design::Badge* matchBadge_;
    design::TextLabel* matchTotal_;
    design::TextLabel* matchDetail_;
    design::Notice* problems_;
    design::TextLabel* example_;
    QPushButton* save_;
};

} // namespace orvel::app
