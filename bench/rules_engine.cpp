// Applies 20 rules (one a regular expression) to 4000 generated inbox names
// and prints the time per run: the cost of one review scan's rule pass.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <vector>

#include "core/catalog.h"
#include "core/organizer_settings.h"
#include "rules/rule_engine.h"
#include "rules/rule_tokens.h"

using namespace orvel;
using rules::RuleCondition;

// bench/rules_engine.sh runs this beside a find and awk script of the same rules.
//   rules_engine_bench [RUNS] [FOLDER]   (FOLDER: make the names there and keep them)
int main(int argc, char** argv) {
    // At least one run: 0, a negative number or text that atoi() reads as 0 all become 1. The
    // median, front() and back() below need a time to read.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    // The names exist on disk, as a scan's items do: path checks resolve real files.
    const bool keep = argc > 2;
    std::string scratch =
        keep ? std::string(argv[2]) : (std::filesystem::temp_directory_path() / "orvel-rules-bench-XXXXXX").string();
    // mkdtemp() writes the real name over the six X's in place, so scratch holds the folder from
    // here on. A folder given by the user is used as it stands.
    if (!keep && !mkdtemp(scratch.data())) return 1;
    const std::string inbox = scratch + "/Downloads";
    std::filesystem::create_directories(inbox);
    const std::vector<std::string> words = {
        "invoice", "Receipt", "scan", "IMG", "Résumé", "report", "draft", "Screenshot", "order confirmation",
        "photo",   "budget",  "notes"};
    const std::vector<std::string> extensions = {"pdf", "jpg", "png", "docx", "zip",
                                                 "mp4", "psd", "txt", "epub", "dmg"};

    // Fixed seed, so a repeated run draws the same names and sizes.
    std::mt19937 random(42);
    std::vector<core::ReviewItem> items;
    for (int i = 0; i < 4000; ++i) {
        core::ReviewItem item;
        // Numbers 2000 to 5999 make every name unique and always have the four digits that the
        // Scans expression asks for, as in "scan 2017.pdf".
        item.name = words[random() % words.size()] + " " + std::to_string(2000 + i) + "." +
                    extensions[random() % extensions.size()];
        item.path = inbox + "/" + item.name;
        std::ofstream(item.path).put('x');
        item.kind = core::Catalog::kind(item.name);
        // The size exists only in the item, since the file holds one byte. Ages reach 19,999
        // hours, about 833 days, so the limits of 10, 30 and 365 days all fall inside the range.
        item.sizeBytes = static_cast<int64_t>(random() % 50'000'000);
        item.modifiedAt = std::chrono::system_clock::now() - std::chrono::hours(random() % 20'000);
        item.destinationRelative = "People/Ann/Incoming";
        items.push_back(std::move(item));
    }

    std::vector<rules::Rule> ruleList;
    for (const auto& t : rules::RuleTemplates::all()) ruleList.push_back(t.instantiate());
    const auto add = [&](std::string name, std::vector<RuleCondition> conditions, std::string destination,
                         rules::RuleMatchMode match = rules::RuleMatchMode::all) {
        ruleList.push_back({"", std::move(name), true, std::move(conditions), match, {std::move(destination)}});
        // Takes the id of a freshly instantiated template in place of the empty one above, so the
        // template list must not be empty.
        ruleList.back().id = rules::RuleTemplates::all()[0].instantiate().id;
    };
    add("Scans", {RuleCondition::nameRegex(R"(^scan\s+\d{4}\b)")}, "People/{profile}/Scans/{year}");
    // No extension in the list above is xlsx or numbers, so with both conditions required this
    // rule can match no generated name.
    add("Budgets", {RuleCondition::nameStartsWith("budget"), RuleCondition::extensionIn({"xlsx", "numbers"})}, "Money");
    add("Drafts", {RuleCondition::nameContains("draft"), RuleCondition::modifiedNewerThanDays(30)}, "Drafts/{month}");
    add("Old notes", {RuleCondition::nameEndsWith(".txt"), RuleCondition::modifiedOlderThanDays(365)},
        "Archive/{year}");
    add("Big videos", {RuleCondition::kind(core::CatalogKind::video), RuleCondition::sizeGreaterThan(40'000'000)},
        "Video/Big");
    add("Small images", {RuleCondition::kind(core::CatalogKind::photo), RuleCondition::sizeLessThan(100'000)},
        "Thumbs");
    add("Disk images", {RuleCondition::extensionIn({"dmg", "iso"})}, "Installers/{ext}");
    add("Archives", {RuleCondition::kind(core::CatalogKind::archive)}, "Archives/{year}-{month}");
    add("Resumes", {RuleCondition::nameContains("resume")}, "Career/{monthName}");
    // Any one condition is enough: "report 2040.pdf" fits by its start, while none of the words
    // contains "final".
    add("Reports", {RuleCondition::nameStartsWith("report"), RuleCondition::nameContains("final")}, "Reports",
        rules::RuleMatchMode::any);
    add("Elsewhere", {RuleCondition::sourceFolder(inbox + "/Other")}, "Other");
    add("Docs", {RuleCondition::extensionIn({"docx", "pages", "odt"})}, "Docs/{kind}");
    add("Photos", {RuleCondition::nameContains("photo"), RuleCondition::kind(core::CatalogKind::photo)},
        "Photos/{year}");
    add("Movies", {RuleCondition::extensionIn({"mp4", "mov"}), RuleCondition::modifiedOlderThanDays(10)}, "Movies");
    // Holds for every item, as sizes stay below 50,000,000.
    add("Everything else", {RuleCondition::sizeLessThan(INT64_MAX)}, "Inbox/{kind}/{ext}");

    const auto settings = core::OrganizerSettings::defaults(scratch, "ann");
    // One clock reading shared by all runs, so each of them works from the same present.
    const auto context = rules::RuleContext::fromSettings(settings, std::chrono::system_clock::now());

    std::vector<double> millis;
    size_t changed = 0;
    for (int run = 0; run < runs; ++run) {
        // Each run starts from an untouched copy, so whatever apply() does to one list cannot
        // reach the next. The copy is made before the clock starts.
        auto copy = items;
        const auto started = std::chrono::steady_clock::now();
        changed = rules::RuleEngine::apply(ruleList, copy, context).size();
        millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    }
    std::sort(millis.begin(), millis.end());
    std::printf("rules_engine: %zu rules (1 regex) over %zu names, %d runs\n", ruleList.size(), items.size(), runs);
    // Sorting above makes front() the minimum and back() the maximum. With 20 runs the median is
    // element 10, the upper of the two middle times.
    std::printf("  per run: median %.1f ms, min %.1f ms, max %.1f ms (%zu items changed)\n", millis[millis.size() / 2],
                millis.front(), millis.back(), changed);
    if (!keep) std::filesystem::remove_all(scratch);
    return 0;
}
