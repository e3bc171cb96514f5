// Fuzz targets for the parsers that read backup bytes. Each target is one
// function; ORVEL_FUZZ_TARGET picks which one this object file exports as
// LLVMFuzzerTestOneInput, so the same code runs under libFuzzer (clang) and
// under the seed replay driver built with the normal compiler.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "iosbackup/crypto.h"
#include "iosbackup/errors.h"
#include "iosbackup/manifest.h"
#include "iosbackup/safe_paths.h"
#include "platform/plist.h"

namespace {

using namespace orvel;

std::string_view bytes(const uint8_t* data, size_t size) { return {reinterpret_cast<const char*>(data), size}; }

[[maybe_unused]] void binaryPlist(const uint8_t* data, size_t size) {
    try {
        platform::BinaryPlistParser(bytes(data, size)).run();
    } catch (const platform::PlistError&) {
    }
}

[[maybe_unused]] void anyPlist(const uint8_t* data, size_t size) {
    try {
        platform::parsePlist(bytes(data, size));
    } catch (const platform::PlistError&) {
    }
}

[[maybe_unused]] void keybag(const uint8_t* data, size_t size) {
    try {
        iosbackup::Keybag::parse(iosbackup::Bytes(data, data + size));
    } catch (const iosbackup::IOSBackupError&) {
    }
}

[[maybe_unused]] void fileRecord(const uint8_t* data, size_t size) {
    try {
        iosbackup::MBFileMeta::decode(data, size);
    } catch (const iosbackup::IOSBackupError&) {
    }
}

[[maybe_unused]] void relativeSegments(const uint8_t* data, size_t size) {
    try {
        for (const auto& segment : iosbackup::SafePaths::safeRelativeSegments(std::string(bytes(data, size))))
            if (segment.empty() || segment.size() > iosbackup::SafePaths::maxSegmentBytes || segment.find('/') != std::string::npos)
                __builtin_trap();
    } catch (const iosbackup::IOSBackupError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ORVEL_FUZZ_TARGET(data, size);
    return 0;
}
