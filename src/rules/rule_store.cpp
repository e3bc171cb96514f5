/*
 * Keeps the filing rules in a JSON file and exchanges them with files the user picks. Loading
 * sorts a read into missing, bad or ok; the page's load moves a bad file aside, while the scan's
 * load just goes on without rules. Saving and importing both validate, but saving refuses the
 * whole list for one bad rule and importing skips that rule.
 */
#include "rules/rule_store.h"

#include <sys/stat.h>

#include "platform/app_paths.h"
#include "platform/store_io.h"
#include "platform/uuid.h"

namespace orvel::rules {

namespace {

void write(const RulesFile& file, const std::string& path) {
    platform::writeFileAtomically(path, encodeRulesFile(file));
}

std::string refusal(const Rule& rule, const std::string& problem) {
    return "\u201C" + rule.name + "\u201D: " + problem;
}

enum class Outcome { missing, bad, ok };

// Reads and decodes the store's file; "bad" covers unreadable, undecodable and newer.
Outcome read(const std::string& path, std::vector<Rule>& rules) {
    const auto result = platform::readWholeFile(path);
    if (result.missing()) return Outcome::missing;
    if (!result.ok()) return Outcome::bad;
    try {
        RulesFile file = decodeRulesFile(result.bytes);
        // Version 2 counts as bad while the current version is 1, so a newer file isn't taken for
        // one this code understands.
        if (file.version > RulesFile::currentVersion) return Outcome::bad;
        rules = std::move(file.rules);
        return Outcome::ok;
    } catch (const RulesDecodeError&) {
        return Outcome::bad;
    }
}

} // namespace

std::string RuleStore::defaultURL() {
    return platform::AppPaths::storePath("ORVEL_RULES_FILE", "orvel-rules.json", platform::TildeExpansion::none);
}

RuleLoadResult RuleStore::load() const {
    RuleLoadResult result;
    // A missing file is a normal start: the result is an empty list with nothing set aside.
    if (read(url_, result.rules) != Outcome::bad) return result;
    result.rules.clear();
    // A failed move leaves the file in place and reports nothing.
    result.setAside =
        platform::moveAside(url_, platform::AsideNaming::secondsNumberedJson, std::chrono::system_clock::now());
    return result;
}

std::vector<Rule> RuleStore::loadForScan() const {
    std::vector<Rule> rules;
    if (read(url_, rules) != Outcome::ok) rules.clear();
    return rules;
}

void RuleStore::save(const std::vector<Rule>& rules) const {
    // The whole list is checked before writing, so a refused save leaves the existing file
    // untouched.
    for (const auto& rule : rules) {
        const auto problems = rule.validate();
        if (!problems.empty()) throw RuleStoreError::invalid(refusal(rule, problems.front()));
    }
    write(RulesFile{RulesFile::currentVersion, rules}, url_);
}

void RuleStore::exportRules(const std::vector<Rule>& rules, const std::string& path) {
    write(RulesFile{RulesFile::currentVersion, rules}, path);
}

RuleImportResult RuleStore::importRules(const std::string& path) {
    // Look before opening: a FIFO or device picked in the panel must not block
    // the read, and a huge file must not be loaded to find out it is too big.
    struct stat info {};
    // A file of 1,999,999 bytes passes and one of 2,000,000 doesn't. stat follows symbolic links,
    // so a link to a regular file is accepted.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size >= maxImportBytes)
        throw RuleStoreError::unreadable();
    // The limit is given again because the file may have grown since the stat.
    const auto read = platform::readWholeFile(path, maxImportBytes - 1);
    if (!read.ok()) throw RuleStoreError::unreadable();

    RulesFile file;
    try {
        file = decodeRulesFile(read.bytes);
    } catch (const RulesDecodeError&) {
        throw RuleStoreError::unreadable();
    }
    if (file.version > RulesFile::currentVersion) throw RuleStoreError::unreadable();

    RuleImportResult result;
    for (auto& rule : file.rules) {
        const auto problems = rule.validate();
        if (!problems.empty()) {
            result.skipped.push_back(refusal(rule, problems.front()));
            continue;
        }
        // New ids keep imported rules distinct from those already in the store, even when the same
        // file is imported twice.
        rule.id = platform::newUUID();
        result.rules.push_back(std::move(rule));
    }
    return result;
}

} // namespace orvel::rules
