/*
 * Turns destination templates with tokens such as {year} into relative paths, checks templates for
 * mistakes, and supplies ready-made rules. Expansion cleans each value so that it stays one path
 * component, fills in the template in a single pass and then judges the finished path. Validation
 * looks for token errors first and, if it finds none, tries the template on a sample item through
 * that same expansion.
 */
#include "rules/rule_tokens.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/catalog.h"
#include "core/copy_engine.h"
#include "core/shelf_planner.h"
#include "platform/calendar.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "platform/uuid.h"

namespace orvel::rules {

namespace RuleTokens {

// The order is a contract with expand(), which picks a value by the token's index. A new token
// needs a value at the same position there.
const std::vector<Token>& all() {
    static const std::vector<Token> tokens = {
        {"{year}", "Year the item was last modified, e.g. 2024"},
        {"{month}", "Month number, 01 to 12"},
        {"{monthName}", "Month with number, e.g. 03-March"},
        {"{kind}", "Kind of item, e.g. Documents"},
        {"{ext}", "File extension without the dot (none for no extension)"},
        {"{profile}", "Your profile name from Settings"},
    };
    return tokens;
}

// Keeps a value from adding folder levels or climbing out of its place: "a/b" becomes "a-b", "..x"
// becomes "x", and ".." loses all its dots and becomes "none".
std::string component(std::string_view value) {
    std::string out(value);
    for (char& c : out)
        if (c == '/' || c == '\\' || c == ':' || c == '\0') c = '-';
    out = platform::Text::trimmed(out);
    const auto firstNonDot = out.find_first_not_of('.');
    out.erase(0, firstNonDot == std::string::npos ? out.size() : firstNonDot);
    return out.empty() ? "none" : out;
}

// Returns nullopt when the result can't be used as a destination; the engine then tries the next
// matching rule.
std::optional<std::string> expand(std::string_view templateText, const core::ReviewItem& item,
                                  const std::string& profileName, const std::string& timeZone) {
    const auto date = platform::localDate(item.modifiedAt, timeZone);
    // The clamp keeps the index month - 1 between 0 and 11 for the month name lookup below.
    const int month = std::clamp(static_cast<int>(date.month), 1, 12);
    std::string ext;
    if (!item.isDirectory) {
        ext = core::Catalog::extensionOf(item.name);
        // Drops the leading dot, so ".pdf" goes into the path as "pdf".
        if (!ext.empty()) ext.erase(0, 1);
    }
    // Covers folders as well as files without an extension.
    if (ext.empty()) ext = "none";

    // Same order as all(); the values go in as path components.
    const std::array<std::string, 6> values = {
        component(fmt::format("{}", date.year)),
        component(fmt::format("{:02}", month)),
        component(core::Catalog::monthNames()[static_cast<size_t>(month - 1)]),
        component(core::Catalog::title(item.kind)),
        component(ext),
        component(core::ShelfPlanner::safeProfile(profileName)),
    };

    // One pass, so a value holding token text is never expanded again.
    const std::string trimmed = platform::Text::trimmed(templateText);
    const auto& tokens = all();
    std::string out;
    // For an item from March 2024, "{year}-{month}" takes the value 2024 and moves i from 0 to 6,
    // copies "-", then takes 03 and ends at 14, giving "2024-03".
    for (size_t i = 0; i < trimmed.size();) {
        bool replaced = false;
        if (trimmed[i] == '{') {
            for (size_t t = 0; t < tokens.size(); ++t) {
                // The closing brace is part of the token text, so {month} can't match the start of
                // {monthName}.
                if (std::string_view(trimmed).substr(i).starts_with(tokens[t].token)) {
                    out += values[t];
                    i += tokens[t].token.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) out += trimmed[i++];
    }
    out = platform::withoutTrailingSlash(out); // a lone "/" is refused below
    // Catches unknown tokens and unpaired braces, and also braces that came in with a value, such
    // as a profile name containing "{".
    if (out.find_first_of("{}") != std::string::npos) return std::nullopt;
    // Checked on the expanded text, because that is the path that will be used.
    if (!core::CopyEngine::isSafeRelative(out)) return std::nullopt;
    return out;
}

// Lists problems in the order they occur in the text, with the trial expansion last. An empty
// template gives just the one message.
std::vector<std::string> validate(std::string_view templateText) {
    const std::string trimmed = platform::Text::trimmed(templateText, /*newlines=*/false);
    if (trimmed.empty()) return {"Choose a destination."};
    const std::string_view text = trimmed;

    std::vector<std::string> problems;
    size_t p = 0;
    while (true) {
        const auto open = text.find('{', p);
        if (open == std::string_view::npos) break;
        // The token runs to the next closing brace, so "{a{year}" is reported as one unknown
        // token.
        const auto close = text.find('}', open + 1);
        if (close == std::string_view::npos) {
            problems.emplace_back("Unclosed { in destination.");
            break;
        }
        const std::string_view token = text.substr(open, close - open + 1);
        const auto& tokens = all();
        if (std::none_of(tokens.begin(), tokens.end(), [&](const Token& t) { return t.token == token; }))
            problems.push_back("Unknown token " + std::string(token) + ".");
        p = close + 1;
        if (p == text.size()) break;
    }
    if (text.substr(p).find('}') != std::string_view::npos) problems.emplace_back("Stray } in destination.");
    // Tried only when no other problem was found, so a mistyped token doesn't bring a second,
    // vaguer message.
    if (problems.empty() && !expand(templateText, Rule::exampleItem(), "Sample", ""))
        problems.emplace_back("Destination must be a relative folder path without .. or empty parts.");
    return problems;
}

} // namespace RuleTokens

// The template's own id stays the same while the program runs, so each copy needs a new one to be
// told apart from other copies.
Rule RuleTemplate::instantiate() const {
    Rule copy = rule;
    copy.id = platform::newUUID();
    return copy;
}

namespace RuleTemplates {

namespace {

RuleTemplate make(std::string name, std::string summary, std::vector<RuleCondition> conditions, RuleMatchMode match,
                  std::string destination) {
    // The name is copied here because the next line still moves it into the template.
    Rule rule{platform::newUUID(), name, true, std::move(conditions), match, RuleAction{std::move(destination)}};
    return {std::move(name), std::move(summary), std::move(rule)};
}

} // namespace

const std::vector<RuleTemplate>& all() {
    using C = RuleCondition;
    // Built on the first call and then shared. Receipts uses "any" because its two phrases are
    // alternatives; Invoices uses "all" because the name and the type must both fit.
    static const std::vector<RuleTemplate> templates = {
        make("Invoices", "PDFs with \u201Cinvoice\u201D in the name \u2192 Documents/Invoices/year",
             {C::nameContains("invoice"), C::extensionIn({"pdf"})}, RuleMatchMode::all,
             "People/{profile}/Documents/Invoices/{year}"),
        make("Screenshots", "Screenshots \u2192 Pictures/Screenshots/year-month",
             {C::kind(core::CatalogKind::screenshot)}, RuleMatchMode::all,
             "People/{profile}/Pictures/Screenshots/{year}-{month}"),
        make("Receipts", "Names with \u201Creceipt\u201D \u2192 Documents/Receipts/year",
             {C::nameContains("receipt"), C::nameContains("order confirmation")}, RuleMatchMode::any,
             "People/{profile}/Documents/Receipts/{year}"),
        make("Ebooks", "Books \u2192 Books/Ebooks", {C::kind(core::CatalogKind::book)}, RuleMatchMode::all,
             "People/{profile}/Books/Ebooks"),
        make("Design files", "PSD, AI, Sketch, Figma, XD \u2192 Design/Files/type",
             {C::extensionIn({"psd", "ai", "sketch", "fig", "xd", "indd"})}, RuleMatchMode::all,
             "People/{profile}/Design/Files/{ext}"),
    };
    return templates;
}

} // namespace RuleTemplates

} // namespace orvel::rules
