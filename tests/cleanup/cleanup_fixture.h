/*
 * Turns the module's values into readable text for failed expectations and builds the roots and
 * allowlist that tests hand to the code under test. The PrintTo overloads stand in orvel::cleanup
 * because GoogleTest finds them by argument-dependent lookup. They nest: a blocker prints its
 * candidate, which prints its kind and its two times.
 */
#pragma once
// The standard roots of a temporary home for cleanup tests: ~/.cache as the
// user caches, whatever XDG_CACHE_HOME says, and the home's freedesktop Trash;
// and how a failed assertion shows the module's values.
#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "cleanup/cleanup_app_guard.h"
#include "cleanup/cleanup_roots.h"
#include "cleanup/cleanup_scanner.h"
#include "platform/trash.h"
#include "support/fake_home.h"
#include "support/temp_home.h"

namespace orvel::cleanup {

inline void PrintTo(CleanupKind kind, std::ostream* out) {
    *out << platform::rawValue(kind);
}

// Whole seconds since the epoch, so 1.9 s and 1.2 s both print as "1s"; two times that compare
// unequal can look alike in a failure message.
inline void printTime(const std::optional<TimePoint>& time, std::ostream* out) {
    if (time)
        *out << std::chrono::duration_cast<std::chrono::seconds>(time->time_since_epoch()).count() << "s";
    else
        *out << "none";
}

inline void PrintTo(const CleanupError& error, std::ostream* out) {
    *out << error.errorDescription();
}

inline void PrintTo(const CleanupRoot& root, std::ostream* out) {
    *out << "{" << root.id << ", " << root.title << ", " << root.path << ", " << root.detail << ", ";
    PrintTo(root.kind, out);
    *out << "}";
}

inline void PrintTo(const CleanupCandidate& item, std::ostream* out) {
    *out << "{" << item.rootID << ", ";
    PrintTo(item.kind, out);
    *out << ", " << item.path << ", " << item.name << ", " << item.sizeBytes << " bytes, modified ";
    printTime(item.lastModified, out);
    *out << (item.isSymlink ? ", a link" : "") << ", identity " << (item.identity ? item.identity->text() : "none")
         << ", deleted ";
    printTime(item.deletedAt, out);
    *out << "}";
}

inline void PrintTo(const CleanupBlocker& blocker, std::ostream* out) {
    PrintTo(blocker.candidate, out);
    *out << " used by " << blocker.program;
}

inline void PrintTo(const Measurement& measured, std::ostream* out) {
    *out << measured.bytes << " bytes, modified ";
    printTime(measured.modified, out);
}

} // namespace orvel::cleanup

namespace orvel::test {

// Only the first two arguments follow `home`. The Trash folder is whatever platform::Trash()
// reports, so passing some other home does not move the trash root.
inline std::vector<cleanup::CleanupRoot> homeRoots(const std::string& home) {
    return cleanup::CleanupRoot::standard(home, home + "/.cache", platform::Trash().homeFilesFolder());
}

inline cleanup::CleanupAllowlist homeAllowlist(const std::string& home) {
    return cleanup::CleanupAllowlist(home, homeRoots(home));
}

} // namespace orvel::test
