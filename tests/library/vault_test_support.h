#pragma once
// Shared by the vault tests: trees of files to lock and compare.
#include <exception>
#include <map>
#include <string>

#include "library/vault_key_store.h"

namespace orvel::library::test {

// Keeps keys in memory but answers as a store that outlives the process, so a
// test may ask for the originals' removal.
class LastingMemoryStore : public InMemoryKeyStore {
public:
    bool persistent() const override { return true; }
};

// Relative path → content of every regular file below `root` (links and
// folders left out).
std::map<std::string, std::string> filesIn(const std::string& root);

// The text of the Error the body throws, or "<no failure>".
template <class Error = std::exception, class Body>
std::string failureOf(Body&& body) {
    try {
        body();
    } catch (const Error& error) {
        return error.what();
    }
    return "<no failure>";
}

} // namespace orvel::library::test
