/*
 * Gives a test a home folder of its own by pointing the environment at a fresh temporary folder,
 * and undoes that on destruction. Every change goes through setEnv, which remembers the value to
 * restore, so a test that sets variables should use it too. The environment belongs to the whole
 * process, so two of these should only overlap when nested. The free functions are plain helpers
 * for reading, writing and finding files.
 */
#include "support/temp_home.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace orvel::test {

namespace {

// Store variables are cleared so every store falls back to the temporary support folder.
const char* const kStoreVariables[] = {
    "ORVEL_SETTINGS_FILE",    "ORVEL_TRANSFERS_FILE",      "ORVEL_ACTIVITY_FILE",    "ORVEL_RULES_FILE",
    "ORVEL_RECLAIM_SETTINGS", "ORVEL_RECLAIM_REPORT",      "ORVEL_RECLAIM_EXPLORER", "ORVEL_RECLAIM_FILE",
    "ORVEL_STORAGE_HISTORY",  "ORVEL_DEVICE_HISTORY_FILE", "ORVEL_ONBOARDING_FILE",  "ORVEL_SYNC_FILE",
    "ORVEL_DUP_JOURNAL_FILE", "ORVEL_FACES_FILE",          "ORVEL_VAULT_MANIFEST",   "ORVEL_SEARCH_DB",
};

} // namespace

TempHome::TempHome() {
    std::string templ = (fs::temp_directory_path() / "orvel-test-XXXXXX").string();
    // mkdtemp replaces the X characters inside the string's own buffer, so templ then holds the
    // real path.
    if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
    root_ = templ;
    fs::create_directories(dataHome());
    fs::create_directories(configHome());
    setEnv("HOME", home());
    setEnv("XDG_DATA_HOME", dataHome());
    setEnv("XDG_CONFIG_HOME", configHome());
    for (const char* name : kStoreVariables) setEnv(name, std::nullopt);
}

TempHome::~TempHome() {
    for (const auto& [name, value] : saved_) {
        if (value)
            setenv(name.c_str(), value->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    // Errors go into ec because a destructor must not throw, so cleanup is done as far as it can
    // be.
    std::error_code ec;
    // Tests may leave read-only folders behind; make them writable before removing.
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Permissions are added before the iterator steps into the folder, so its contents can be
        // listed. Links are skipped because the change would follow them to folders outside the
        // root.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(root_, ec);
}

void TempHome::setEnv(const std::string& name, const std::optional<std::string>& value) {
    // Only the first change of a name saves its old value, so setting it twice still restores what
    // was there before. An empty optional records that it was not set.
    if (!saved_.count(name)) {
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
        setenv(name.c_str(), value->c_str(), 1);
    else
        unsetenv(name.c_str());
}

void writeFile(const std::string& path, const std::string& contents) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::string readFile(const std::string& path) {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> asideFiles(const std::string& folder) {
    std::vector<std::string> out;
    // Throws if the folder cannot be opened, and the names come in no particular order.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().find(".corrupt-") != std::string::npos)
            out.push_back(entry.path().filename().string());
    return out;
}

} // namespace orvel::test
