/*
 * Maps each progress phase to its text, from a static table so that the returned span stays valid.
 */
#include "vault/vault_progress.h"

namespace orvel::vault {

std::span<const platform::EnumName<VaultProgress::Phase>> enumNames(VaultProgress::Phase) {
    using P = VaultProgress::Phase;
    static constexpr platform::EnumName<P> names[] = {
        {P::listing, "listing"}, {P::hashing, "hashing"}, {P::done, "done"}};
    return names;
}

} // namespace orvel::vault
