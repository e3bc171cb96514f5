/*
 * Works out which filing rule wins for an inbox item and rewrites the item's destination. A run
 * first drops disabled and invalid rules and does the work that doesn't depend on an item once,
 * then filters out items that rules may not touch. For each remaining item it walks the rules in
 * list order and stops at the first that both matches and expands to a usable destination. The
 * regex table and the resolved folders are shared by the whole run, so search time spent on early
 * items counts against later ones.
 */
#include "rules/rule_engine.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "core/catalog.h"
#include "core/path_safety.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "rules/rule_tokens.h"
#include "rules/safe_regex.h"

namespace orvel::rules {

using core::ReviewItem;
using core::PathSafety::ResolvedPaths;

RuleContext RuleContext::fromSettings(const core::OrganizerSettings& settings,
                                      std::chrono::system_clock::time_point now, const std::string& timeZone) {
    return {settings.profileName, settings.protectedPaths, now, timeZone};
}

// The first entry for a pattern stays: try_emplace does nothing when the pattern is already in the
// table.
void RegexTable::add(const std::string& pattern, platform::Regex regex) {
    entries_.try_emplace(pattern, std::move(regex));
}

// The budget is checked before a search, not during it. With 499 ms of 500 used, one more search
// still starts and its answer counts, even if it takes the total past the budget; the call after
// that gets false.
bool RegexTable::matches(const std::string& pattern, std::string_view name) {
    const auto found = entries_.find(pattern);
    if (found == entries_.end() || spent()) return false;
    const auto started = std::chrono::steady_clock::now();
    const bool matched = SafeRegex::matches(found->second, name, SafeRegex::timeout);
    // Misses are charged like hits, since a slow pattern costs time whether or not it matches.
    used_ += std::chrono::steady_clock::now() - started;
    return matched;
}

// Tells "ran out of time" from "has no entry": a refused pattern gives false here even when the
// budget is spent.
bool RegexTable::exhausted(const std::string& pattern) const {
    return contains(pattern) && spent();
}

namespace {

// Case-insensitive but diacritic-sensitive comparison key; canonical
// equivalents (NFC and NFD names) give the same key.
std::string caseKey(std::string_view text) {
    // Decomposition comes last, so the folded text ends up in one form and keys can be compared
    // byte by byte.
    return platform::Text::nfd(platform::Text::foldCase(text));
}

// Whether the key ends a whole character at byte `at` of `text`, so "e" is
// not a prefix of "é" written as "e" and a combining accent.
bool atCharacterBoundary(const std::string& text, std::size_t at) {
    // Both ends of the text count as boundaries without any counting, which also lets an empty key
    // pass. Inside the text, a cut through a character raises the total: "e" plus a combining
    // accent cut at 1 gives 1 + 1 characters against 1 for the whole, so the answer is false.
    if (at == 0 || at == text.size()) return true;
    return platform::Text::graphemeCount(std::string_view(text).substr(0, at)) +
               platform::Text::graphemeCount(std::string_view(text).substr(at)) ==
           platform::Text::graphemeCount(text);
}

// Whole nanoseconds in 128 bits: days × 86,400 s overflows a time_point for large counts.
__int128 nanosSinceEpoch(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The per-call comparison keys of one item, computed when first needed.
class ItemKeys {
public:
    // Holds references, so the item and the path cache must outlive this object, and the item's
    // name and path must not change while it is in use.
    ItemKeys(const ReviewItem& item, ResolvedPaths& paths) : item_(item), paths_(paths) {}
    const ReviewItem& item() const { return item_; }
    const std::string& matchKey() {
        if (!matchKey_) matchKey_ = platform::Text::foldForMatch(item_.name);
        return *matchKey_;
    }
    const std::string& caseKey() {
        if (!caseKey_) caseKey_ = rules::caseKey(item_.name);
        return *caseKey_;
    }
    const std::string& extension() {
        if (!extension_) extension_ = core::Catalog::extensionOf(item_.name);
        return *extension_;
    }
    const std::string& parentFolder() {
        // Stores the address of the cached string, not a copy, so the cache must keep that string
        // in place as long as this object lives.
        if (!parent_) parent_ = &paths_.folder(platform::parentPath(item_.path));
        return *parent_;
    }

private:
    const ReviewItem& item_;
    ResolvedPaths& paths_;
    // The optionals keep "not computed yet" apart from "computed and empty", so an empty result
    // isn't worked out again.
    std::optional<std::string> matchKey_, caseKey_, extension_;
    const std::string* parent_ = nullptr;
};

// A condition with the parts that do not depend on the item worked out once.
struct PreparedCondition {
    // Points at the caller's condition, which must outlive this object.
    const RuleCondition* condition;
    std::string key;                     // folded text of the name conditions, normalised source folder
    std::vector<std::string> extensions; // normalised list of extensionIn

    // Each key must be folded the same way as the item key that holds() compares it with:
    // foldForMatch for nameContains, caseKey for the prefix and suffix cases. Changing one side
    // alone would make matches fail silently.
    explicit PreparedCondition(const RuleCondition& c) : condition(&c) {
        switch (c.type()) {
        case ConditionType::nameContains: key = platform::Text::foldForMatch(c.text()); break;
        case ConditionType::nameStartsWith:
        case ConditionType::nameEndsWith: key = caseKey(c.text()); break;
        case ConditionType::extensionIn: extensions = RuleCondition::normalizedExtensions(c.extensions()); break;
        case ConditionType::sourceFolder: key = core::PathSafety::normalize(c.text()); break;
        default: break;
        }
    }
};

// Tests one condition against one item. Not const in its effects: it may fill in the item's lazy
// keys and use up regex time.
bool holds(const PreparedCondition& prepared, ItemKeys& keys, RegexTable& regexes, const RuleContext& context) {
    const RuleCondition& condition = *prepared.condition;
    const ReviewItem& item = keys.item();
    switch (condition.type()) {
    case ConditionType::nameContains: return keys.matchKey().find(prepared.key) != std::string::npos;
    case ConditionType::nameStartsWith: {
        const std::string& name = keys.caseKey();
        return name.starts_with(prepared.key) && atCharacterBoundary(name, prepared.key.size());
    }
    case ConditionType::nameEndsWith: {
        const std::string& name = keys.caseKey();
        return name.ends_with(prepared.key) && atCharacterBoundary(name, name.size() - prepared.key.size());
    }
    case ConditionType::nameRegex: return regexes.matches(condition.text(), item.name);
    case ConditionType::extensionIn: {
        // A folder named "scans.pdf" must not pass as a PDF, so directories fail before the
        // extension is looked at.
        if (item.isDirectory) return false;
        const std::string& ext = keys.extension();
        return std::find(prepared.extensions.begin(), prepared.extensions.end(), ext) != prepared.extensions.end();
    }
    case ConditionType::kind: return item.kind == condition.fileKind();
    // Both size comparisons are strict: with a limit of 1000, an item of exactly 1000 bytes meets
    // neither.
    case ConditionType::sizeGreaterThan: return item.sizeBytes > condition.number();
    case ConditionType::sizeLessThan: return item.sizeBytes < condition.number();
    case ConditionType::modifiedOlderThanDays:
    case ConditionType::modifiedNewerThanDays: {
        // The count is widened before it is multiplied. Thirty days are 2,592,000 seconds, or
        // 2.592e15 ns, but 64 bits would overflow past about 106,751 days. An item modified
        // exactly at the cutoff is neither older nor newer.
        const __int128 cutoff =
            nanosSinceEpoch(context.now) - static_cast<__int128>(condition.number()) * 86'400 * 1'000'000'000;
        const __int128 modified = nanosSinceEpoch(item.modifiedAt);
        return condition.type() == ConditionType::modifiedOlderThanDays ? modified < cutoff : modified > cutoff;
    }
    // The folder that holds the item is tested, not the item's own path.
    case ConditionType::sourceFolder: return platform::isInside(keys.parentFolder(), prepared.key);
    }
    // Reached only if the type holds a value outside the enum; leaving out a default lets
    // compilers warn about an unhandled new case.
    return false;
}

// The rule pointer leads into the caller's list, so that list must stay alive and unresized for
// the whole run.
struct PreparedRule {
    const Rule* rule;
    std::vector<PreparedCondition> conditions;
};

// Enabled rules without validation problems, in list order, with the regex
// table of their patterns.
struct Prepared {
    std::vector<PreparedRule> rules;
    RegexTable regexes;
    ResolvedPaths paths;
};

// Rules sharing a pattern share one entry. A pattern that doesn't compile is left out, and its
// condition then answers false.
void addPatterns(RegexTable& table, const Rule& rule) {
    for (const auto& condition : rule.conditions)
        if (condition.type() == ConditionType::nameRegex && !table.contains(condition.text()))
            if (auto regex = SafeRegex::compile(condition.text())) table.add(condition.text(), std::move(*regex));
}

// Validity is checked before any pattern is compiled, so a dropped rule adds nothing to the regex
// table. The result points into the rules argument, which must therefore not be a temporary that
// dies before it.
Prepared prepare(const std::vector<Rule>& rules) {
    Prepared prepared;
    for (const auto& rule : rules) {
        if (!rule.enabled || !rule.isValid()) continue;
        PreparedRule entry{&rule, {}};
        for (const auto& condition : rule.conditions) entry.conditions.emplace_back(condition);
        prepared.rules.push_back(std::move(entry));
        addPatterns(prepared.regexes, rule);
    }
    return prepared;
}

// Both modes stop at the first condition that settles the answer, so a cheap condition placed
// before a regex can save search time. With no conditions, "all" would hold for every item and
// "any" for none.
bool ruleMatches(const PreparedRule& rule, ItemKeys& keys, RegexTable& regexes, const RuleContext& context) {
    const auto test = [&](const PreparedCondition& c) { return holds(c, keys, regexes, context); };
    if (rule.rule->match == RuleMatchMode::all)
        return std::all_of(rule.conditions.begin(), rule.conditions.end(), test);
    return std::any_of(rule.conditions.begin(), rule.conditions.end(), test);
}

std::vector<std::string> normalizedAll(const std::vector<std::string>& paths) {
    std::vector<std::string> out;
    for (const auto& path : paths) out.push_back(core::PathSafety::normalize(path));
    return out;
}

// Items whose destination rules may change: not preview-only, not inside a
// project folder filed whole, neither protected nor holding a protected path.
class Eligibility {
public:
    // Collects the folders before any item is judged, so a file is recognised as part of a project
    // even when it comes earlier in the list than its folder.
    Eligibility(const std::vector<ReviewItem>& items, const RuleContext& context, ResolvedPaths& paths)
        : paths_(paths), protected_(normalizedAll(context.protectedPaths)) {
        // Every folder but a photo album is filed whole: projects and collections alike.
        for (const auto& item : items)
            if (item.isDirectory && item.kind != core::CatalogKind::photo && !item.previewOnly)
                projects_.push_back(paths_.item(item.path));
    }

    // With a project at /in/app, the file /in/app/main.c is turned down because it travels with
    // its folder. Paths are resolved through the same cache as the project list so that both sides
    // are comparable.
    bool operator()(const ReviewItem& item) const {
        if (item.previewOnly) return false;
        const std::string path = paths_.item(item.path);
        for (const auto& project : projects_)
            if (platform::isBelow(path, project)) return false;
        for (const auto& guarded : protected_)
            if (platform::overlaps(path, guarded)) return false;
        return true;
    }

private:
    ResolvedPaths& paths_;
    std::vector<std::string> protected_;
    std::vector<std::string> projects_;
};

struct Winner {
    const Rule* rule;
    std::string destination;
};

// One ItemKeys serves all rules tried on the item, so its name is folded at most once for each
// kind of key.
std::optional<Winner> winner(Prepared& prepared, const ReviewItem& item, const RuleContext& context) {
    ItemKeys keys(item, prepared.paths);
    for (const auto& rule : prepared.rules) {
        if (!ruleMatches(rule, keys, prepared.regexes, context)) continue;
        // A destination that does not expand safely lets the next rule try.
        if (auto destination =
                RuleTokens::expand(rule.rule->action.destination, item, context.profileName, context.timeZone))
            return Winner{rule.rule, std::move(*destination)};
    }
    return std::nullopt;
}

} // namespace

namespace RuleEngine {

// Changes destinationRelative and reason in place. Eligibility reads neither field, so rewriting
// one item can't alter the verdict on a later one.
std::vector<RuleMatch> apply(const std::vector<Rule>& rules, std::vector<ReviewItem>& items, const RuleContext& context,
                             bool* budgetSpent) {
    Prepared prepared = prepare(rules);
    // Cleared before the early return, so the caller doesn't read a stale flag when no rule is
    // active.
    if (budgetSpent) *budgetSpent = false;
    if (prepared.rules.empty()) return {};
    const Eligibility eligible(items, context, prepared.paths);
    std::vector<RuleMatch> matches;
    for (auto& item : items) {
        if (!eligible(item)) continue;
        auto win = winner(prepared, item, context);
        // A winner that agrees with the present destination still ends the search: later rules get
        // no turn, and the item keeps its old reason.
        if (!win || win->destination == item.destinationRelative) continue;
        // The record must be made before the next statement, which overwrites the old destination
        // and moves the new one away.
        matches.push_back({win->rule->id, win->rule->name, item.path, item.destinationRelative, win->destination});
        item.destinationRelative = std::move(win->destination);
        item.reason = "Rule \u201C" + win->rule->name + "\u201D";
    }
    if (budgetSpent) *budgetSpent = prepared.regexes.spent();
    return matches;
}

// Uses the same steps as apply, so an item counts for its winning rule alone. If a rule wins five
// items and two are already in place, it shows 3 changes and 2 alreadyThere.
std::vector<RulePreview> preview(const std::vector<Rule>& rules, const std::vector<ReviewItem>& items,
                                 const RuleContext& context, bool* budgetSpent) {
    Prepared prepared = prepare(rules);
    std::map<std::string, RulePreview> tally;
    if (!prepared.rules.empty()) {
        const Eligibility eligible(items, context, prepared.paths);
        for (const auto& item : items) {
            if (!eligible(item)) continue;
            const auto win = winner(prepared, item, context);
            if (!win) continue;
            // The first win creates a zeroed entry, and rules with the same id add to the same
            // one.
            RulePreview& entry = tally[win->rule->id];
            if (win->destination == item.destinationRelative) {
                ++entry.alreadyThere;
            } else {
                ++entry.changes;
                if (entry.sampleNames.size() < 3) entry.sampleNames.push_back(item.name);
            }
        }
    }
    if (budgetSpent) *budgetSpent = prepared.regexes.spent();
    std::vector<RulePreview> previews;
    for (const auto& rule : rules) {
        const auto found = tally.find(rule.id);
        // Rules that were disabled, invalid or won nothing have no tally and get zeros. The entry
        // is copied, not moved, because another rule with the same id may need it again.
        RulePreview entry = found == tally.end() ? RulePreview{} : found->second;
        entry.ruleID = rule.id;
        previews.push_back(std::move(entry));
    }
    return previews;
}

// Checks the bare condition without the eligibility filter. The caller owns the table, so search
// time adds up over calls that share it; a nameRegex pattern must already be in it.
bool test(const RuleCondition& condition, const ReviewItem& item, RegexTable& regexes, const RuleContext& context) {
    ResolvedPaths paths;
    ItemKeys keys(item, paths);
    return holds(PreparedCondition(condition), keys, regexes, context);
}

// Wraps the condition in a throwaway rule so that its pattern gets compiled. Each call starts with
// a fresh regex budget.
bool matches(const RuleCondition& condition, const ReviewItem& item, const RuleContext& context) {
    RegexTable regexes = compiledRegexes({Rule{"", "", true, {condition}, RuleMatchMode::all, {}}});
    return test(condition, item, regexes, context);
}

// Takes patterns from disabled and invalid rules too, unlike prepare().
RegexTable compiledRegexes(const std::vector<Rule>& rules) {
    RegexTable table;
    for (const auto& rule : rules) addPatterns(table, rule);
    return table;
}

} // namespace RuleEngine

} // namespace orvel::rules
