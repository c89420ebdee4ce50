// Thread identity and the end of the process.
#include "platform/process.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <string>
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

std::string ProgramFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    const std::string executable(path, static_cast<std::size_t>(length));
    return executable.substr(0, executable.rfind('/'));
}

void ChangeToProgramFolder() {
    const std::string folder = ProgramFolder();
    if (folder.empty() || chdir(folder.c_str()) != 0) return;  // the program needs nothing from it; stay where we are
}

}  // namespace platform
