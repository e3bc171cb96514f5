/*
 * Checks each requested path and moves those that pass to the Trash through the remover, one at a
 * time. A refusal or an error is recorded in the result and the loop goes on, so one bad path does
 * not stop the rest.
 */
#include "apps/app_removal.h"

#include "apps/app_scanner.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"

namespace orvel::apps {

void TrashRemover::moveToTrash(const platform::JudgedItem& item) {
    platform::Trash().moveJudgedItem(item);
}

AppRemoval::AppRemoval(RemovalPolicy policy_, std::shared_ptr<Remover> remover_, BundleIdReader reader,
                       RunningTest running)
    : policy(std::move(policy_)), remover(std::move(remover_)), bundleIdReader(std::move(reader)),
      isRunning(std::move(running)) {
    if (!bundleIdReader) bundleIdReader = AppScanner::bundleIdentifier;
    // The scanner's function takes a second argument, so a lambda narrows it to the path alone.
    if (!isRunning) isRunning = [](const std::string& path) { return AppScanner::isRunning(path); };
}

RemovalResult AppRemoval::remove(const std::vector<std::string>& paths, const RemovalReceipt& receipt) const {
    RemovalResult result;
    for (const auto& path : paths) {
        std::optional<platform::JudgedItem> item;
        std::string why;
        const bool passes = [&] {
            if (!receipt.paths.contains(path)) return false;
            // Judged first, so the policy sees the very place that would move.
            item = platform::judgeInRealFolder(path, &why);
            if (!item || !policy.isAllowed(path, item->path) || !item->identity) return false;
            const std::string name = platform::lastComponent(path);
            if (path.ends_with(".app")) {
                const auto id = bundleIdReader(path);
                // A bundle whose id cannot be read is refused too, since it could not be told from
                // a system app.
                if (!id || id->starts_with("com.apple.") || isRunning(path)) return false;
            } else if (isAppImageName(name) && isRunning(path)) {
                return false;
            }
            return true;
        }();
        if (!passes) {
            result.failed.push_back(path);
            // Only the judgement is given why to fill; a refusal by the receipt, the policy or the
            // running test is listed without a reason.
            if (!why.empty()) result.reasons[path] = why;
            continue;
        }
        try {
            remover->moveToTrash(*item);
            result.removed.push_back(path);
        } catch (const std::exception& error) {
            result.failed.push_back(path);
            result.reasons[path] = error.what();
        } catch (...) {
            result.failed.push_back(path);
        }
    }
    return result;
}

} // namespace orvel::apps
