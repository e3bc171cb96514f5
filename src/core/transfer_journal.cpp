#include "core/transfer_journal.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <nlohmann/json.hpp>
#include <sys/stat.h>

#include "platform/app_paths.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/store_io.h"

namespace orvel::core {

namespace {

// Milliseconds since 1970, halves rounded away from zero.
int64_t millis(const struct timespec& time) {
    __int128 nanos = static_cast<__int128>(time.tv_sec) * 1000000000 + time.tv_nsec;
    __int128 ms = nanos >= 0 ? (nanos + 500000) / 1000000 : -((-nanos + 500000) / 1000000);
    return static_cast<int64_t>(ms);
}

bool getText(const nlohmann::json& object, const char* key, std::string& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool getOptionalText(const nlohmann::json& object, const char* key, std::optional<std::string>& out) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

bool getInteger(const nlohmann::json& object, const char* key, int64_t& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return false;
    out = it->get<int64_t>();
    return true;
}

bool getBool(const nlohmann::json& object, const char* key, bool& out) {
    auto it = object.find(key);
    if (it == object.end() || !it->is_boolean()) return false;
    out = it->get<bool>();
    return true;
}

nlohmann::json toJson(const TransferJournalItem& item) {
    nlohmann::json object{
        {"source", item.source},
        {"destination", item.destination},
        {"sizeBytes", item.sizeBytes},
        {"cloned", item.cloned},
        {"isDirectory", item.isDirectory},
        {"originalTrashed", item.originalTrashed},
        {"fingerprint",
         {{"size", item.fingerprint.size}, {"mtimeMs", item.fingerprint.mtimeMs}, {"entries", item.fingerprint.entries}}},
    };
    if (item.originalTrashURL) object["originalTrashURL"] = *item.originalTrashURL;
    if (item.revertedAt) object["revertedAt"] = *item.revertedAt;
    return object;
}

std::optional<TransferJournalItem> itemFromJson(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    TransferJournalItem item;
    auto fingerprint = object.find("fingerprint");
    if (!getText(object, "source", item.source) || !getText(object, "destination", item.destination) ||
        !getInteger(object, "sizeBytes", item.sizeBytes) || !getBool(object, "cloned", item.cloned) ||
        !getBool(object, "isDirectory", item.isDirectory) ||
        !getBool(object, "originalTrashed", item.originalTrashed) ||
        !getOptionalText(object, "originalTrashURL", item.originalTrashURL) ||
        !getOptionalText(object, "revertedAt", item.revertedAt) || fingerprint == object.end() ||
        !fingerprint->is_object() || !getInteger(*fingerprint, "size", item.fingerprint.size) ||
        !getInteger(*fingerprint, "mtimeMs", item.fingerprint.mtimeMs) ||
        !getInteger(*fingerprint, "entries", item.fingerprint.entries))
        return std::nullopt;
    return item;
}

} // namespace

std::optional<Fingerprint> Fingerprint::of(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    Fingerprint print;
    print.mtimeMs = millis(info.st_mtim);
    if (!S_ISDIR(info.st_mode)) {
        print.size = info.st_size;
        return print;
    }
    namespace fs = std::filesystem;
    std::error_code error;
    fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, error);
    if (error) return print;
    for (fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) break;
        struct stat child {};
        if (::lstat(it->path().c_str(), &child) != 0) continue;
        ++print.entries;
        print.mtimeMs = std::max(print.mtimeMs, millis(child.st_mtim));
        if (S_ISREG(child.st_mode)) print.size += child.st_size;
    }
    return print;
}

bool TransferJournalEntry::isFullyReverted() const {
    return std::all_of(items.begin(), items.end(), [](const auto& item) { return item.revertedAt.has_value(); });
}

std::vector<TransferJournalItem> TransferJournalEntry::pendingItems() const {
    std::vector<TransferJournalItem> pending;
    for (const auto& item : items)
        if (!item.revertedAt) pending.push_back(item);
    return pending;
}

nlohmann::json toJson(const TransferJournalEntry& entry) {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& item : entry.items) items.push_back(toJson(item));
    nlohmann::json object{{"id", entry.id}, {"at", entry.at}, {"vault", entry.vault}, {"items", std::move(items)}};
    if (entry.revertedAt) object["revertedAt"] = *entry.revertedAt;
    return object;
}

