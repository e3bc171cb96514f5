#pragma once
// A small typed key-value store standing in for the system's user defaults:
// one JSON object per file, registered fallbacks in memory, reads that tell a
// missing key from one of the wrong type, atomic writes, and a notification to
// observers whenever a key's effective value really changes. Thread-safe.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/observer_list.h"

namespace orvel::platform {

template <class T>
struct Lookup {
    std::optional<T> value;
    bool missing = false;   // neither stored nor registered
    bool wrongType = false; // present, but not a T

    explicit operator bool() const { return value.has_value(); }
    const T& operator*() const { return *value; }
    T value_or(T fallback) const { return value ? *value : std::move(fallback); }
    operator std::optional<T>() const { return value; }
};

class UserDefaults {
public:
    // The defaults kept in filePath; the file is read on first use.
    explicit UserDefaults(std::string filePath);

    // A larger file is damaged: set aside without being parsed.
    static constexpr int64_t kMaxFileBytes = 4LL * 1024 * 1024;

    // $XDG_CONFIG_HOME/Orvel/defaults.json; one instance per location, so a
    // changed configuration folder (tests) gets its own.
    static UserDefaults& standard();

    const std::string& filePath() const { return path_; }

    // Fallbacks used while a key is not stored; never written to the file.
    // Keys of the object replace earlier registrations of the same keys.
    void registerDefaults(const nlohmann::json& values);

    Lookup<bool> boolValue(const std::string& key) const;
    Lookup<std::string> stringValue(const std::string& key) const;
    Lookup<int64_t> intValue(const std::string& key) const; // integral numbers only
    Lookup<double> doubleValue(const std::string& key) const;
    Lookup<nlohmann::json> jsonValue(const std::string& key) const;

    // Stores the value and writes the file when it differs from what is stored.
    // False when the file could not be written; the value then holds for this run only.
    bool set(const std::string& key, const nlohmann::json& value);
    bool remove(const std::string& key);

    // The observer gets the key after each change of its effective value, on the
    // thread that made the change, with no lock held.
    int addObserver(std::function<void(const std::string& key)> observer);
    void removeObserver(int token);

private:
    void loadLocked() const;
    const nlohmann::json* effectiveLocked(const std::string& key) const;
    bool writeLocked();
    void notify(const std::string& key);

    std::string path_;
    mutable std::mutex mutex_;
    mutable bool loaded_ = false;
    mutable bool writable_ = true; // false when an existing file could not be read
    mutable nlohmann::json stored_ = nlohmann::json::object();
    nlohmann::json registered_ = nlohmann::json::object();
    ObserverList<const std::string&> observers_;
};

} // namespace orvel::platform
