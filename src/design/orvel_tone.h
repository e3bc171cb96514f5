#pragma once

#include "design/palette.h"
#include "design/symbols.h"

namespace orvel::design {

// The scale of emphasis that colours status marks.
enum class OrvelTone { neutral, accent, ok, warn, danger, info };

namespace ToneStyle {
const Color& color(OrvelTone tone, const Palette& p);
const Color& soft(OrvelTone tone, const Palette& p);
// The figure colour of a stat tile; differs from color() only for neutral.
const Color& value(OrvelTone tone, const Palette& p);
Symbol noticeSymbol(OrvelTone tone);
} // namespace ToneStyle

} // namespace orvel::design
