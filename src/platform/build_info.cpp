/*
 * Hands out the compiled-in version, "0.0.0" when none is defined.
 */
#include "platform/build_info.h"

#ifndef ORVEL_VERSION
#define ORVEL_VERSION "0.0.0"
#endif

namespace orvel::platform {

std::string_view appVersion() {
    return ORVEL_VERSION;
}

} // namespace orvel::platform
