#pragma once
// How the Activity page shows a kind and a result, shared by the list and the detail panel.
#include <QString>

#include "activity/activity_record.h"
#include "design/orvel_tone.h"
#include "design/palette.h"
#include "design/symbols.h"
#include "design/theme_environment.h"

namespace orvel::app {

design::Symbol symbolFor(activity::ActivityKind kind);
design::OrvelTone toneFor(activity::ActivityResult result);
// The record's time relative to now, or its raw text when it does not parse.
QString relativeWhen(const activity::ActivityRecord& record);
// The complete date with the standard time, or the raw text.
QString fullWhen(const activity::ActivityRecord& record);

} // namespace orvel::app
