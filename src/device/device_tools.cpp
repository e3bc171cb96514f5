/*
 * Finds a folder that holds the complete set of device tools and runs them as child processes
 * under a strict list of permitted command lines. The search yields a ToolStatus with either the
 * folder or the missing tools. A run first checks its arguments, then starts the program and
 * passes the output through one decoder per stream, so that the collected text and the live
 * callback receive whole characters. The command rules here and the arguments built in
 * device_probe.cpp must be changed together.
 */
#include "device/device_tools.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/app_paths.h"
#include "platform/process_runner.h"
#include "platform/regex.h"
#include "platform/text.h"

namespace orvel::device {

namespace {

// These texts are the executables' file names: ToolLocation::url appends them to the folder, so
// changing one changes which file is looked for and run.
constexpr platform::EnumName<ToolName> kToolNames[] = {
    {ToolName::ideviceId, "idevice_id"},
    {ToolName::ideviceInfo, "ideviceinfo"},
    {ToolName::idevicePair, "idevicepair"},
    {ToolName::ideviceBackup2, "idevicebackup2"},
};

constexpr platform::EnumName<ToolSource> kSourceNames[] = {
    {ToolSource::bundled, "bundled"},
    {ToolSource::homebrew, "homebrew"},
    {ToolSource::system, "system"},
};

// In UTF-8 the bytes 80 to BF only continue a character. Every other byte starts one, which is how
// the code below finds character borders.
bool isContinuation(unsigned char byte) {
    return byte >= 0x80 && byte <= 0xBF;
}

// Gives the length a lead byte announces, tested from the highest range down: E2 gives 3, C3 gives
// 2. Callers skip continuation bytes first, as these would give 1.
size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Keeps the end of one stream's text, cut back to its last characters when it grows too long.
void collect(std::string& into, const std::string& text) {
    into += text;
    // The limit is in bytes but the part kept is counted in characters. Trimming only past the
    // limit avoids a cut on every small piece of output.
    if (into.size() <= SystemToolLauncher::collectLimit) return;
    size_t kept = 0;
    size_t cut = into.size();
    while (cut > 0 && kept < SystemToolLauncher::keptCharacters) {
        --cut;
        // Counting only the bytes that start a character makes the cut land on a character border.
        if (!isContinuation(static_cast<unsigned char>(into[cut]))) ++kept;
    }
    into.erase(0, cut);
}

} // namespace

std::span<const platform::EnumName<ToolName>> enumNames(ToolName) {
    return kToolNames;
}

std::span<const platform::EnumName<ToolSource>> enumNames(ToolSource) {
    return kSourceNames;
}

std::string ToolLocation::url(ToolName tool) const {
    std::string path = dir;
    if (path.empty() || path.back() != '/') path += '/';
    path += rawValue(tool);
    return path;
}

namespace ToolLocator {

bool isArm64() {
#if defined(__aarch64__)
    return true;
#else
    return false;
#endif
}

// The order is the priority, as locate takes the first complete folder: bundled tools come before
// installed ones.
std::vector<ToolLocation> candidates(const std::optional<std::string>& resourcePath, bool arm64) {
    std::vector<ToolLocation> out;
    if (resourcePath && !resourcePath->empty()) {
        std::string dir = *resourcePath;
        if (dir.back() != '/') dir += '/';
        dir += arm64 ? "ios-tools/linux-arm64" : "ios-tools/linux-x64";
        out.push_back({dir, ToolSource::bundled});
    }
    out.push_back({"/opt/homebrew/bin", ToolSource::homebrew});
    out.push_back({"/usr/local/bin", ToolSource::homebrew});
    out.push_back({"/usr/bin", ToolSource::system});
    return out;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    // The file type is checked because directories usually carry the execute bit too. stat follows
    // links, so a link to a regular file is accepted.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    return ::access(path.c_str(), X_OK) == 0;
}

// A folder counts only if it holds every tool, so a set is never mixed from several folders.
ToolStatus locate(const std::vector<ToolLocation>& candidates,
                  const std::function<bool(const std::string&)>& isExecutable) {
    std::vector<ToolName> best = platform::all<ToolName>();
    for (const auto& candidate : candidates) {
        std::vector<ToolName> missing;
        for (ToolName tool : platform::all<ToolName>())
            if (!isExecutable(candidate.url(tool))) missing.push_back(tool);
        if (missing.empty()) {
            ToolStatus status;
            status.available = true;
            status.location = candidate;
            status.message = candidate.source == ToolSource::bundled ? std::string("iPhone tools are built into Orvel.")
                                                                     : "iPhone tools found in " + candidate.dir + ".";
            return status;
        }
        // Remembers the shortest list of missing tools for the report. Folders lacking 3 and 1
        // tools give the list of 1, and on a tie the earlier folder stays.
        if (missing.size() < best.size()) best = std::move(missing);
    }
    ToolStatus status;
    status.missing = std::move(best);
    status.message = "The iPhone tools are not installed.";
    status.installHint = std::string(homebrewHint);
    return status;
}

ToolStatus locateInstalled() {
    const std::string resources = platform::AppPaths::resourcesFolder();
    return locate(candidates(resources.empty() ? std::nullopt : std::optional<std::string>(resources), isArm64()));
}

} // namespace ToolLocator

namespace ToolPolicy {

// A NUL would end the argument early once it is handed over as a C string, and line breaks are
// refused as well.
bool isSafeArg(std::string_view arg) {
    return arg.find('\0') == std::string_view::npos && arg.find('\n') == std::string_view::npos &&
           arg.find('\r') == std::string_view::npos;
}

bool isValidUDID(std::string_view text) {
    if (text.size() < 8 || text.size() > 64) return false;
    auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
    // The first character may not be a dash, so an identifier cannot be taken for an option.
    // "00008030-001A" passes and "-0008030" does not.
    if (!hex(text.front())) return false;
    for (char c : text)
        if (!hex(c) && c != '-') return false;
    return true;
}

namespace {

bool isInfoDomain(std::string_view name) {
    return name == "com.apple.disk_usage" || name == "com.apple.mobile.battery" || name == "com.apple.mobile.backup";
}

bool isLetterKey(std::string_view key) {
    if (key.empty()) return false;
    for (char c : key)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

} // namespace

// Permits only the command shapes listed here; everything else is refused, including a tool value
// without a case. A new option must be added here before a caller can use it.
bool allows(ToolName tool, const std::vector<std::string>& args) {
    for (const auto& arg : args)
        if (!isSafeArg(arg)) return false;
    switch (tool) {
    case ToolName::ideviceId: return args.size() == 1 && args[0] == "-l";
    case ToolName::idevicePair:
        return args.size() == 3 && args[0] == "-u" && isValidUDID(args[1]) && args[2] == "validate";
    case ToolName::ideviceInfo: {
        if (args.size() < 3 || args[0] != "-u" || !isValidUDID(args[1])) return false;
        for (size_t i = 2; i < args.size(); ++i) {
            if (args[i] == "-x") continue;
            if (i + 1 >= args.size()) return false;
            // A flag and its value are consumed together: for -q com.apple.disk_usage -x, index 2
            // takes index 3 with it and the loop goes on at 4. A flag left without a value was
            // refused just above.
            if (args[i] == "-q" && isInfoDomain(args[i + 1])) {
                ++i;
                continue;
            }
            if (args[i] == "-k" && isLetterKey(args[i + 1])) {
                ++i;
                continue;
            }
            return false;
        }
        return true;
    }
    case ToolName::ideviceBackup2: {
        if (args.size() < 4 || args[0] != "-u" || !isValidUDID(args[1]) || args[2] != "backup") return false;
        // The backup folder stands at index 3, or at 4 after --full, and must be the last
        // argument. It may not start with a dash, or the tool could read it as an option.
        size_t path = 3;
        if (args[3] == "--full") path = 4;
        if (args.size() != path + 1) return false;
        return !args[path].empty() && args[path][0] != '-';
    }
    }
    return false;
}

} // namespace ToolPolicy

std::string Utf8StreamDecoder::push(std::string_view bytes) {
    pending_.append(bytes);
    size_t cut = pending_.size();
    // A character has at most 4 bytes, so looking back 4 is enough to find the start of an
    // unfinished one.
    const size_t lowest = pending_.size() >= 4 ? pending_.size() - 4 : 0;
    for (size_t i = pending_.size(); i > lowest; --i) {
        const auto byte = static_cast<unsigned char>(pending_[i - 1]);
        if (isContinuation(byte)) continue;
        // Holds back a character whose bytes have not all arrived. If C3 comes alone, nothing is
        // returned; when A9 follows, both bytes go out together as "é".
        if (pending_.size() - (i - 1) < sequenceLength(byte)) cut = i - 1;
        break;
    }
    std::string text = platform::Text::sanitizeUtf8(std::string_view(pending_).substr(0, cut));
    pending_.erase(0, cut);
    return text;
}

// Call once the stream has ended: bytes still held back can no longer be completed, so they go
// through the sanitizer as they are. The decoder is empty afterwards.
std::string Utf8StreamDecoder::finish() {
    std::string text = platform::Text::sanitizeUtf8(pending_);
    pending_.clear();
    return text;
}

ToolRunResult SystemToolLauncher::run(ToolName tool, const std::vector<std::string>& args,
                                      std::optional<double> timeout, const ToolOutput& onOutput,
                                      platform::CancelFlag cancel) {
    ToolRunResult result;
    // Checked before anything is started. A refusal is reported through spawnError, just like a
    // program that could not be launched.
    if (!ToolPolicy::allows(tool, args)) {
        result.spawnError = std::string(refusalSentence);
        return result;
    }
    platform::ProcessOptions options;
    options.argv.push_back(location_.url(tool));
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.workingDirectory = location_.dir;
    options.gracePeriod = std::chrono::seconds(5);
    // The launcher keeps its own tail below; the runner keeps nothing.
    options.maxOutputBytes = 0;
    if (timeout && std::isfinite(*timeout) && *timeout > 0) {
        // The cap keeps the value within int64_t for the cast. Rounding up keeps a tiny limit from
        // becoming 0: 0.0004 seconds gives 1 millisecond. An absent, non-finite or non-positive
        // timeout sets no limit.
        const double millis = std::min(*timeout * 1000.0, 1e12);
        options.timeout = std::chrono::milliseconds(static_cast<int64_t>(std::ceil(millis)));
    }
    options.cancel = cancel;

    // Each stream needs its own decoder, because pieces of both may alternate and half a character
    // from one must not be joined to bytes of the other.
    Utf8StreamDecoder decoders[2];
    std::string* collected[2] = {&result.stdout, &result.stderr};
    // The runner reads both pipes on this one thread, so the decoders and texts need no lock.
    auto deliver = [&](int stream, const std::string& text) {
        // A piece that holds only part of a character decodes to nothing, and the callback is not
        // bothered with it.
        if (text.empty()) return;
        collect(*collected[stream], text);
        if (onOutput) onOutput(text);
    };
    options.onOutput = [&](platform::OutputStream stream, std::string_view piece) {
        const int index = stream == platform::OutputStream::standardOutput ? 0 : 1;
        deliver(index, decoders[index].push(piece));
    };
    const platform::ProcessResult ran = platform::runProcess(options);
    if (!ran.launched) {
        result.stdout.clear();
        result.stderr.clear();
        result.spawnError = std::strerror(ran.launchError);
        return result;
    }
    // Must come after the process has ended, to deliver bytes the decoders still hold. This can
    // call onOutput once more per stream.
    for (int stream = 0; stream < 2; ++stream) deliver(stream, decoders[stream].finish());
    // Without an exit code, result.code keeps its default value.
    if (ran.exitCode) result.code = *ran.exitCode;
    result.timedOut = ran.timedOut;
    return result;
}

} // namespace orvel::device
