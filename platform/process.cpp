// Thread identity and the end of the process.
#include "platform/process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <thread>

namespace platform {
namespace {

std::atomic<std::thread::id>& ui_thread() {
    static std::atomic<std::thread::id> id{};
    return id;
}

}  // namespace

void SetUserInterfaceThread() { ui_thread().store(std::this_thread::get_id()); }

bool IsUserInterfaceThread() { return ui_thread().load() == std::this_thread::get_id(); }

unsigned GetCurrentThreadId() { return static_cast<unsigned>(syscall(SYS_gettid)); }

void ExitProcess(int exit_code) {
    std::fflush(nullptr);
    _exit(exit_code);
}

}  // namespace platform
