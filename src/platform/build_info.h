#pragma once
// Version of this build, shown in the About panel and the sidebar footer.
#include <string_view>

namespace orvel::platform {

std::string_view appVersion();

} // namespace orvel::platform
