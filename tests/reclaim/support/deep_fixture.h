#pragma once
// Shared pieces of the deep detector tests: contexts, candidates, allocated
// sizes, simulator device folders with their device.plist, and a command
// runner that answers with a canned output.
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "reclaim/deep/deep_run.h"
#include "support/fake_home.h"

namespace orvel::test::deep {

using reclaim::CommandOutput;
using reclaim::DetectorResult;
using reclaim::ReclaimCandidate;
using reclaim::ReclaimContext;

inline const std::string kUdidA = "0A1B2C3D-0000-4000-8000-0000000000AA";
inline const std::string kUdidB = "0A1B2C3D-0000-4000-8000-0000000000BB";
inline const std::string kUdidC = "0A1B2C3D-0000-4000-8000-0000000000CC";
inline const std::string kUdidD = "0A1B2C3D-0000-4000-8000-0000000000DD";
inline const std::string kUdidE = "0A1B2C3D-0000-4000-8000-0000000000EE";

ReclaimContext contextAt(const std::string& home, std::vector<std::string> protectedPaths = {},
                         std::optional<std::string> vault = {}, bool cancelled = false);
// Makes the context cancellable; the returned call cancels it.
std::function<void()> cancellable(ReclaimContext& context);

ReclaimCandidate candidate(std::string id, std::vector<std::string> paths, int64_t bytes = 1);
std::vector<std::string> ids(const DetectorResult& result);
// The candidate of that id, or null.
const ReclaimCandidate* find(const DetectorResult& result, const std::string& id);
bool contains(const std::vector<std::string>& lines, const std::string& line);
// st_blocks × 512 of the path (not followed).
int64_t blocks(const std::string& path);

struct DevicePlist {
    std::optional<std::string> name;
    std::optional<std::string> runtime;
    std::optional<int64_t> state;
    std::optional<std::string> deviceType;
    std::optional<std::string> lastBooted; // ISO 8601
};
// A device folder with its device.plist, in XML or binary form.
void writeDevice(FakeHome& home, const std::string& relativeFolder, const DevicePlist& plist, bool binary = false);

class CannedRunner : public reclaim::SystemCommandRunner {
public:
    explicit CannedRunner(CommandOutput output) : output_(std::move(output)) {}
    CommandOutput run(const std::string& executable, const std::vector<std::string>& arguments,
                      double timeoutSeconds) const override;
    // Each call as one line: the executable and its arguments.
    std::vector<std::string> calls() const;

private:
    CommandOutput output_;
    mutable std::mutex lock_;
    mutable std::vector<std::string> calls_;
};

} // namespace orvel::test::deep