std::optional<TransferJournalEntry> entryFromJson(const nlohmann::json& object) {
    if (!object.is_object()) return std::nullopt;
    TransferJournalEntry entry;
    auto items = object.find("items");
    if (!getText(object, "id", entry.id) || !getText(object, "at", entry.at) ||
        !getText(object, "vault", entry.vault) || !getOptionalText(object, "revertedAt", entry.revertedAt) ||
        items == object.end() || !items->is_array())
        return std::nullopt;
    for (const auto& element : *items) {
        auto item = itemFromJson(element);
        if (!item) return std::nullopt;
        entry.items.push_back(std::move(*item));
    }
    return entry;
}

TransferJournal& TransferJournal::shared() {
    static TransferJournal journal([] {
        Environment environment;
        for (const char* key : {environmentKey, "ORVEL_ACTIVITY_FILE"})
            if (const char* value = std::getenv(key)) environment[key] = value;
        return defaultFileURL(environment);
    }());
    return journal;
}

std::string TransferJournal::defaultFileURL(const Environment& environment) {
    auto it = environment.find(environmentKey);
    if (it != environment.end() && !it->second.empty()) return platform::AppPaths::expandTilde(it->second);
    it = environment.find("ORVEL_ACTIVITY_FILE");
    if (it != environment.end() && !it->second.empty())
        return platform::parentPath(platform::AppPaths::expandTilde(it->second)) + "/orvel-transfers.json";
    return platform::AppPaths::supportFolder() + "/orvel-transfers.json";
}

TransferJournal::TransferJournal(std::optional<std::string> fileURL, const Environment& environment, int cap)
    : fileURL_(fileURL ? *fileURL : defaultFileURL(environment)), cap_(std::max(cap, 1)) {}

std::vector<TransferJournalEntry> TransferJournal::read() {
    auto read = platform::readWholeFile(fileURL_);
    if (!read.ok()) return {};
    nlohmann::json root = nlohmann::json::parse(read.bytes, nullptr, false);
    std::vector<TransferJournalEntry> entries;
    bool decoded = root.is_object() && root.contains("version") && root["version"].is_number_integer() &&
                   root.contains("entries") && root["entries"].is_array();
    if (decoded) {
        for (const auto& element : root["entries"]) {
            auto entry = entryFromJson(element);
            if (!entry) {
                decoded = false;
                break;
            }
            entries.push_back(std::move(*entry));
        }
    }
    if (!decoded) {
        platform::moveAside(fileURL_, platform::AsideNaming::millis, std::chrono::system_clock::now());
        return {};
    }
    return entries;
}

bool TransferJournal::write(const std::vector<TransferJournalEntry>& entries) {
    try {
        nlohmann::json array = nlohmann::json::array();
        for (const auto& entry : entries) array.push_back(toJson(entry));
        nlohmann::json root{{"version", 1}, {"entries", std::move(array)}};
        platform::writeFileAtomically(fileURL_, platform::writeJson(root, {.pretty = false, .escapeSlashes = false}));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TransferJournal::append(const TransferJournalEntry& entry) {
    std::lock_guard guard(lock_);
    auto entries = read();
    entries.push_back(entry);
    if (entries.size() > static_cast<size_t>(cap_))
        entries.erase(entries.begin(), entries.end() - cap_);
    return write(entries);
}

bool TransferJournal::update(const TransferJournalEntry& entry) {
    std::lock_guard guard(lock_);
    auto entries = read();
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& stored) { return stored.id == entry.id; });
    if (it == entries.end()) return false;
    *it = entry;
    return write(entries);
}

std::vector<TransferJournalEntry> TransferJournal::all() {
    std::lock_guard guard(lock_);
    return read();
}

std::optional<TransferJournalEntry> TransferJournal::entry(const std::string& id) {
    auto entries = all();
    auto it = std::find_if(entries.begin(), entries.end(), [&](const auto& stored) { return stored.id == id; });
    if (it == entries.end()) return std::nullopt;
    return *it;
}

} // namespace orvel::core
