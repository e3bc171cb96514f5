#pragma once
// The four libimobiledevice tools: where they are, which argument lists may
// run, and the launcher that runs them with streamed, decoded output.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "device/device_errors.h"
#include "platform/cancel_flag.h"

namespace orvel::device {

inline constexpr std::string_view moduleVersion = "0.1";

enum class ToolName { ideviceId, ideviceInfo, idevicePair, ideviceBackup2 };

std::span<const platform::EnumName<ToolName>> enumNames(ToolName);

// Where the tools were found: the application's own folder, a Homebrew-style
// prefix, or the distribution's /usr/bin.
enum class ToolSource { bundled, homebrew, system };

std::span<const platform::EnumName<ToolSource>> enumNames(ToolSource);

struct ToolLocation {
    std::string dir;
    ToolSource source = ToolSource::homebrew;

    std::string url(ToolName tool) const;
    bool operator==(const ToolLocation&) const = default;
};

struct ToolStatus {
    bool available = false;
    std::optional<ToolLocation> location;
    std::vector<ToolName> missing;
    std::string message;
    std::optional<std::string> installHint;

    bool operator==(const ToolStatus&) const = default;
};

struct ToolRunResult {
    std::optional<int32_t> code; // only when the tool exited
    std::string stdout;          // glibc defines stdout and stderr as themselves, so these names are safe
    std::string stderr;
    bool timedOut = false;
    std::optional<std::string> spawnError; // no process ran

    bool operator==(const ToolRunResult&) const = default;
};

namespace ToolLocator {

inline constexpr std::string_view homebrewHint =
    "Install the iPhone tools with Homebrew: open Terminal and run  brew install libimobiledevice";

bool isArm64();
// Search order; nothing is tested for existence here.
std::vector<ToolLocation> candidates(const std::optional<std::string>& resourcePath, bool arm64);
// A regular file the user may execute.
bool isExecutableFile(const std::string& path);
// The first folder holding all four tools; never a mix of folders.
ToolStatus locate(const std::vector<ToolLocation>& candidates,
                  const std::function<bool(const std::string&)>& isExecutable = isExecutableFile);
// locate() over candidates() for this installation.
ToolStatus locateInstalled();

} // namespace ToolLocator

namespace ToolPolicy {

bool allows(ToolName tool, const std::vector<std::string>& args);
bool isSafeArg(std::string_view arg);
bool isValidUDID(std::string_view text);

} // namespace ToolPolicy

// Called with each decoded piece of output, from the launcher's thread.
using ToolOutput = std::function<void(const std::string&)>;

class ToolLauncher {
public:
    virtual ~ToolLauncher() = default;
    // Blocks until the tool has ended; never throws. A time-out of none or 0
    // or less means none. Cancelling the flag ends the tool.
    virtual ToolRunResult run(ToolName tool, const std::vector<std::string>& args, std::optional<double> timeout,
                              const ToolOutput& onOutput, platform::CancelFlag cancel = {}) = 0;
};

inline constexpr std::string_view refusalSentence = "Refusing to run a tool with these arguments.";

class SystemToolLauncher : public ToolLauncher {
public:
    explicit SystemToolLauncher(ToolLocation location) : location_(std::move(location)) {}
    const ToolLocation& location() const { return location_; }

    ToolRunResult run(ToolName tool, const std::vector<std::string>& args, std::optional<double> timeout,
                      const ToolOutput& onOutput, platform::CancelFlag cancel = {}) override;

    // Collected text above this many UTF-8 bytes is cut back to its last keptCharacters characters.
    static constexpr size_t collectLimit = 262'144;
    static constexpr size_t keptCharacters = 131'072;

private:
    ToolLocation location_;
};

// UTF-8 arriving in arbitrary pieces: a sequence split between two pieces is
// held back until it is whole; invalid bytes become U+FFFD.
class Utf8StreamDecoder {
public:
    std::string push(std::string_view bytes);
    // Whatever is still held back, with replacement characters.
    std::string finish();

private:
    std::string pending_;
};

} // namespace orvel::device
