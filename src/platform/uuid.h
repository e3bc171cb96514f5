#pragma once
// Random identifiers for journal entries, receipts and set-aside names.
#include <string>

namespace orvel::platform {

// A random (version 4) UUID in its 36-character upper-case form.
std::string newUUID();

} // namespace orvel::platform
