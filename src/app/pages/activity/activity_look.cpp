/*
 * Turns a record's kind, result and time into the symbol, tone and text shown for them, with a
 * fallback for values that have no case or do not parse.
 */
#include "app/pages/activity/activity_look.h"

#include "design/orvel_text.h"
#include "design/plain_text.h"
#include "design/shape.h"
#include "platform/calendar.h"

namespace orvel::app {

using design::qs;

using activity::ActivityKind;
using activity::ActivityResult;
using design::symbol;

// Without a default case a compiler can warn about a kind that is missing here; the last return
// serves values outside the enum.
design::Symbol symbolFor(ActivityKind kind) {
    switch (kind) {
    case ActivityKind::transfer: return symbol("doc.on.doc");
    case ActivityKind::transferFailed: return symbol("exclamationmark.triangle");
    case ActivityKind::revert: return symbol("arrow.uturn.backward");
    case ActivityKind::cleanup: return symbol("sparkles");
    case ActivityKind::appRemoval: return symbol("square.grid.2x2");
    case ActivityKind::vaultChange: return symbol("lock");
    case ActivityKind::scan: return symbol("magnifyingglass");
    case ActivityKind::verification: return symbol("checkmark.shield");
    case ActivityKind::spaceReclaimed: return symbol("internaldrive");
    case ActivityKind::deviceBackup: return symbol("iphone");
    }
    return symbol("doc.on.doc");
}

// A cancelled action is neutral, not a warning, and so is a value outside the enum.
design::OrvelTone toneFor(ActivityResult result) {
    switch (result) {
    case ActivityResult::ok: return design::OrvelTone::ok;
    case ActivityResult::partial: return design::OrvelTone::warn;
    case ActivityResult::failed: return design::OrvelTone::danger;
    case ActivityResult::cancelled: return design::OrvelTone::neutral;
    }
    return design::OrvelTone::neutral;
}

// Reads the clock on each call, so the text ages whenever the cell is asked for it again.
QString relativeWhen(const activity::ActivityRecord& record) {
    if (auto date = record.date()) return qs(design::OrvelText::relative(*date, std::chrono::system_clock::now()));
    return qs(record.at);
}

// Falls back to the same raw text as relativeWhen(), so cell and tooltip agree for an unparsed
// time.
QString fullWhen(const activity::ActivityRecord& record) {
    if (auto date = record.date())
        return qs(platform::formatDateTime(*date, platform::DateStyle::full, platform::DateStyle::medium));
    return qs(record.at);
}

} // namespace orvel::app
