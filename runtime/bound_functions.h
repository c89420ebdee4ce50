// System functions that are not linked in but bound by library and function name at their first
// call. A function that cannot be bound is a run-time error.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/library.h"
#include "runtime/text.h"

class 外部函数表类 {
public:
    struct 项 {
        Text 库名;  // may be empty: then the standard libraries are searched
        Text 函数名;
        std::atomic<void*> 地址{nullptr};
        platform::HMODULE 模块 = nullptr;
        std::mutex 绑定锁;
    };

    struct 定义 {
        Text 库名;
        Text 函数名;
    };

    explicit 外部函数表类(const std::vector<定义>& definitions);

    // The function's address, bound at the first call; reports and ends the program on failure.
    void* 绑定(int entry);
    // The same for a call of the program's own beyond the system's set, which it does without when
    // its library lacks it: null then, and nothing reported.
    void* 尝试绑定(int entry);
    // Forgets every binding and releases the libraries (the end of the program, or a fresh start).
    void 释放全部();

private:
    std::vector<项> entries_;
};

// Entries of the program's table.
inline constexpr int 外部函数_ShellExecuteA = 0;
inline constexpr int 外部函数_inet_addr = 1;
inline constexpr int 外部函数_CreateThread = 2;
inline constexpr int 外部函数_SendARP = 3;
inline constexpr int 外部函数_inet_ntoa = 4;
inline constexpr int 外部函数_BeginARPSweep = 5;
inline constexpr int 外部函数_TakeLateARP = 6;

extern 外部函数表类 外部函数表;

void* 外部函数_绑定(int entry);

// The address of entry `entry` as a function of type F.
template <typename F>
F* 外部函数(int entry) {
    return reinterpret_cast<F*>(外部函数_绑定(entry));
}

void* 外部函数_尝试绑定(int entry);

// The same, or null when it cannot be bound (nothing reported): for the calls of our own that a
// broken installation's SendARP reports in its place.
template <typename F>
F* 可选外部函数(int entry) {
    return reinterpret_cast<F*>(外部函数_尝试绑定(entry));
}
