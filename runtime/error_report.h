// The run-time error report: one message box on the failing thread, then the end of the program
// with exit code -1 and without the registered clean-up.
#pragma once

#include <string_view>

#include "runtime/text.h"

// Codes raised by the program's own checks.
inline constexpr int 运行时_错误_下标过大 = 1;
inline constexpr int 运行时_错误_下标过小 = 4;

// The message of each code that the checks raise; the empty text for any other code.
Text 运行时_错误表(int code);

// The text of the box: the heading, a code line when the code is not 0, a message line when the
// message is not empty.
Text 运行时_组成错误文本(int code, std::string_view message);

[[noreturn]] void 运行时_报告错误(int code, std::string_view message);

// The exhausted-heap report for a request of `bytes` bytes.
[[noreturn]] void 运行时_报告内存不足(long long bytes);
