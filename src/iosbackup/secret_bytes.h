#pragma once
// The backup reader keeps its keys and passwords in the platform's holder.
#include "platform/secret_bytes.h"

namespace orvel::iosbackup {
using platform::SecretBytes;
} // namespace orvel::iosbackup
