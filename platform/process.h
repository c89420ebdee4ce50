// The process and its threads: the user-interface thread, hand-over to it, and the end.
#pragma once

#include <functional>

namespace platform {

// Records the calling thread as the user-interface thread.
void SetUserInterfaceThread();
bool IsUserInterfaceThread();

// Runs `work` on the user-interface thread and waits until it has run. Returns false, without
// running it, when the user-interface thread can no longer take work (its windows are gone or the
// program is ending). On the user-interface thread itself `work` runs at once.
bool RunOnUserInterfaceThread(std::function<void()> work);

// The calling thread's id (the Linux thread id).
unsigned GetCurrentThreadId();

// Makes the folder of the program file the current directory.
void ChangeToProgramFolder();

// Ends the process at once with the code (-1 is seen by a Linux parent as 255).
[[noreturn]] void ExitProcess(int exit_code);

}  // namespace platform
