/*
 * Keeps vault keys under a string identifier, either in a mutex-guarded map of this process or as
 * items in the Secret Service keyring. Each keyring operation first checks that a session bus can
 * be reached, then makes a blocking libsecret call with one shared schema and the same two
 * attributes, so an item stored by one method is found by the others. Failed lookups and stores
 * leave as VaultKeyError, while available() turns a failure into false and deleteKey() swallows
 * it. The two stores differ on a duplicate identifier: the map replaces the key, the keyring
 * refuses the new one.
 */
#include "library/vault_key_store.h"

#include <libsecret/secret.h>

#include <memory>

namespace orvel::library {

// The header repeats libsecret's number so that its users need not include libsecret; the build
// stops here if the two ever differ.
static_assert(VaultKeyError::kAlreadyExists == SECRET_ERROR_ALREADY_EXISTS);

namespace {

// SECRET_SCHEMA_DONT_MATCH_NAME makes a search go by the attributes alone, so the schema name does
// not narrow it. The null name ends the attribute list, and the schema is static because callers
// get a pointer to it.
const SecretSchema* keySchema() {
    static const SecretSchema schema = {"org.orvel.Orvel.VaultKey",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {
                                            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Takes ownership of the GError, so a caller must not free it afterwards. Null is accepted too and
// gives status -1 with no message.
[[noreturn]] void throwFrom(GError* raw) {
    std::unique_ptr<GError, ErrorFree> error(raw);
    const int32_t code = error ? error->code : -1;
    const std::string message = error && error->message ? error->message : "";
    // A keyring without its login collection answers a store to it with GDBus's
    // "Object does not exist at path …/collection/login".
    if (error && error->domain == G_DBUS_ERROR &&
        (code == G_DBUS_ERROR_UNKNOWN_METHOD || code == G_DBUS_ERROR_UNKNOWN_OBJECT) &&
        message.find("/org/freedesktop/secrets/collection/") != std::string::npos)
        throw VaultKeyError::noCollection(code);
    throw VaultKeyError(code, message);
}

// Without a session bus GLib's own words name its start-up helpers
// ("dbus-launch", "$DISPLAY"); the person needs to hear that the keyring
// cannot be reached at all.
void requireSessionBus() {
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    if (bus != nullptr) {
        // g_bus_get_sync hands over a reference of its own; only reachability matters here, so it
        // is dropped at once.
        g_object_unref(bus);
        return;
    }
    std::unique_ptr<GError, ErrorFree> error(raw);
    throw VaultKeyError::noSessionBus(error ? error->code : -1);
}

} // namespace

std::optional<platform::SecretBytes> InMemoryKeyStore::key(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = keys_.find(id);
    if (found == keys_.end()) return std::nullopt;
    return found->second.clone();
}

void InMemoryKeyStore::store(const platform::SecretBytes& key, const std::string& id) {
    // Cloned before the lock is taken, so the mutex is held only while the map changes.
    platform::SecretBytes copy = key.clone();
    std::lock_guard lock(mutex_);
    keys_.insert_or_assign(id, std::move(copy));
}

void InMemoryKeyStore::remove(const std::string& id) {
    std::lock_guard lock(mutex_);
    keys_.erase(id);
}

VaultKeyError::VaultKeyError(int32_t status, const std::string& message)
    : Error("Keyring error " + std::to_string(status) + ": " + (message.empty() ? "unknown" : message)),
      status_(status) {}

// The unnamed bool only tells this overload from the public one; the sentence becomes the whole
// message, without the "Keyring error" prefix.
VaultKeyError::VaultKeyError(int32_t status, const char* sentence, bool) : Error(sentence), status_(status) {}

VaultKeyError VaultKeyError::noSessionBus(int32_t status) {
    return VaultKeyError(status, kNoSessionBus, true);
}

VaultKeyError VaultKeyError::noCollection(int32_t status) {
    return VaultKeyError(status, kNoCollection, true);
}

KeyringKeyStore::KeyringKeyStore(std::string service) : service_(std::move(service)) {}

bool KeyringKeyStore::available() const {
    try {
        requireSessionBus();
    } catch (const VaultKeyError&) {
        return false;
    }
    // Connecting proves nothing: only a call shows whether a service answers.
    GError* error = nullptr;
    // Only the error counts: a lookup that finds no item leaves it null, so a keyring without a
    // match is still available.
    gchar* found =
        secret_password_lookup_sync(keySchema(), nullptr, &error, "service", service_.c_str(), "account", "", nullptr);
    if (found != nullptr) secret_password_free(found);
    if (error == nullptr) return true;
    g_error_free(error);
    return false;
}

std::optional<platform::SecretBytes> KeyringKeyStore::key(const std::string& id) {
    requireSessionBus();
    GError* error = nullptr;
    std::unique_ptr<SecretValue, ValueUnref> value(secret_password_lookup_binary_sync(
        keySchema(), nullptr, &error, "service", service_.c_str(), "account", id.c_str(), nullptr));
    // A null value without an error means there is no such item. The error has to be tested first,
    // or a failed lookup would read as an absent key and store() would go on.
    if (error != nullptr) throwFrom(error);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    // The bytes belong to the SecretValue, which lives until the result is built. The length is
    // passed along because a binary key may hold zero bytes.
    return platform::SecretBytes(reinterpret_cast<const uint8_t*>(bytes), length);
}

// key() throws when the lookup itself fails, so the store goes ahead only after a lookup that
// answered "no item". The parameter hides the method of the same name, hence the explicit this.
void KeyringKeyStore::store(const platform::SecretBytes& key, const std::string& id) {
    // The Secret Service replaces an item silently; an existing key must stay.
    if (this->key(id))
        throw VaultKeyError(VaultKeyError::kAlreadyExists, "The specified item already exists in the keyring.");
    std::unique_ptr<SecretValue, ValueUnref> value(
        secret_value_new(reinterpret_cast<const gchar*>(key.data()), gssize(key.size()), "application/octet-stream"));
    const std::string label = "Orvel vault key " + id;
    GError* error = nullptr;
    const gboolean stored =
        secret_password_store_binary_sync(keySchema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                          &error, "service", service_.c_str(), "account", id.c_str(), nullptr);
    if (error != nullptr) throwFrom(error);
    // A refusal that sets no error must still not pass for a kept key; it reads "Keyring error -1:
    // unknown".
    if (!stored) throw VaultKeyError(-1, "");
}

// An unreachable bus and a failed removal both end in a quiet return, so a caller cannot tell them
// from a removed or absent item.
void KeyringKeyStore::deleteKey(const std::string& id) noexcept {
    try {
        requireSessionBus();
    } catch (const VaultKeyError&) {
        return;
    }
    GError* error = nullptr;
    secret_password_clear_sync(keySchema(), nullptr, &error, "service", service_.c_str(), "account", id.c_str(),
                               nullptr);
    if (error != nullptr) g_error_free(error);
}

} // namespace orvel::library
