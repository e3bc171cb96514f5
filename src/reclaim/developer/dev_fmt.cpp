/*
 * Formats a date and appends its age, counted in elapsed 24-hour spans rather than calendar days.
 */
#include "reclaim/developer/dev_fmt.h"

#include "reclaim/system/sys_fs.h"

namespace orvel::reclaim::DevFmt {

std::string day(TimePoint moment) {
    return Fmt::date(moment);
}

std::string when(TimePoint moment, TimePoint now) {
    double seconds = std::chrono::duration<double>(now - moment).count();
    // The cast truncates: 172,799 seconds gives 1 day.
    int64_t days = seconds > 0 ? static_cast<int64_t>(seconds / 86400) : 0;
    return day(moment) + " (" + std::to_string(days) + (days == 1 ? " day" : " days") + " ago)";
}

} // namespace orvel::reclaim::DevFmt
