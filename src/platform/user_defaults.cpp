/*
 * Each read looks at two JSON objects: the values stored in the file and the fallbacks registered
 * in memory, where a stored value hides a registered one. Reads and changes take mutex_, load the
 * file if that has not happened yet, and then work on the copy in memory. Helpers with Locked in
 * their name expect the mutex to be held already. A change writes the whole stored object back,
 * compares the effective value before and after, and tells observers only if the two differ.
 */
#include "platform/user_defaults.h"

#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <vector>

#include "platform/app_paths.h"
#include "platform/json_fields.h"
#include "platform/store_io.h"

namespace orvel::platform {

namespace {

// Sorts a result into three outcomes: a null pointer is missing, an empty conversion is wrongType,
// and otherwise value is set. A stored 1 read as a bool is therefore present but of the wrong
// type.
template <class T, class Convert>
Lookup<T> lookUp(const nlohmann::json* value, Convert convert) {
    Lookup<T> result;
    if (!value) {
        result.missing = true;
        return result;
    }
    result.value = convert(*value);
    result.wrongType = !result.value;
    return result;
}

} // namespace

UserDefaults::UserDefaults(std::string filePath) : path_(std::move(filePath)) {}

UserDefaults& UserDefaults::standard() {
    // The mutex guards the map only. Entries are never erased and each store sits behind its own
    // pointer, so a returned reference stays valid while other paths are added.
    static std::mutex mutex;
    static std::map<std::string, std::unique_ptr<UserDefaults>> instances;
    std::string path = AppPaths::configFolder() + "/defaults.json";
    std::lock_guard lock(mutex);
    auto& instance = instances[path];
    if (!instance) instance = std::make_unique<UserDefaults>(path);
    return *instance;
}

void UserDefaults::loadLocked() const {
    if (loaded_) return;
    // Set before the read, so an instance reads its file at most once and does not see later edits
    // made by others.
    loaded_ = true;
    ReadResult read = readWholeFile(path_, kMaxFileBytes);
    if (read.missing()) return;
    if (read.unreadable()) {
        // Writing now would replace a file we never saw; keep changes in memory instead.
        writable_ = false;
        return;
    }
    auto parsed = parseStoreJson(read.bytes);
    // Valid JSON that is not an object, such as [1, 2], is treated like text that does not parse.
    if (parsed && parsed->is_object()) {
        stored_ = std::move(*parsed);
        return;
    }
    // A damaged file is kept beside the fresh one rather than overwritten.
    if (!moveAside(path_, AsideNaming::millis, std::chrono::system_clock::now())) writable_ = false;
}

// The pointer leads into stored_ or registered_, so it holds only under the lock and until that
// object changes.
const nlohmann::json* UserDefaults::effectiveLocked(const std::string& key) const {
    loadLocked();
    if (auto it = stored_.find(key); it != stored_.end()) return &*it;
    if (auto it = registered_.find(key); it != registered_.end()) return &*it;
    return nullptr;
}

void UserDefaults::registerDefaults(const nlohmann::json& values) {
    if (!values.is_object()) return;
    std::vector<std::string> changed;
    {
        std::lock_guard lock(mutex_);
        loadLocked();
        for (auto it = values.begin(); it != values.end(); ++it) {
            auto old = registered_.find(it.key());
            bool differs = old == registered_.end() || *old != it.value();
            registered_[it.key()] = it.value();
            // A stored value hides the fallback, so replacing the fallback leaves the effective
            // value as it was.
            if (differs && !stored_.contains(it.key())) changed.push_back(it.key());
        }
    }
    for (const auto& key : changed) notify(key);
}

Lookup<bool> UserDefaults::boolValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return lookUp<bool>(effectiveLocked(key), [](const nlohmann::json& v) -> std::optional<bool> {
        if (v.is_boolean()) return v.get<bool>();
        return std::nullopt;
    });
}

Lookup<std::string> UserDefaults::stringValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return lookUp<std::string>(effectiveLocked(key), [](const nlohmann::json& v) -> std::optional<std::string> {
        if (v.is_string()) return v.get<std::string>();
        return std::nullopt;
    });
}

Lookup<int64_t> UserDefaults::intValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return lookUp<int64_t>(effectiveLocked(key),
                           [](const nlohmann::json& v) -> std::optional<int64_t> { return wholeNumber<int64_t>(v); });
}

Lookup<double> UserDefaults::doubleValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return lookUp<double>(effectiveLocked(key), [](const nlohmann::json& v) -> std::optional<double> {
        // Integers count as numbers too: a stored 3 reads as 3.0.
        if (v.is_number()) return v.get<double>();
        return std::nullopt;
    });
}

Lookup<nlohmann::json> UserDefaults::jsonValue(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return lookUp<nlohmann::json>(effectiveLocked(key),
                                  [](const nlohmann::json& v) -> std::optional<nlohmann::json> { return v; });
}

bool UserDefaults::writeLocked() {
    if (!writable_) return false;
    try {
        writeFileAtomically(path_, writeJson(stored_, {.pretty = true, .escapeSlashes = false}) + "\n");
        return true;
    } catch (const Error&) {
        return false;
    }
}

bool UserDefaults::set(const std::string& key, const nlohmann::json& value) {
    bool written = true;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        const nlohmann::json* before = effectiveLocked(key);
        // A copy, because the assignment to stored_ below can overwrite the very value that before
        // points to.
        std::optional<nlohmann::json> old = before ? std::optional(*before) : std::nullopt;
        auto it = stored_.find(key);
        // JSON equality ignores the number kind, so 1 equals 1.0. The type check lets such a
        // change reach the file, though observers are not told.
        if (it != stored_.end() && *it == value && it->type() == value.type()) return true;
        stored_[key] = value;
        written = writeLocked();
        // Storing 10 over a registered 10 writes the file but leaves the effective value alone, so
        // no one is notified.
        changed = !old || *old != value;
    }
    // The mutex is not recursive, so an observer that reads this store would deadlock if called
    // inside the block above.
    if (changed) notify(key);
    return written;
}

bool UserDefaults::remove(const std::string& key) {
    bool written = true;
    bool changed = false;
    {
        std::lock_guard lock(mutex_);
        loadLocked();
        auto it = stored_.find(key);
        if (it == stored_.end()) return true;
        nlohmann::json old = *it;
        stored_.erase(it);
        written = writeLocked();
        // Erasing uncovers the fallback: with 5 stored and 3 registered the value becomes 3 and
        // observers hear of it; with 5 registered they do not.
        const nlohmann::json* now = effectiveLocked(key);
        changed = !now || *now != old;
    }
    if (changed) notify(key);
    return written;
}

int UserDefaults::addObserver(std::function<void(const std::string& key)> observer) {
    return observers_.add(std::move(observer));
}

void UserDefaults::removeObserver(int token) {
    observers_.remove(token);
}

void UserDefaults::notify(const std::string& key) {
    observers_.notify(key);
}

} // namespace orvel::platform
