// Start-up of the run-time services, the registered clean-up routine, and the end of the program.
#pragma once

#include <functional>

// Records the calling thread as the user-interface thread and prepares the bound-function table.
void 运行时_启动();

// The one clean-up routine, run once by the end of the program.
void 运行时_注册清理例程(void (*routine)());
// Forgets the routine, so that it does not run (after a run-time error).
void 运行时_丢弃清理例程();

// A resource of the run-time services that the end releases after the clean-up (the echo's sockets
// start-up and its ICMP library, for example). Released in the reverse order of registration.
void 运行时_登记资源(std::function<void()> release);

// Ends the program: on a worker thread the end is handed to the user-interface thread; there the
// windows are destroyed without running any handler, the clean-up runs once, the bound libraries and
// other resources are released, and the process ends with the code.
[[noreturn]] void 运行时_结束程序(int exit_code);
