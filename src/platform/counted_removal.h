#pragma once
// Removing a tree while adding up the room it took, for erasing whose figures
// must not cost a walk of their own before it.
#include <cstdint>
#include <string>

namespace orvel::platform {

// removeTreeAt (fs_ops.h), adding the allocated bytes of each entry removed to
// `freedBytes` as it goes: every name counted, folders and links included, so a
// failure keeps what was freed so far.
void removeTreeAtCounting(int parentFd, const std::string& name, const std::string& path, int64_t& freedBytes);

} // namespace orvel::platform
