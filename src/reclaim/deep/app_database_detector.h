#pragma once
// Very large application databases and browser-style storage folders in the
// user's Application Support and app containers, named by the app that keeps
// them. Information only: Orvel never touches an app's database.
#include <map>
#include <set>
#include <string>

#include "reclaim/deep/deep_run.h"

namespace orvel::reclaim {

namespace DeepAppDB {
// Folders measured whole, never walked into.
const std::set<std::string>& folderNames();
// An Application Support folder's name to the app's display name.
const std::map<std::string, std::string>& friendly();
// ".vscdb", ".vscdb.backup", ".db" at the end or ".sqlite" anywhere, any case.
bool isDatabaseFile(const std::string& name);
// The app that keeps the path relative to a root labelled "Application Support" or "Containers".
std::string owner(const std::string& rel, const std::string& root);
std::string tip(const std::string& owner, const std::string& name);
} // namespace DeepAppDB

class AppDatabaseDetector : public DeepDetector {
public:
    explicit AppDatabaseDetector(DeepDetectorConfig config = {})
        : DeepDetector("deep.appdb", "Large app databases", std::move(config)) {}
    DetectorResult scan(const ReclaimContext& context, const ProgressFn& progress) const override;
};

} // namespace orvel::reclaim
