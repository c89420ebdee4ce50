// The kernel stand-in's thread creation, as the program calls it through its bound-function table.
#pragma once

#include <cstddef>

#include "platform/types.h"

namespace platform {

using ThreadRoutine = DWORD (*)(void* parameter);
// Starts `routine(parameter)` on a new detached thread and stores its thread id (the Linux thread
// id, as GetCurrentThreadId gives it). Returns a non-null pseudo handle, or null when no thread
// could be created.
using CreateThreadFunction = HANDLE(void* attributes, std::size_t stack_size, ThreadRoutine routine, void* parameter,
                                    DWORD flags, DWORD* thread_id);

}  // namespace platform
