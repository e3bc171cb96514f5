/*
 * Formats the system clock's time; stamps can step back when it is reset.
 */
#include "core/activity_stamp.h"

#include <chrono>

#include "platform/iso_time.h"

namespace orvel::core {

std::string ActivityStamp::now() {
    return platform::isoMillis(std::chrono::system_clock::now());
}

} // namespace orvel::core
