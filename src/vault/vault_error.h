#pragma once
// The vault engine's own errors, each with the sentence the page shows as it is.
#include <string>

#include "platform/error.h"

namespace orvel::vault {

class VaultError : public Error {
public:
    enum class Case { rootUnavailable, rootProtected, noBaseline, noVaultConfigured };

    static VaultError rootUnavailable(const std::string& folder);
    static VaultError rootProtected(const std::string& folder);
    static VaultError noBaseline();
    static VaultError noVaultConfigured();

    Case which() const { return case_; }
    bool operator==(const VaultError& other) const {
        return case_ == other.case_ && std::string(what()) == other.what();
    }

private:
    VaultError(Case which, const std::string& text) : Error(text), case_(which) {}
    Case case_;
};

} // namespace orvel::vault
