#pragma once
// The timestamp text of the transfer journal.
#include <string>

namespace orvel::core::ActivityStamp {

// The current time in UTC with milliseconds, like "2024-05-01T09:30:00.250Z".
std::string now();

} // namespace orvel::core::ActivityStamp
