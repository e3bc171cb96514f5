/*
 * Builds each error by pairing a kind with its finished sentence. The constructor is private, so
 * errors are made through these functions, and since equality compares the text too, the same kind
 * for two folders is unequal.
 */
#include "vault/vault_error.h"

namespace orvel::vault {

VaultError VaultError::rootUnavailable(const std::string& folder) {
    return {Kind::rootUnavailable,
            "The folder " + folder + " is not available (is the drive connected?). Nothing was checked."};
}

VaultError VaultError::rootProtected(const std::string& folder) {
    return {Kind::rootProtected, folder + " is a protected location, so Orvel will not scan it."};
}

VaultError VaultError::noBaseline() {
    return {Kind::noBaseline, "There is no baseline yet. Create one first."};
}

VaultError VaultError::noVaultConfigured() {
    return {Kind::noVaultConfigured, "No vault folder is set. Choose one in Settings."};
}

} // namespace orvel::vault
