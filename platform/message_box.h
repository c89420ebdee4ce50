// MessageBoxA: a modal box on the user-interface thread whose own loop keeps serving messages.
#pragma once

#include "platform/types.h"

namespace platform {

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_ICONERROR = 0x10;
inline constexpr int IDOK = 1;

// Texts are GBK. From a worker the box is handed to the user-interface thread and the worker waits;
// when that thread can no longer take it, the text goes to standard error instead.
int MessageBoxA(HWND owner, const char* text, const char* caption, UINT type);

}  // namespace platform
