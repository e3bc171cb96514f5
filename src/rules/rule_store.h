#pragma once
// The user's filing rules in "orvel-rules.json", and rules moved to and from
// files the user picks. Every call reads or writes the file anew; no cache.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "rules/rule.h"

namespace orvel::rules {

struct RuleLoadResult {
    std::vector<Rule> rules;
    std::optional<std::string> setAside; // where this load moved an unreadable file

    bool operator==(const RuleLoadResult&) const = default;
};

struct RuleImportResult {
    std::vector<Rule> rules;          // accepted, in file order, with new ids
    std::vector<std::string> skipped; // one line per refused rule

    bool operator==(const RuleImportResult&) const = default;
};

class RuleStoreError : public Error {
public:
    enum class Kind { invalid, unreadable };

    static RuleStoreError invalid(const std::string& text) { return {Kind::invalid, text}; }
    static RuleStoreError unreadable() { return {Kind::unreadable, "That file is not a valid Orvel rules file."}; }

    Kind kind() const { return kind_; }
    bool operator==(const RuleStoreError& other) const {
        return kind_ == other.kind_ && std::string_view(what()) == other.what();
    }

private:
    RuleStoreError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}
    Kind kind_;
};

class RuleStore {
public:
    static constexpr int64_t maxImportBytes = 2'000'000; // files this size or larger are refused

    explicit RuleStore(std::string path) : url_(std::move(path)) {}

    // ORVEL_RULES_FILE exactly as set (no tilde expansion), else the support folder's file.
    static std::string defaultURL();

    const std::string& url() const { return url_; }

    // The Rules page's load: an unreadable, undecodable or newer file is moved
    // aside and reported in setAside. Never fails.
    RuleLoadResult load() const;
    // The scan's load: such a file gives no rules and stays where it is, so
    // only the Rules page sets it aside and tells the user.
    std::vector<Rule> loadForScan() const;

    // Validates every rule (throws RuleStoreError::invalid naming the first
    // problem), then writes atomically; file-system errors pass through.
    void save(const std::vector<Rule>& rules) const;
    // Writes the rules as they are, valid or not.
    static void exportRules(const std::vector<Rule>& rules, const std::string& path);
    // Throws RuleStoreError::unreadable; invalid rules are skipped, the rest get new ids.
    static RuleImportResult importRules(const std::string& path);

private:
    std::string url_;
};

} // namespace orvel::rules
