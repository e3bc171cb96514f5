/*
 * Turns the vault's settings, manifest, progress reports and trash results into the words, tones,
 * ranks and heights shown on screen. The functions keep no state, and the current time is passed
 * in rather than read. The hero and progress texts share one percentage rounding, and the progress
 * text relies on the same test that tells a caller whether a share can be computed.
 */
#include "app/pages/vault/vault_texts.h"

#include <cmath>

#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "platform/calendar.h"
#include "platform/formatters.h"

namespace orvel::app::VaultTexts {

using design::qs;

namespace {

QString grouped(int64_t value) {
    return design::qs(platform::groupedInteger(value));
}

} // namespace

QString date(vault::TimePoint moment) {
    return qs(platform::formatDateTime(moment, platform::DateStyle::medium, platform::DateStyle::shortStyle));
}

long long percent(double fraction) {
    // A fraction of 0.125 becomes 12.5 and then 13, whatever rounding mode is set.
    return std::llround(fraction * 100.0);
}

int issueTotal(const std::optional<vault::VaultManifestFile>& manifest) {
    // Never checked counts as no issues here; hero() is what tells the two apart.
    if (!manifest || !manifest->lastCheck) return 0;
    return manifest->lastCheck->issueCount();
}

Hero hero(const core::OrganizerSettings& settings, const std::optional<vault::VaultManifestFile>& manifest,
          vault::TimePoint now) {
    // The order of the tests matters: a missing folder wins over a manifest that is still passed
    // in, and the manifest is dereferenced only once it is known to exist.
    if (!settings.vaultPath)
        return {OrvelTone::warn, QStringLiteral("No vault folder set"),
                QStringLiteral("Choose a vault folder in Settings to check it.")};
    if (!manifest)
        return {OrvelTone::neutral, QStringLiteral("No baseline yet"),
                QStringLiteral("Record what ") + qs(*settings.vaultPath) +
                    QStringLiteral(" looks like now. Later checks compare against it.")};
    const QString created = QStringLiteral("Baseline from ") + date(manifest->createdAt);
    if (!manifest->lastCheck) return {OrvelTone::info, QStringLiteral("Not checked yet"), created};
    const vault::LastCheckSummary& last = *manifest->lastCheck;
    const QString detail = QStringLiteral("Last checked ") + qs(design::OrvelText::relative(last.at, now)) +
                           QStringLiteral(" \u00b7 ") + QString::number(percent(last.sampleFraction)) +
                           QStringLiteral("% re-read \u00b7 ") + created;
    const int total = last.issueCount();
    if (total == 0) return {OrvelTone::ok, QStringLiteral("Healthy"), detail};
    // One suspicious file is enough for the danger tone, while the title still gives the whole
    // count: 5 issues with 1 suspicious show 5 in the danger tone.
    return {last.suspicious > 0 ? OrvelTone::danger : OrvelTone::warn, qs(design::OrvelText::count(total, "issue")),
            detail};
}

bool determinate(const std::optional<vault::VaultProgress>& progress) {
    // A total of zero has no share to show, and during listing the total is ignored even when it
    // is set.
    return progress && progress->filesTotal > 0 && progress->phase != vault::VaultProgress::Phase::listing;
}

QString progress(const std::optional<vault::VaultProgress>& progress, VaultJob job) {
    const QString verb = job == VaultJob::check ? QStringLiteral("Checking") : QStringLiteral("Reading");
    if (!progress) return QStringLiteral("Starting\u2026");
    if (determinate(progress)) {
        // The casts come before the division, as integers would give 0 until the last file. With
        // 30 of 40 files the share is 0.75, shown as 75%.
        const double share =
            static_cast<double>(progress->filesDone) / static_cast<double>(std::max<int64_t>(progress->filesTotal, 1));
        return verb + QStringLiteral(" ") + grouped(progress->filesDone) + QStringLiteral(" of ") +
               qs(design::OrvelText::count(progress->filesTotal, "file")) + QStringLiteral(" \u00b7 ") +
               QString::number(percent(share)) + QStringLiteral("%");
    }
    // Also reached after the listing phase when the total is zero, so an empty vault gets no
    // percentage.
    return QStringLiteral("Listing files\u2026 ") + grouped(progress->filesDone);
}

QString kindTitle(vault::VaultIssueKind kind) {
    // There is no default label, so a compiler that warns about unhandled enumerators points here
    // when a kind is added.
    switch (kind) {
    case vault::VaultIssueKind::edited: return QStringLiteral("Edited");
    case vault::VaultIssueKind::suspicious: return QStringLiteral("Suspicious");
    case vault::VaultIssueKind::missing: return QStringLiteral("Missing");
    case vault::VaultIssueKind::added: return QStringLiteral("New");
    case vault::VaultIssueKind::unreadable: return QStringLiteral("Unreadable");
    }
    return {};
}

OrvelTone kindTone(vault::VaultIssueKind kind) {
    switch (kind) {
    case vault::VaultIssueKind::edited: return OrvelTone::info;
    case vault::VaultIssueKind::suspicious: return OrvelTone::danger;
    case vault::VaultIssueKind::missing: return OrvelTone::warn;
    case vault::VaultIssueKind::added: return OrvelTone::neutral;
    case vault::VaultIssueKind::unreadable: return OrvelTone::warn;
    }
    return OrvelTone::neutral;
}

// Ranks are finer than tones: unreadable and missing share the warn tone but rank 2 and 3, so
// ordering by this value keeps them apart.
int severity(const vault::VaultIssue& issue) {
    switch (issue.kind) {
    case vault::VaultIssueKind::added: return 0;
    case vault::VaultIssueKind::edited: return 1;
    case vault::VaultIssueKind::unreadable: return 2;
    case vault::VaultIssueKind::missing: return 3;
    case vault::VaultIssueKind::suspicious: return 4;
    }
    return 0;
}

QString receiptTitle(const std::vector<vault::TrashOutcome>& receipt) {
    const auto moved = std::count_if(receipt.begin(), receipt.end(), [](const auto& o) { return !o.error; });
    return QStringLiteral("Moved ") + qs(design::OrvelText::count(moved, "file")) + QStringLiteral(" to the Trash");
}

QString receiptMessage(const std::vector<vault::TrashOutcome>& receipt) {
    QStringList lines{QStringLiteral("You can put them back from the Trash in your file manager.")};
    // The path is flattened because the lines are joined with line breaks, and a file name may
    // contain one itself.
    for (const auto& outcome : receipt)
        if (outcome.error) lines << design::oneLine(qs(outcome.path)) + QStringLiteral(": ") + qs(*outcome.error);
    return lines.join(QLatin1Char('\n'));
}

int tableHeight(int rows, int cap) {
    // Three rows need 26 * 3 + 36 = 114; with a cap of 300, ten rows give 296 and eleven stop at
    // 300. No rows still leave 36.
    return std::min(26 * rows + 36, cap);
}

} // namespace orvel::app::VaultTexts
