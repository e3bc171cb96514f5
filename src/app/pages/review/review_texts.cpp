/*
 * Turns review state into finished wording, tones, enabled flags and menu entries. The functions
 * take the store, a copy plan, a copy summary or plain values by const reference or value and keep
 * nothing between calls, so a caller has to ask again once its input changes. The selected tile
 * and the preview button both derive their count from the selection's stats over the store's
 * items, so they agree for the same store state. The later functions follow a copy through its
 * stages: the plan's figures, the progress lines and the closing totals.
 */
#include "app/pages/review/review_texts.h"

#include <algorithm>

#include "app/services/review_store.h"
#include "design/orvel_text.h"
#include "platform/formatters.h"
#include "platform/paths.h"

namespace orvel::app::ReviewTexts {

using design::OrvelTone;
using design::OrvelText::bytes;
using design::OrvelText::count;

namespace {

std::string number(int64_t value) {
    return platform::groupedInteger(value);
}

} // namespace

std::optional<BadgeLook> copyStateBadge(const std::optional<core::CopyItemState>& state) {
    // No state passes straight through as no badge, which differs from the waiting state, drawn as
    // a neutral badge.
    if (!state) return std::nullopt;
    using Case = core::CopyItemState::Case;
    switch (state->kind) {
    case Case::waiting: return BadgeLook{"Waiting", OrvelTone::neutral, std::nullopt, ""};
    case Case::copying: return BadgeLook{"Copying " + bytes(state->bytes), OrvelTone::accent, std::nullopt, ""};
    case Case::copied:
        return BadgeLook{state->cloned ? "Cloned" : "Copied", OrvelTone::ok, std::string("checkmark"), ""};
    // The failure reason travels in the help text; the badge itself stays one word.
    case Case::failed: return BadgeLook{"Failed", OrvelTone::danger, std::nullopt, state->reason};
    case Case::cancelled: return BadgeLook{"Cancelled", OrvelTone::warn, std::nullopt, ""};
    }
    return std::nullopt;
}

Tile waitingTile(const ReviewStore& store) {
    // The dash stands only while a scan runs with nothing listed yet; once one item has arrived,
    // the running counts show even if the scan goes on.
    if (store.phase() == ReviewStore::Phase::scanning && store.items().empty())
        return {"Waiting", "—", "Scanning…", OrvelTone::neutral};
    int files = 0;
    int folders = 0;
    for (const auto& item : store.items()) {
        // Preview-only items are left out of both counts, so the value stays the sum of the two
        // figures in the detail: 3 files and 2 folders give 5.
        if (item.previewOnly) continue;
        ++(item.isDirectory ? folders : files);
    }
    return {"Waiting", number(files + folders), count(files, "file") + " · " + count(folders, "folder"),
            OrvelTone::neutral};
}

Tile selectedTile(const ReviewStore& store) {
    auto stats = store.selection().stats(store.items());
    if (stats.count == 0) return {"Selected", "0", "Nothing included yet", OrvelTone::neutral};
    auto detail = bytes(stats.bytes);
    // While folders are still being measured the byte total is provisional, and the suffix says
    // so.
    if (store.measuring()) detail += " so far · measuring…";
    return {"Selected", number(stats.count), detail, OrvelTone::accent};
}

Tile destinationTile(const std::optional<std::string>& vaultPath, std::optional<int64_t> freeBytes,
                     int64_t selectedBytes) {
    if (!vaultPath) return {"Destination", "No vault", "Choose a vault in Settings", OrvelTone::warn};
    auto name = platform::lastComponent(*vaultPath);
    if (!freeBytes) return {"Destination", name, "Free space unknown", OrvelTone::neutral};
    // An exact fit counts as enough room; the danger tone starts when the selection is one byte
    // larger than the free space.
    if (*freeBytes >= selectedBytes)
        return {"Destination", bytes(*freeBytes) + " free", "On the disk holding " + name, OrvelTone::neutral};
    return {"Destination", bytes(*freeBytes) + " free", "Not enough room for the selection in " + name,
            OrvelTone::danger};
}

PreviewButton previewButton(const ReviewStore& store) {
    auto selected = store.selection().stats(store.items()).count;
    PreviewButton button;
    button.label = "Preview copy (" + std::to_string(selected) + ")…";
    // Sizes still being measured or a plan already being made hold the button back, as does a
    // running copy, even with items selected.
    button.enabled =
        selected > 0 && store.phase() != ReviewStore::Phase::copying && !store.measuring() && !store.planning();
    // Measuring is tested first, so its explanation wins whether or not anything is selected.
    if (store.measuring())
        button.help = "Waiting for folder sizes…";
    else if (selected > 0)
        button.help = "See exactly what will be copied before anything is written (Ctrl+Enter)";
    else
        button.help = "Include items to copy them";
    return button;
}

std::string scanNotice(const ReviewStore& store) {
    const auto& report = store.report();
    // A report's message is used only if the scan was truncated or skipped protected items;
    // otherwise it is dropped, as an empty result means no notice.
    std::string text = report && (report->truncated || report->skippedProtected > 0) ? report->message : "";
    // This sentence can stand alone or follow the report's message, so the joining space is added
    // only when there is text before it.
    if (store.rulesCutShort())
        text += std::string(text.empty() ? "" : " ") +
                "Some rule patterns took too long and were skipped for the rest of this scan, so a few items may "
                "not be where your rules would file them.";
    return text;
}

std::string itemCount(int visible, int waiting) {
    if (visible == waiting) return count(visible, "item");
    return number(visible) + " of " + count(waiting, "item");
}

std::string inboxEmptyMessage(const std::vector<std::string>& names) {
    const std::string intro = "Inboxes are the folders Orvel checks for loose files to file into your vault.";
    if (names.empty()) return intro + " No inboxes are switched on. Add one in Settings.";
    bool one = names.size() == 1;
    return intro + " Your " + (one ? "inbox" : "inboxes") + " (" + platform::formatList(names) + ") " +
           (one ? "is" : "are") + " tidy. Add more inboxes in Settings.";
}

std::vector<MenuEntry> includeMenu(bool anyHighlighted) {
    using A = MenuEntry::Action;
    std::vector<MenuEntry> entries{{"Include all shown", true, A::includeShown},
                                   {"Exclude all shown", true, A::excludeShown}};
    // The divider is added together with the highlighted entries, so the menu never ends on a bare
    // divider.
    if (anyHighlighted) {
        entries.push_back({"", true, A::none});
        entries.push_back({"Include highlighted rows", true, A::includeHighlighted});
        entries.push_back({"Exclude highlighted rows", true, A::excludeHighlighted});
    }
    return entries;
}

std::vector<MenuEntry> rowMenu(const std::vector<core::ReviewItem>& targets, const core::ReviewSelection& selection,
                               bool copying) {
    using A = MenuEntry::Action;
    if (targets.empty()) return {};
    // A single target gets no count; three targets give "Include 3 items".
    std::string suffix = targets.size() == 1 ? "" : " " + count(static_cast<int64_t>(targets.size()), "item");
    // Both flags can hold at once: a mix of included and excluded targets offers Include and
    // Exclude together.
    bool anyOut = std::any_of(targets.begin(), targets.end(), [&](const auto& t) { return !selection.isSelected(t); });
    bool anyIn = std::any_of(targets.begin(), targets.end(), [&](const auto& t) { return selection.isSelected(t); });
    std::vector<MenuEntry> entries;
    // During a copy these two entries stay listed but disabled, while the entries below remain
    // usable.
    if (anyOut) entries.push_back({"Include" + suffix, !copying, A::include});
    if (anyIn) entries.push_back({"Exclude" + suffix, !copying, A::exclude});
    // With at least one target, one of the two flags above must be true, so this divider always
    // has an entry before it.
    entries.push_back({"", true, A::none});
    entries.push_back({"Open", true, A::open});
    entries.push_back({"Preview", true, A::quickLook});
    entries.push_back({"Show in Folder", true, A::reveal});
    entries.push_back({"", true, A::none});
    entries.push_back({targets.size() == 1 ? "Copy Path" : "Copy Paths", true, A::copyPaths});
    return entries;
}

int tableHeight(int rows) {
    // Each row adds 26 to a fixed 34, held between 120 and 620: 3 rows come to 112 and are raised
    // to 120, 10 rows give 294, and 23 rows come to 632 and are cut to 620.
    return std::clamp(rows * 26 + 34, 120, 620);
}
bool tableAlternates(int rows) {
    // Uses the same sum and upper limit as tableHeight, so the two must change together. It turns
    // true at 23 rows (632); 22 rows (606) still fit.
    return rows * 26 + 34 > 620;
}

std::string sizeText(const core::ReviewItem& item, bool measuring) {
    // Only a folder still at zero bytes shows the placeholder; once measuring ends, a folder that
    // is really empty shows its zero size.
    if (item.isDirectory && measuring && item.sizeBytes == 0) return "Measuring…";
    return bytes(item.sizeBytes);
}

PreviewFigures previewFigures(const core::CopyPlan& plan) {
    PreviewFigures f;
    auto copyable = plan.copyable();
    auto skipped = plan.skipped();
    auto n = static_cast<int64_t>(copyable.size());
    f.items = std::to_string(n);
    // Skipped items are shown beside the count, not in it: 5 copyable and 2 skipped read "5 (+2
    // skipped)".
    if (!skipped.empty()) f.items += " (+" + std::to_string(skipped.size()) + " skipped)";
    f.total = bytes(plan.totalBytes());
    // The empty plan has to be caught first, since a real copy count of zero would otherwise make
    // it read as a clone.
    if (n == 0)
        f.method = "–";
    else if (plan.realCopyCount() == 0)
        f.method = "APFS clone";
    else if (plan.cloneCount() > 0)
        f.method = std::to_string(plan.cloneCount()) + " clone · " + std::to_string(plan.realCopyCount()) + " real";
    else
        f.method = "Real copy";
    f.renamed = plan.collisionCount() > 0 ? std::to_string(plan.collisionCount()) + " → “name 2”" : "None";
    if (!plan.freeBytes)
        f.freeAfter = "Unknown";
    else
        f.freeAfter = bytes(std::max<int64_t>(0, *plan.freeBytes - plan.bytesWritten()));
    // One copyable item marked for the Trash is enough to switch the note; skipped items are not
    // looked at.
    bool trashes = std::any_of(copyable.begin(), copyable.end(), [](const auto& c) { return c.trashOriginal; });
    f.note = trashes ? "Originals will be moved to the Trash after copying." : "Originals stay where they are.";
    f.copyButton = "Copy " + std::to_string(n);
    return f;
}

std::string copyingLeft(bool cloningOnly, int64_t bytesDone, int64_t bytesTotal) {
    // A clone-only copy shows just the total, with no running byte count.
    if (cloningOnly) return "Cloning on this disk · " + bytes(bytesTotal);
    return "Copying · " + bytes(bytesDone) + " of " + bytes(bytesTotal);
}

std::string copyingRight(bool cloningOnly, double speed, int64_t bytesDone, int64_t bytesTotal) {
    if (cloningOnly) return "No extra space used";
    // Written as a negation so that a NaN speed is caught along with zero and negative ones,
    // before the division below.
    if (!(speed > 0)) return "Starting…";
    double remaining = static_cast<double>(bytesTotal) - static_cast<double>(bytesDone);
    // The time left is the remaining bytes over the current speed: 300 of 500 bytes done at 50
    // bytes a second leaves 4 seconds.
    return bytes(static_cast<int64_t>(speed)) + "/s · " + Format::eta(remaining / speed);
}

std::string finishedTotals(const core::CopySummary& s) {
    // Failed and cancelled counts are printed even when zero, unlike the kept originals below.
    std::string text = std::to_string(s.copied) + " copied · " + std::to_string(s.failed) + " failed · " +
                       std::to_string(s.cancelled) + " cancelled · " + bytes(s.bytesCopied) + " in " +
                       Format::eta(s.seconds);
    // Originals that were to go to the Trash but stayed: the user must know they are still there.
    if (s.originalsKept > 0)
        text += " · " + std::to_string(s.originalsKept) + (s.originalsKept == 1 ? " original" : " originals") +
                " kept in place";
    return text;
}

} // namespace orvel::app::ReviewTexts
