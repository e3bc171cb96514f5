/*
 * Reads simulator listings and Xcode folder names into values that can be shown or compared. The
 * functions keep no state between calls and touch no files; input they cannot read gives an empty
 * result or, for a runtime name, mostly unchanged text. The simulator listing passes through the
 * runtime formatter before it is sorted, and the version key has the form that the version
 * comparison expects.
 */
#include "reclaim/xcode_detector.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "platform/json_fields.h"
#include "platform/regex.h"

namespace orvel::reclaim {

namespace {

std::vector<std::string> splitDropEmpty(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    // Start moves past each separator, so the loop ends even when the text ends in one. "a--b-"
    // gives "a" and "b", since empty pieces are dropped.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

// The udid names the simulator's data folder: one real path component only.
bool usableUdid(const std::string& udid) {
    // A "/" or ".." could lead out of the devices folder, "." would name that folder itself, and a
    // NUL would cut the path short in a C call.
    return !udid.empty() && udid != "." && udid.find('/') == std::string::npos &&
           udid.find("..") == std::string::npos && udid.find('\0') == std::string::npos;
}

} // namespace

std::string XcodeDetector::prettyRuntime(std::string_view identifier) {
    static constexpr std::string_view prefix = "com.apple.CoreSimulator.SimRuntime.";
    std::string rest(identifier);
    for (size_t at = rest.find(prefix); at != std::string::npos; at = rest.find(prefix, at))
        rest.erase(at, prefix.size());
    auto pieces = splitDropEmpty(rest, '-');
    // Without a name and at least one number there is nothing to format: "iOS" stays "iOS".
    if (pieces.size() < 2) return rest;
    std::string pretty = pieces[0] + " ";
    // The first number follows the space and later ones get a dot: "tvOS", "17", "0", "1" becomes
    // "tvOS 17.0.1".
    for (size_t i = 1; i < pieces.size(); ++i) pretty += (i > 1 ? "." : "") + pieces[i];
    return pretty;
}

std::vector<XcodeDetector::SimDevice> XcodeDetector::unavailableSimulators(std::string_view json) {
    std::vector<SimDevice> found;
    auto parsed = platform::parseStoreJson(json);
    if (!parsed || !parsed->is_object()) return found;
    auto devices = parsed->find("devices");
    if (devices == parsed->end() || !devices->is_object()) return found;
    for (const auto& [runtime, list] : devices->items()) {
        if (!list.is_array()) continue;
        for (const auto& device : list) {
            if (!device.is_object()) continue;
            bool unavailable = false;
            // A boolean isAvailable decides alone. Only without one does a non-empty
            // availabilityError mark the device unavailable, and a device with neither counts as
            // available.
            auto available = device.find("isAvailable");
            if (available != device.end() && available->is_boolean()) {
                unavailable = !available->get<bool>();
            } else {
                auto error = device.find("availabilityError");
                unavailable =
                    error != device.end() && error->is_string() && !error->get_ref<const std::string&>().empty();
            }
            if (!unavailable) continue;
            auto udid = device.find("udid");
            if (udid == device.end() || !udid->is_string()) continue;
            const std::string& id = udid->get_ref<const std::string&>();
            // Devices without a usable udid are dropped, not the whole listing.
            if (!usableUdid(id)) continue;
            auto name = device.find("name");
            found.push_back({prettyRuntime(runtime),
                             name != device.end() && name->is_string() ? name->get<std::string>() : id, id});
        }
    }
    // Runtimes compare as text, so "iOS 10.0" comes before "iOS 9.0".
    std::stable_sort(found.begin(), found.end(), [](const SimDevice& a, const SimDevice& b) {
        return a.runtime != b.runtime ? a.runtime < b.runtime : a.udid < b.udid;
    });
    return found;
}

std::optional<std::string> XcodeDetector::projectName(std::string_view folderName) {
    // The last dash is the one that counts, because a project name may hold dashes itself:
    // "My-App-" plus 28 letters gives "My-App". A dash at the very start would leave no project
    // name.
    size_t dash = folderName.rfind('-');
    if (dash == std::string_view::npos || dash == 0) return std::nullopt;
    std::string_view suffix = folderName.substr(dash + 1);
    if (suffix.size() != 28 || !std::all_of(suffix.begin(), suffix.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
        return std::nullopt;
    return std::string(folderName.substr(0, dash));
}

std::vector<int64_t> XcodeDetector::versionKey(std::string_view folderName) {
    // Not after a digit, comma or dot, so a model's "15,2" never starts a match.
    static const auto dotted = platform::Regex::compile(R"((?<![0-9,.])[0-9]+(?:\.[0-9]+)+)");
    std::vector<int64_t> key;
    auto match = dotted.firstMatch(folderName);
    // The pattern needs at least one dot, so a name with only "17" gives an empty key.
    if (!match) return key;
    for (const auto& piece : splitDropEmpty(match->text, '.')) {
        int64_t value = 0;
        auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        if (error == std::errc() && end == piece.data() + piece.size()) key.push_back(value);
    }
    return key;
}

bool XcodeDetector::versionGreater(const std::vector<int64_t>& a, const std::vector<int64_t>& b) {
    // Missing elements count as 0: {17, 2} is greater than {17, 0, 5} at the second element, while
    // {17} and {17, 0} are equal and neither is greater. Being strict, it can serve as a sort
    // order.
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        int64_t x = i < a.size() ? a[i] : 0;
        int64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x > y;
    }
    return false;
}

} // namespace orvel::reclaim
