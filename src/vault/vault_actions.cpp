#include "vault/vault_actions.h"

#include <algorithm>

#include "platform/paths.h"
#include "reclaim/execution/trash_mover.h"
#include "vault/file_stat.h"
#include "vault/vault_walker.h"

namespace orvel::vault {

namespace {

// The path with its folder resolved; the item itself is not, so a link is
// judged by where the link lies.
std::string resolvedItem(const std::string& path) {
    return platform::joinPath(VaultWalker::resolve(platform::parentPath(path)), platform::lastComponent(path));
}

bool insidePackage(const std::string& path) {
    const auto parts = platform::components(path);
    return std::any_of(parts.begin(), parts.end(),
                       [](const std::string& part) { return VaultWalker::isSkippedPackage(part); });
}

} // namespace

SystemTrash::SystemTrash() : trasher_(std::make_shared<reclaim::SystemTrasher>()) {}

SystemTrash::SystemTrash(std::shared_ptr<reclaim::ReclaimTrasher> trasher) : trasher_(std::move(trasher)) {}

std::optional<std::string> SystemTrash::trash(const std::string& path) {
    return trasher_->trash(resolvedItem(path));
}

std::vector<TrashOutcome> VaultActions::trash(const TrashRequest& request,
                                              const std::vector<std::string>& protectedPaths, TrashService& service) {
    std::vector<std::string> resolvedProtected;
    for (const auto& path : protectedPaths) resolvedProtected.push_back(VaultWalker::resolve(path));
    std::vector<TrashOutcome> outcomes;
    outcomes.reserve(request.paths.size());
    for (const auto& path : request.paths) {
        TrashOutcome outcome{path, std::nullopt, std::nullopt};
        const std::string candidate = resolvedItem(path);
        if (std::any_of(resolvedProtected.begin(), resolvedProtected.end(),
                        [&](const std::string& p) { return platform::isInside(candidate, p); })) {
            outcome.error = kProtectedRefusal;
        } else if (insidePackage(path)) {
            outcome.error = kPackageRefusal;
        } else {
            bool plain = false;
            try {
                plain = FileStat::of(path).kind == FileStat::Kind::regular;
            } catch (const FileStat::Failure&) {}
            if (!plain) {
                outcome.error = kNotPlainRefusal;
            } else {
                try {
                    outcome.trashedTo = service.trash(path);
                } catch (const std::exception& error) {
                    outcome.trashedTo.reset();
                    outcome.error = error.what();
                }
            }
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}

} // namespace orvel::vault
