#pragma once
// Moves an app and its ticked leftovers to the Trash. Each path is checked
// again at the moment of removal: it must be in the app's receipt, allowed by
// the policy as written and as resolved, still exist, and an app itself must
// not belong to the system nor run. Nothing is deleted; no journal is kept.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/installed_app.h"
#include "apps/removal_policy.h"

namespace orvel::reclaim {
class ReclaimTrasher;
}

namespace orvel::apps {

class Remover {
public:
    virtual ~Remover() = default;
    // Moves the item (a link as the link) to the Trash; throws on failure.
    virtual void moveToTrash(const std::string& path) = 0;
};

// The freedesktop Trash: the .trashinfo written first, nothing overwritten,
// the item moved from its parent folder's descriptor.
class TrashRemover final : public Remover {
public:
    TrashRemover();
    explicit TrashRemover(std::shared_ptr<reclaim::ReclaimTrasher> trasher);
    void moveToTrash(const std::string& path) override;

private:
    std::shared_ptr<reclaim::ReclaimTrasher> trasher_;
};

struct AppRemoval {
    using BundleIdReader = std::function<std::optional<std::string>(const std::string& appPath)>;
    using RunningTest = std::function<bool(const std::string& appPath)>;

    AppRemoval(RemovalPolicy policy, std::shared_ptr<Remover> remover, BundleIdReader bundleIdReader = {},
               RunningTest isRunning = {});

    RemovalPolicy policy;
    std::shared_ptr<Remover> remover;
    BundleIdReader bundleIdReader;
    RunningTest isRunning;

    // Every path lands in removed or failed, in the order given.
    RemovalResult remove(const std::vector<std::string>& paths, const RemovalReceipt& receipt) const;
};

} // namespace orvel::apps
