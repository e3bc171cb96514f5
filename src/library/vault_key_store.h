#pragma once
// Where the private vault keeps its key: never in the vault folder, only in a
// key store under an identifier the vault records.
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/error.h"
#include "platform/secret_bytes.h"

namespace orvel::library {

class VaultKeyStore {
public:
    virtual ~VaultKeyStore() = default;
    // Nothing when the store has no key under that identifier (case-sensitive).
    virtual std::optional<platform::SecretBytes> key(const std::string& id) = 0;
    virtual void store(const platform::SecretBytes& key, const std::string& id) = 0;
    // Whether a key outlives the process; removing originals needs that.
    virtual bool persistent() const = 0;
};

// Keys of this process only, gone when it ends.
class InMemoryKeyStore : public VaultKeyStore {
public:
    std::optional<platform::SecretBytes> key(const std::string& id) override;
    // Replaces an earlier key of the identifier.
    void store(const platform::SecretBytes& key, const std::string& id) override;
    bool persistent() const override { return false; }
    void remove(const std::string& id);

private:
    std::mutex mutex_;
    std::map<std::string, platform::SecretBytes> keys_;
};

class VaultKeyError : public Error {
public:
    // libsecret's "already exists" code (SECRET_ERROR_ALREADY_EXISTS): a key
    // is stored under an identifier that has one.
    static constexpr int32_t kAlreadyExists = 4;
    static constexpr const char* kNoSessionBus =
        "The keyring cannot be reached: no desktop session bus is running for this login.";
    static constexpr const char* kNoCollection =
        "The keyring has no login collection to keep the key in. Create a default keyring with your desktop's "
        "passwords and keys program, then try again.";
    // "Keyring error <status>: <message>".
    VaultKeyError(int32_t status, const std::string& message);
    // No session bus to reach a keyring through: kNoSessionBus, with GLib's code.
    static VaultKeyError noSessionBus(int32_t status);
    // The keyring answers but holds no collection to store in: kNoCollection.
    static VaultKeyError noCollection(int32_t status);
    int32_t status() const { return status_; }

private:
    VaultKeyError(int32_t status, const char* sentence, bool);
    int32_t status_;
};

// The user's keyring through the Secret Service (libsecret): one item per key
// with the attributes "service" and "account" (the key identifier) and the raw
// key as a binary secret.
class KeyringKeyStore : public VaultKeyStore {
public:
    explicit KeyringKeyStore(std::string service);
    const std::string& service() const { return service_; }

    // Whether a Secret Service answers on the session bus; without one every
    // call fails with VaultKeyError and a caller falls back to InMemoryKeyStore.
    bool available() const;
    std::optional<platform::SecretBytes> key(const std::string& id) override;
    // Refuses an identifier that already has an item (kAlreadyExists); the
    // first key stays.
    void store(const platform::SecretBytes& key, const std::string& id) override;
    bool persistent() const override { return true; }
    // Removes the item, if any; never fails.
    void deleteKey(const std::string& id) noexcept;

private:
    std::string service_;
};

} // namespace orvel::library
