#pragma once
// The Vault page's worded states, worked out from the model's values alone so
// tests read them without widgets.
#include <QString>

#include <chrono>
#include <optional>

#include "app/pages/vault/vault_model.h"
#include "design/orvel_tone.h"
#include "vault/large_file_finder.h"
#include "vault/vault_checker.h"

namespace orvel::app::VaultTexts {

using design::OrvelTone;

// Medium date and short time, the page's one date style.
QString date(vault::TimePoint moment);
// A whole percentage, halves away from zero.
long long percent(double fraction);

struct Hero {
    OrvelTone tone = OrvelTone::neutral;
    QString title;
    QString detail;
    bool operator==(const Hero&) const = default;
};
Hero hero(const core::OrganizerSettings& settings, const std::optional<vault::VaultManifestFile>& manifest,
          vault::TimePoint now);
int issueTotal(const std::optional<vault::VaultManifestFile>& manifest);

// "Checking 1,234 of 5,000 files · 25%", "Listing files… 12", "Starting…".
QString progress(const std::optional<vault::VaultProgress>& progress, VaultJob job);
bool determinate(const std::optional<vault::VaultProgress>& progress);

// The issue kinds as the page shows them.
QString kindTitle(vault::VaultIssueKind kind);
OrvelTone kindTone(vault::VaultIssueKind kind);
// new 0, edited 1, unreadable 2, missing 3, suspicious 4.
int severity(const vault::VaultIssue& issue);

// "Moved 3 files to the Trash" and its lines.
QString receiptTitle(const std::vector<vault::TrashOutcome>& receipt);
QString receiptMessage(const std::vector<vault::TrashOutcome>& receipt);

// Table heights: 26 a row plus 36, capped.
int tableHeight(int rows, int cap);

} // namespace orvel::app::VaultTexts
