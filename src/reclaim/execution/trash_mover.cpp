/*
 * Moves items to the Trash, puts them back, and tells whether a known application is running. In
 * SystemTrasher, trashAll() judges each path and passes the lot to trashJudged(), which hands it
 * to platform::Trash and translates claims and results. The base class goes the other way:
 * trashJudged() reduces the items to paths, and trashAll() calls trash() for each. Batch failures
 * are stored in the item's own answer, while trash() and restore() throw.
 */
#include "reclaim/execution/trash_mover.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <vector>

#include "platform/error.h"
#include "platform/fs_ops.h"
#include "platform/paths.h"
#include "platform/posix_error.h"
#include "platform/running_programs.h"
#include "platform/trash.h"

namespace orvel::reclaim {

namespace {

// For refusals explained by a message alone, as opposed to SystemError, which carries an error
// code.
class RestoreRefused : public Error {
public:
    using Error::Error;
};

// Applications with a Linux build, by the executable names they run under.
const std::map<std::string, std::vector<std::string>>& linuxPrograms() {
    static const std::map<std::string, std::vector<std::string>> table = {
        {"com.microsoft.VSCode", {"code"}},
        {"com.todesktop.230313mzl4w4u92", {"cursor"}},
        {"com.google.android.studio", {"studio", "studio.sh"}},
    };
    return table;
}

} // namespace

SystemTrasher::SystemTrasher() : trash_(std::make_shared<platform::Trash>()) {}

SystemTrasher::SystemTrasher(std::shared_ptr<platform::Trash> trash) : trash_(std::move(trash)) {}

std::vector<TrashAnswer> ReclaimTrasher::trashAll(const std::vector<std::string>& paths,
                                                  const BeforeTrashing& beforeTrashing) {
    // Sized up front so that answers[i] belongs to paths[i] whether that item succeeds or fails.
    std::vector<TrashAnswer> answers(paths.size());
    if (beforeTrashing) {
        std::vector<TrashIntent> intents;
        // The place stays empty because trash() reveals it only after the move.
        for (size_t i = 0; i < paths.size(); ++i) intents.push_back({i, {}});
        try {
            beforeTrashing(intents);
        } catch (...) {
            // Nothing has moved at this point, so each item gets the same error and stays where it
            // is.
            for (auto& answer : answers) answer.error = std::current_exception();
            return answers;
        }
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        try {
            answers[i].landed = trash(paths[i]);
        } catch (...) {
            // Caught per item, so the ones after it are still tried.
            answers[i].error = std::current_exception();
        }
    }
    return answers;
}

std::optional<std::string> SystemTrasher::trash(const std::string& path) {
    return trash_->moveJudgedItem(platform::judgeItem(path).item).trashedPath;
}

std::vector<TrashAnswer> ReclaimTrasher::trashJudged(const std::vector<platform::JudgedItem>& items,
                                                     const BeforeTrashing& beforeTrashing) {
    std::vector<std::string> paths;
    paths.reserve(items.size());
    for (const auto& item : items) paths.push_back(item.path);
    return trashAll(paths, beforeTrashing);
}

// The paths were vetted with every folder resolved: each item is judged as it
// stands now, its folder opened again without following a link, so a folder
// swapped for a link since the vetting fails instead of sending another item
// to the Trash.
std::vector<TrashAnswer> SystemTrasher::trashAll(const std::vector<std::string>& paths,
                                                 const BeforeTrashing& beforeTrashing) {
    std::vector<platform::JudgedItem> items;
    items.reserve(paths.size());
    for (const auto& path : paths) {
        // If judging throws, this plain entry with only its path is kept, so that positions still
        // match those in paths.
        platform::JudgedItem item{path, std::nullopt};
        try {
            item = std::move(platform::judgeItem(path).item);
        } catch (const std::exception&) {
            // The move opens the folder again and reports why it cannot.
        }
        items.push_back(std::move(item));
    }
    return trashJudged(items, beforeTrashing);
}

std::vector<TrashAnswer> SystemTrasher::trashJudged(const std::vector<platform::JudgedItem>& items,
                                                    const BeforeTrashing& beforeTrashing) {
    // Stays empty without a callback; wrapping an empty beforeTrashing would throw as soon as it
    // was called.
    platform::BeforeMoving told;
    if (beforeTrashing)
        told = [&](const std::vector<platform::TrashClaim>& claims) {
            std::vector<TrashIntent> intents;
            intents.reserve(claims.size());
            // claim.index is the item's position in the whole batch, not in its group, so the
            // caller can match each place to its path.
            for (const auto& claim : claims) intents.push_back({claim.index, claim.trashedPath});
            // The descriptor goes back to moveJudged. The lambda captures by reference, which is
            // fine because it is used only during the call below.
            return beforeTrashing(intents);
        };
    const auto moved = trash_->moveJudged(items, told);
    std::vector<TrashAnswer> answers(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        // Results are matched by position, so moveJudged must return one per item in the order
        // given.
        answers[i].error = moved[i].error;
        if (const auto& item = moved[i].moved) {
            answers[i].landed = item->trashedPath;
            if (item->identity) answers[i].identity = item->identity->text();
        }
    }
    return answers;
}

void SystemTrasher::restore(const std::string& trashPath, const std::string& to) {
    const auto pieces = platform::components(trashPath);
    // Checked before the containment test: "/t/files/../x" starts with the Trash folder's name yet
    // leads to /t/x.
    if (!std::all_of(pieces.begin(), pieces.end(), platform::isPlainName))
        throw RestoreRefused("That Trash path is not normalised");
    if (!trash_->isInsideTrashFiles(trashPath)) throw RestoreRefused("That item is not in a Trash folder");
    // A dangling link at `to` also counts as occupied, since the name itself is tested and not its
    // target.
    if (platform::lexists(to)) throw platform::SystemError(EEXIST, to);
    // putBack renames without replacing: something created at `to` after the
    // test above is still never overwritten.
    try {
        trash_->putBack(trashPath, to);
    } catch (const platform::SystemError& error) {
        // ELOOP is the error for a link met where none may be followed; it becomes a readable
        // refusal, and other errors pass on unchanged.
        if (error.code() == ELOOP) throw RestoreRefused(linkOnTheWay);
        throw;
    }
}

bool WorkspaceRunningAppChecker::isRunning(const std::string& bundleID) {
    auto found = linuxPrograms().find(bundleID);
    // An identifier missing from the table gives false without looking at processes, so false does
    // not prove that the application is closed.
    if (found == linuxPrograms().end()) return false;
    return platform::isProgramRunning(found->second);
}

} // namespace orvel::reclaim
