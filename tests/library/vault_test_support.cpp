/*
 * Reads a folder tree into a map that tests can compare.
 */
#include "library/vault_test_support.h"

#include <filesystem>

#include "support/temp_home.h"

namespace orvel::library::test {

std::map<std::string, std::string> filesIn(const std::string& root) {
    std::map<std::string, std::string> files;
    namespace fs = std::filesystem;
    if (!fs::exists(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        // The link test comes first because is_regular_file follows links, so a link to a file
        // would pass it.
        if (entry.is_symlink() || !entry.is_regular_file()) continue;
        files[fs::relative(entry.path(), root).string()] = orvel::test::readFile(entry.path().string());
    }
    return files;
}

} // namespace orvel::library::test
