/*
 * Loads and saves the onboarding progress as a single JSON object through a WholeFileStore.
 * Decoding is all or nothing: a missing or ill-typed field or an unknown step name discards the
 * record, and load() falls back to default progress. The encoder writes the three fields the
 * decoder demands, so the two must change together.
 */
#include "onboarding/onboarding_store.h"

#include <nlohmann/json.hpp>

#include "platform/json_fields.h"
#include "platform/store_io.h"

namespace orvel::onboarding {

namespace {

// Every value must name a step; repeats count once.
bool readSteps(const nlohmann::json& object, const char* key, std::set<OnboardingStep>& out) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_array()) return false;
    for (const auto& value : *found) {
        if (!value.is_string()) return false;
        auto step = platform::fromRaw<OnboardingStep>(value.get_ref<const std::string&>());
        // Earlier steps may already be in the set when a later name fails, so a caller must drop
        // it on false.
        if (!step) return false;
        out.insert(*step);
    }
    return true;
}

// The set is ordered by enum value, so equal progress gives equal arrays whatever order the steps
// were added in.
nlohmann::json stepArray(const std::set<OnboardingStep>& steps) {
    auto array = nlohmann::json::array();
    for (OnboardingStep step : steps) array.push_back(std::string(platform::rawValue(step)));
    return array;
}

} // namespace

namespace {

std::optional<OnboardingProgress> decodeRecord(const nlohmann::json& root) {
    if (!root.is_object()) return std::nullopt;
    OnboardingProgress progress;
    if (!platform::requireBool(root, "dismissed", progress.dismissed)) return std::nullopt;
    if (!readSteps(root, "skipped", progress.skipped)) return std::nullopt;
    if (!readSteps(root, "acknowledged", progress.acknowledged)) return std::nullopt;
    return progress;
}

nlohmann::json encodeRecord(const OnboardingProgress& progress) {
    nlohmann::json object = nlohmann::json::object();
    object["acknowledged"] = stepArray(progress.acknowledged);
    object["dismissed"] = progress.dismissed;
    object["skipped"] = stepArray(progress.skipped);
    return object;
}

constexpr int64_t kMaxFileBytes = 1024 * 1024;

} // namespace

// A given path wins over the environment. The file store is built from url_, which therefore has
// to stay declared before file_.
OnboardingStore::OnboardingStore(std::optional<std::string> url, const platform::AppPaths::Environment& environment)
    : url_(url ? std::move(*url)
               : platform::AppPaths::storePath(environment, environmentKey, fileName, platform::TildeExpansion::none)),
      file_(std::make_shared<platform::WholeFileStore>(url_, platform::AsideNaming::secondsUuid6, kMaxFileBytes)) {}

OnboardingProgress OnboardingStore::load() const {
    const auto root = file_->read();
    // When the read yields no record, defaults are returned without a call to damaged(); that is
    // kept for a record that was read but does not decode.
    if (!root) return {};
    auto progress = decodeRecord(*root);
    if (!progress) file_->damaged();
    return progress.value_or(OnboardingProgress{});
}

void OnboardingStore::save(const OnboardingProgress& progress) const {
    file_->write(encodeRecord(progress), {.pretty = true});
}

} // namespace orvel::onboarding
