// A request from outside to end the program (SIGTERM: a desktop's log-out, a `kill`), taken as the
// user's own close: handed to the user-interface thread, which ends the program the ordinary way.
#pragma once

#include <functional>

namespace platform {

// From now on a SIGTERM runs `end` on the user-interface thread, from its message loop, once (a
// second SIGTERM while it runs ends the process as the signal would). The window system must be up.
void OnTerminationRequest(std::function<void()> end);

}  // namespace platform
