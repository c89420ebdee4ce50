// The process and its threads: the user-interface thread, thread ids, the program folder and the end.
#pragma once

namespace platform {

// Records the calling thread as the user-interface thread.
void SetUserInterfaceThread();
bool IsUserInterfaceThread();


// The calling thread's id (the Linux thread id).
unsigned GetCurrentThreadId();

// Makes the folder of the program file the current directory.
void ChangeToProgramFolder();

// Ends the process at once with the code (-1 is seen by a Linux parent as 255).
[[noreturn]] void ExitProcess(int exit_code);

}  // namespace platform
