/*
 * Builds the inputs and reads back the outputs of the deep detector tests. A test makes a
 * ReclaimContext and a FakeHome, plants simulator device folders in it, runs a detector and then
 * searches the DetectorResult by id. Commands go to a runner that gives one fixed answer and keeps
 * a log, which the test reads afterwards. Failed size lookups throw, so a broken fixture does not
 * pass as a wrong finding.
 */
#include "reclaim/support/deep_fixture.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <plist/plist.h>
#include <stdexcept>

#include "support/temp_home.h"

namespace orvel::test::deep {

ReclaimContext contextAt(const std::string& home, std::vector<std::string> protectedPaths,
                         std::optional<std::string> vault, bool cancelled) {
    ReclaimContext context;
    context.home = home;
    context.protectedPaths = std::move(protectedPaths);
    context.now = std::chrono::system_clock::now();
    context.vaultPath = std::move(vault);
    if (cancelled) {
        context.cancel = platform::CancelFlag::make();
        context.cancel.cancel();
    }
    return context;
}

// Puts a new flag in the context, replacing one set by contextAt. The returned call holds its own
// copy of the flag, not a reference to the context.
std::function<void()> cancellable(ReclaimContext& context) {
    context.cancel = platform::CancelFlag::make();
    return [flag = context.cancel] { flag.cancel(); };
}

ReclaimCandidate candidate(std::string id, std::vector<std::string> paths, int64_t bytes) {
    ReclaimCandidate c;
    c.id = std::move(id);
    c.paths = std::move(paths);
    c.bytes = bytes;
    return c;
}

std::vector<std::string> ids(const DetectorResult& result) {
    std::vector<std::string> out;
    for (const auto& c : result.candidates) out.push_back(c.id);
    return out;
}

// The pointer leads into result.candidates, so the result must outlive it and stay unchanged. With
// duplicate ids the first one is returned.
const ReclaimCandidate* find(const DetectorResult& result, const std::string& id) {
    for (const auto& c : result.candidates)
        if (c.id == id) return &c;
    return nullptr;
}

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

int64_t blocks(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("no " + path);
    // Linux counts st_blocks in units of 512 bytes whatever the file system's block size: 8 blocks
    // give 4096 bytes.
    return static_cast<int64_t>(info.st_blocks) * 512;
}

void writeDevice(FakeHome& home, const std::string& relativeFolder, const DevicePlist& plist, bool binary) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>";
    // An unset field leaves out its key altogether, which differs from an empty string. Values go
    // in unescaped, so they must already be valid XML text.
    auto text = [&](const char* key, const std::optional<std::string>& value) {
        if (value) xml += std::string("<key>") + key + "</key><string>" + *value + "</string>";
    };
    text("name", plist.name);
    text("runtime", plist.runtime);
    text("deviceType", plist.deviceType);
    if (plist.state) xml += "<key>state</key><integer>" + std::to_string(*plist.state) + "</integer>";
    if (plist.lastBooted) xml += "<key>lastBootedAt</key><date>" + *plist.lastBooted + "</date>";
    xml += "</dict></plist>\n";
    home.folder(relativeFolder);
    const std::string target = home.path(relativeFolder + "/device.plist");
    if (!binary) {
        writeFile(target, xml);
        return;
    }
    plist_t root = nullptr;
    plist_from_xml(xml.data(), static_cast<uint32_t>(xml.size()), &root);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    // The binary form can hold zero bytes, so the string is built from the length and not up to a
    // terminator.
    writeFile(target, std::string(bytes, length));
    plist_to_bin_free(bytes);
    plist_free(root);
}

CommandOutput CannedRunner::run(const std::string& executable, const std::vector<std::string>& arguments,
                                double) const {
    // Joined with single spaces, so an argument that itself holds a space looks like two in the
    // log.
    std::string line = executable;
    for (const auto& argument : arguments) line += " " + argument;
    // Guards the log against calls from several threads; it is mutable because run is const.
    std::lock_guard hold(lock_);
    calls_.push_back(line);
    return output_;
}

std::vector<std::string> CannedRunner::calls() const {
    std::lock_guard hold(lock_);
    return calls_;
}

} // namespace orvel::test::deep
