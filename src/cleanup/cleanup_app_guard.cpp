#include "cleanup/cleanup_app_guard.h"

#include <map>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/text.h"

namespace orvel::cleanup {

bool SystemRunningApps::isRunning(const std::string& bundleID) {
    return reclaim::WorkspaceRunningAppChecker().isRunning(bundleID);
}

namespace CleanupAppGuard {

namespace {

const std::map<std::string, std::string>& knownNames() {
    static const std::map<std::string, std::string> names{{"com.apple.dt.Xcode", "Xcode"},
                                                          {"com.apple.Safari", "Safari"}};
    return names;
}

bool isAsciiLetter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Letters and digits in Unicode's broad sense, "-" and "_"; invalid UTF-8 fails.
bool piecePasses(const std::string& piece) {
    int32_t at = 0;
    const auto length = static_cast<int32_t>(piece.size());
    while (at < length) {
        UChar32 c;
        U8_NEXT(piece.data(), at, length, c);
        if (c < 0) return false;
        if (c == '-' || c == '_') continue;
        if (!u_isalnum(c)) return false;
    }
    return true;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        pieces.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return pieces;
        start = at + 1;
    }
}

std::optional<std::string> ownerID(const CleanupCandidate& candidate) {
    if (candidate.rootID == "derived-data") return std::string("com.apple.dt.Xcode");
    if (candidate.rootID == "user-caches" && looksLikeBundleID(candidate.name)) return candidate.name;
    return std::nullopt;
}

} // namespace

bool looksLikeBundleID(const std::string& name) {
    const auto pieces = split(name, '.');
    if (pieces.size() < 3) return false;
    for (const auto& piece : pieces)
        if (piece.empty() || !piecePasses(piece)) return false;
    for (char c : pieces.front())
        if (!isAsciiLetter(c)) return false;
    return true;
}

std::string displayName(const std::string& bundleID) {
    if (const auto found = knownNames().find(bundleID); found != knownNames().end()) return found->second;
    const auto pieces = platform::Text::splitNonEmpty(bundleID, '.');
    if (pieces.empty()) return bundleID;
    for (auto piece = pieces.rbegin(); piece != pieces.rend(); ++piece) {
        int32_t at = 0;
        UChar32 first;
        U8_NEXT(piece->data(), at, static_cast<int32_t>(piece->size()), first);
        if (first >= 0 && u_isupper(first)) return *piece;
    }
    return pieces.back();
}

std::optional<CleanupAppOwner> owner(const CleanupCandidate& candidate) {
    const auto id = ownerID(candidate);
    if (!id) return std::nullopt;
    return CleanupAppOwner{*id, displayName(*id)};
}

std::vector<CleanupCandidate> blockers(const std::vector<CleanupCandidate>& candidates, RunningAppChecking& apps) {
    std::map<std::string, bool> running;
    std::vector<CleanupCandidate> result;
    for (const auto& candidate : candidates) {
        const auto id = ownerID(candidate);
        if (!id) continue;
        auto found = running.find(*id);
        if (found == running.end()) found = running.emplace(*id, apps.isRunning(*id)).first;
        if (found->second) result.push_back(candidate);
    }
    return result;
}

} // namespace CleanupAppGuard

} // namespace orvel::cleanup
