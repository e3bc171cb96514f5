#pragma once
// Decides for every inbox item which filing rule applies and where it goes.
// Stateless: each call works on its arguments and its own regex table.
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/organizer_settings.h"
#include "core/review_item.h"
#include "platform/regex.h"
#include "rules/rule.h"

namespace orvel::rules {

struct RuleContext {
    std::string profileName;
    std::vector<std::string> protectedPaths;
    std::chrono::system_clock::time_point now; // the day conditions count back from here
    std::string timeZone;                      // the calendar's zone for templates; empty: the system's

    static RuleContext fromSettings(const core::OrganizerSettings& settings, std::chrono::system_clock::time_point now,
                                    const std::string& timeZone = "");
};

struct RuleMatch {
    std::string ruleID;
    std::string ruleName;
    std::string itemPath;
    std::string before; // destination relative to the vault before the rule
    std::string after;

    bool operator==(const RuleMatch&) const = default;
};

struct RulePreview {
    std::string ruleID;
    int changes = 0;
    int alreadyThere = 0;
    std::vector<std::string> sampleNames; // first three changed items, in item order

    const std::string& id() const { return ruleID; }
    bool operator==(const RulePreview&) const = default;
};

// The compiled nameRegex patterns of one call, by pattern text. The table
// keeps the search time all its patterns have used: past the budget every
// pattern answers no match for the rest of the call, so neither one slow
// pattern nor thousands of merely slowish ones can stall a whole scan.
class RegexTable {
public:
    static constexpr std::chrono::milliseconds runBudget{500};

    explicit RegexTable(std::chrono::steady_clock::duration budget = runBudget) : budget_(budget) {}

    void add(const std::string& pattern, platform::Regex regex);
    bool contains(const std::string& pattern) const { return entries_.count(pattern) != 0; }
    std::size_t size() const { return entries_.size(); }

    // False for a pattern without an entry or once the budget is spent.
    bool matches(const std::string& pattern, std::string_view name);
    bool exhausted(const std::string& pattern) const;
    // Whether the call's budget is spent, so later answers may be wrong.
    bool spent() const { return used_ > budget_; }

private:
    std::map<std::string, platform::Regex, std::less<>> entries_;
    std::chrono::steady_clock::duration budget_;
    std::chrono::steady_clock::duration used_{};
};

namespace RuleEngine {

// Gives each eligible item the destination of the first active rule that
// matches and expands; returns one RuleMatch per changed item, in item order.
// budgetSpent, when given, tells whether the patterns ran out of time, so
// later items may have missed a rule that would have matched.
std::vector<RuleMatch> apply(const std::vector<Rule>& rules, std::vector<core::ReviewItem>& items,
                             const RuleContext& context, bool* budgetSpent = nullptr);

// One preview per input rule, in input order; items are not changed.
std::vector<RulePreview> preview(const std::vector<Rule>& rules, const std::vector<core::ReviewItem>& items,
                                 const RuleContext& context, bool* budgetSpent = nullptr);

bool matches(const RuleCondition& condition, const core::ReviewItem& item, const RuleContext& context);
bool test(const RuleCondition& condition, const core::ReviewItem& item, RegexTable& regexes,
          const RuleContext& context);

// The table of the nameRegex patterns of the rules; refused patterns get no entry.
RegexTable compiledRegexes(const std::vector<Rule>& rules);

} // namespace RuleEngine

} // namespace orvel::rules
