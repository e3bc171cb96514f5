#pragma once
// The vault engine's own errors, each with the sentence the page shows as it is.
#include <string>

#include "platform/error.h"

namespace orvel::vault {

class VaultError : public Error {
public:
    enum class Kind { rootUnavailable, rootProtected, noBaseline, noVaultConfigured };

    static VaultError rootUnavailable(const std::string& folder);
    static VaultError rootProtected(const std::string& folder);
    static VaultError noBaseline();
    static VaultError noVaultConfigured();

    Kind kind() const { return kind_; }
    bool operator==(const VaultError& other) const {
        return kind_ == other.kind_ && std::string(what()) == other.what();
    }

private:
    VaultError(Kind kind, const std::string& text) : Error(text), kind_(kind) {}
    Kind kind_;
};

} // namespace orvel::vault
