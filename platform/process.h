// The process and its threads: the user-interface thread, thread ids, the program folder and the
// end. (A thread is started with platform/thread.h.)
#pragma once

#include <unistd.h>

#include <cstdio>
#include <string>

namespace platform {

// Records the calling thread as the user-interface thread.
void SetUserInterfaceThread();
bool IsUserInterfaceThread();

// The calling thread's id (the Linux thread id).
unsigned GetCurrentThreadId();

// The folder of the program file (from /proc/self/exe, never the current directory or the
// environment), without a closing slash; empty when it cannot be read.
std::string ProgramFolder();

// Makes the folder of the program file the current directory.
void ChangeToProgramFolder();

// Ends the process at once with the code (-1 is seen by a Linux parent as 255). Inline: the kernel32
// stand-in exports it too, from a library of its own.
[[noreturn]] inline void ExitProcess(int exit_code) {
    std::fflush(nullptr);
    _exit(exit_code);
}

}  // namespace platform
