#pragma once
// What the Review page's views show, worked out from the store's values so the
// views only draw it.
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/copy_engine.h"
#include "core/copy_planner.h"
#include "core/review_item.h"
#include "core/review_selection.h"
#include "design/orvel_tone.h"

namespace orvel::app {

class ReviewStore;

namespace ReviewTexts {

struct BadgeLook {
    std::string text;
    design::OrvelTone tone = design::OrvelTone::neutral;
    std::optional<std::string> symbol;
    std::string help;
    bool operator==(const BadgeLook&) const = default;
};
// None draws nothing (an item outside the current or last copy).
std::optional<BadgeLook> copyStateBadge(const std::optional<core::CopyItemState>& state);

struct Tile {
    std::string label;
    std::string value;
    std::string detail;
    design::OrvelTone tone = design::OrvelTone::neutral;
    bool operator==(const Tile&) const = default;
};
Tile waitingTile(const ReviewStore& store);
Tile selectedTile(const ReviewStore& store);
Tile destinationTile(const std::optional<std::string>& vaultPath, std::optional<int64_t> freeBytes,
                     int64_t selectedBytes);

struct PreviewButton {
    std::string label;
    bool enabled = false;
    std::string help;
};
PreviewButton previewButton(const ReviewStore& store);

// The notice under the summary after a scan: its message when it stopped
// early or left items out, and a word when the rules ran out of pattern time.
// Empty: no notice.
std::string scanNotice(const ReviewStore& store);

// "12 items" or "5 of 12 items".
std::string itemCount(int visible, int waiting);
std::string inboxEmptyMessage(const std::vector<std::string>& enabledInboxNames);

// A menu entry; an empty label is a divider.
struct MenuEntry {
    std::string label;
    bool enabled = true;
    enum class Action {
        none,
        includeShown,
        excludeShown,
        includeHighlighted,
        excludeHighlighted,
        include,
        exclude,
        open,
        quickLook,
        reveal,
        copyPaths
    } action = Action::none;
    bool operator==(const MenuEntry&) const = default;
};
std::vector<MenuEntry> includeMenu(bool anyHighlighted);
// The row menu over the targets (visible, not preview-only); empty means no menu.
std::vector<MenuEntry> rowMenu(const std::vector<core::ReviewItem>& targets, const core::ReviewSelection& selection,
                               bool copying);

// The table's frame height for a row count, and whether it then scrolls.
int tableHeight(int rows);
bool tableAlternates(int rows);

std::string sizeText(const core::ReviewItem& item, bool measuring);

// The copy preview's figures.
struct PreviewFigures {
    std::string items, total, method, renamed, freeAfter, note, copyButton;
};
PreviewFigures previewFigures(const core::CopyPlan& plan);

// The copy panel's lines.
std::string copyingLeft(bool cloningOnly, int64_t bytesDone, int64_t bytesTotal);
std::string copyingRight(bool cloningOnly, double speed, int64_t bytesDone, int64_t bytesTotal);
std::string finishedTotals(const core::CopySummary& summary);

} // namespace ReviewTexts
} // namespace orvel::app
