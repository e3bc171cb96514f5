/*
 * Maps each tone to palette colours and a notice symbol; the colour functions return references
 * into the given palette, so it must outlive their use.
 */
#include "design/orvel_tone.h"

namespace orvel::design::ToneStyle {

const Color& color(OrvelTone tone, const Palette& p) {
    switch (tone) {
    case OrvelTone::neutral: return p.text2;
    case OrvelTone::accent: return p.accent;
    case OrvelTone::ok: return p.ok;
    case OrvelTone::warn: return p.warn;
    case OrvelTone::danger: return p.danger;
    case OrvelTone::info: return p.info;
    }
    // The switch has no default, so a compiler can warn when a new tone is left out; a value
    // outside the enum ends here as neutral.
    return p.text2;
}

const Color& soft(OrvelTone tone, const Palette& p) {
    switch (tone) {
    case OrvelTone::neutral: return p.surface2;
    case OrvelTone::accent: return p.accentSoft;
    case OrvelTone::ok: return p.okSoft;
    case OrvelTone::warn: return p.warnSoft;
    case OrvelTone::danger: return p.dangerSoft;
    case OrvelTone::info: return p.infoSoft;
    }
    return p.surface2;
}

const Color& value(OrvelTone tone, const Palette& p) {
    return tone == OrvelTone::neutral ? p.text : color(tone, p);
}

Symbol noticeSymbol(OrvelTone tone) {
    switch (tone) {
    case OrvelTone::ok: return symbol("checkmark.circle.fill");
    case OrvelTone::warn: return symbol("exclamationmark.triangle.fill");
    case OrvelTone::danger: return symbol("xmark.octagon.fill");
    // Listed by name instead of under a default, for the same warning; these three share the info
    // symbol.
    case OrvelTone::neutral:
    case OrvelTone::accent:
    case OrvelTone::info: break;
    }
    return symbol("info.circle.fill");
}

} // namespace orvel::design::ToneStyle
