#pragma once
// The image helper process: the orvel executable started as `orvel decode`
// by an ImagePool, serving requests on descriptor 3 (a socket whose other end
// the pool holds) one at a time until the pool closes it. It runs before
// anything else in main (no QApplication, no single-instance lock).
#include <functional>
#include <optional>
#include <string_view>

#include "platform/imaging/image_request.h"

namespace orvel::platform::imaging {

// The sub-command that starts a helper.
inline constexpr std::string_view kHelperCommand = "decode";
// The descriptor the helper's socket arrives on.
inline constexpr int kHelperSocketFd = 3;
// The byte a helper sends once it is ready for requests.
inline constexpr char kHelperReady = 'R';

struct HelperHooks {
    // Called before each request is answered; tests make it hang or crash.
    std::function<void(const ImageRequest&)> beforeAnswer;
};

// Serves requests until the socket closes; the process's exit status.
int imageHelperMain(const HelperHooks& hooks = {});

// The helper's exit status when argv[1] is the sub-command; none otherwise.
std::optional<int> runImageHelperIfAsked(int argc, char** argv, const HelperHooks& hooks = {});

} // namespace orvel::platform::imaging
