// The hand-over of work and messages from any thread to the user-interface thread.
//
// A posted work item carries a promise: the user-interface thread fulfils it, and an item that Qt
// discards undelivered (its receiver is gone, or the program is ending) breaks it, which wakes the
// sender with "not delivered" instead of leaving it blocked.
#pragma once

#include <functional>
#include <optional>

#include "platform/types.h"

namespace platform {

// Runs `work` on the user-interface thread and waits until it has run. Returns false, without
// running it, when the user-interface thread can no longer take work (its windows are gone or the
// program is ending). On the user-interface thread itself `work` runs at once.
bool RunOnUserInterfaceThread(std::function<void()> work);

// Sends a message and waits for the window procedure's result. From the user-interface thread the
// procedure runs at once. Returns no value when the message could not be delivered: the window is
// gone, or went away while the message waited, or the program is ending.
std::optional<LRESULT> SendMessageChecked(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
// Inside a window procedure: the id of the thread whose message it is handling (0 for the
// user-interface thread's own calls and for events).
unsigned MessageSenderThreadId();
// The same with the Windows signature: 0 when not delivered.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

}  // namespace platform
