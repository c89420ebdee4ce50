// The shell stand-in's "open" verb, as the program calls it through its bound-function table.
#pragma once

#include "platform/types.h"

namespace platform {

inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINNOACTIVE = 7;

// Opens `file` with the desktop's handler for it (xdg-open, started directly with the address as its
// one argument, never through a shell) and returns without waiting. Returns a value above 32 when
// the handler was started, as ShellExecuteA does.
using ShellExecuteFunction = std::intptr_t(HWND owner, const char* verb, const char* file, const char* parameters,
                                           const char* directory, int show);

}  // namespace platform
