#pragma once
// Moves an app and its ticked leftovers to the Trash. Each path is checked
// again at the moment of removal: it must be in the app's receipt, allowed by
// the policy as written and as resolved, still exist, and an app itself must
// not belong to the system nor run. The item checked is the item moved: it is
// judged once, from its real folder opened without following a link, and
// handed to the Trash as judged. Nothing is deleted; no journal is kept.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "apps/installed_app.h"
#include "apps/removal_policy.h"
#include "platform/trash.h"

namespace orvel::apps {

class Remover {
public:
    virtual ~Remover() = default;
    // Moves the item (a link as the link), while it is still the one judged,
    // to the Trash; throws on failure or refusal.
    virtual void moveToTrash(const platform::JudgedItem& item) = 0;
};

// The freedesktop Trash (platform::Trash::moveJudgedItem): the .trashinfo
// written first, nothing overwritten, the item moved from its parent
// folder's descriptor.
class TrashRemover final : public Remover {
public:
    void moveToTrash(const platform::JudgedItem& item) override;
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
