// Fuzz targets for the parsers that read backup bytes. Each target is one
// function; ORVEL_FUZZ_TARGET picks which one this object file exports as
// LLVMFuzzerTestOneInput, so the same code runs under libFuzzer (clang) and
// under the seed replay driver built with the normal compiler.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "device/backup_output.h"
#include "device/device_probe.h"
#include "iosbackup/crypto.h"
#include "iosbackup/device_decoders.h"
#include "iosbackup/errors.h"
#include "iosbackup/manifest.h"
#include "iosbackup/safe_paths.h"
#include "platform/plist.h"

namespace {

using namespace orvel;

std::string_view bytes(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

[[maybe_unused]] void binaryPlist(const uint8_t* data, size_t size) {
    try {
        platform::BinaryPlistParser(bytes(data, size)).run();
    } catch (const platform::PlistError&) {}
}

[[maybe_unused]] void anyPlist(const uint8_t* data, size_t size) {
    try {
        platform::parsePlist(bytes(data, size));
    } catch (const platform::PlistError&) {}
}

[[maybe_unused]] void keybag(const uint8_t* data, size_t size) {
    try {
        iosbackup::Keybag::parse(iosbackup::Bytes(data, data + size));
    } catch (const iosbackup::IOSBackupError&) {}
}

[[maybe_unused]] void fileRecord(const uint8_t* data, size_t size) {
    try {
        iosbackup::MBFileMeta::decode(data, size);
    } catch (const iosbackup::IOSBackupError&) {}
}

[[maybe_unused]] void relativeSegments(const uint8_t* data, size_t size) {
    try {
        for (const auto& segment : iosbackup::SafePaths::safeRelativeSegments(std::string(bytes(data, size))))
            if (segment.empty() || segment.size() > iosbackup::SafePaths::maxSegmentBytes ||
                segment.find('/') != std::string::npos)
                __builtin_trap();
    } catch (const iosbackup::IOSBackupError&) {}
}

// The backup tool's output as it arrives: pieces of every size, then the end.
[[maybe_unused]] void backupOutput(const uint8_t* data, size_t size) {
    device::BackupOutputParser parser;
    const std::string_view text = bytes(data, size);
    const size_t piece = size ? 1 + data[0] % 64 : 1;
    for (size_t at = 0; at < text.size(); at += piece) parser.push(text.substr(at, piece));
    parser.end();
    const auto& state = parser.state();
    if (state.percent && (*state.percent < 0 || *state.percent > 100)) __builtin_trap();
}

[[maybe_unused]] void deviceInfo(const uint8_t* data, size_t size) {
    try {
        device::DeviceInfoReader::firstDict(bytes(data, size));
    } catch (const orvel::Error&) {}
}

// Message bodies: the text, when there is one, always lies inside the input.
[[maybe_unused]] void typedStream(const uint8_t* data, size_t size) {
    if (auto text = iosbackup::TypedStream::text(bytes(data, size)); text && text->size() > 3 * size) __builtin_trap();
}

// Note bodies: gzip, raw DEFLATE under its output cap, then protocol buffers.
[[maybe_unused]] void noteBody(const uint8_t* data, size_t size) {
    if (auto text = iosbackup::NoteBody::text(bytes(data, size));
        text && text->size() > 3 * iosbackup::NoteBody::maxInflated)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ORVEL_FUZZ_TARGET(data, size);
    return 0;
}
