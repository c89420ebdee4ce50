// kernel32 stand-in: thread creation for the program's workers.
#include <sys/syscall.h>
#include <unistd.h>

#include <future>
#include <system_error>
#include <thread>

#include "platform/exports.h"
#include "platform/kernel32.h"
#include <cstdio>

namespace {

platform::HANDLE CreateThread(void*, std::size_t, platform::ThreadRoutine routine, void* parameter,
                              platform::DWORD, platform::DWORD* thread_id) {
    if (!routine) return nullptr;
    std::promise<platform::DWORD> started;
    std::future<platform::DWORD> id = started.get_future();
    try {
        std::thread([routine, parameter, started = std::move(started)]() mutable {
            started.set_value(static_cast<platform::DWORD>(syscall(SYS_gettid)));
            routine(parameter);
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    const platform::DWORD tid = id.get();
    if (thread_id) *thread_id = tid;
    return reinterpret_cast<platform::HANDLE>(static_cast<std::uintptr_t>(tid));
}

void ExitProcess(unsigned code) {
    std::fflush(nullptr);
    _exit(static_cast<int>(code));
}

}  // namespace

OSTREVALEN_EXPORT_TABLE {
    static const platform::ExportEntry table[] = {
        {"CreateThread", reinterpret_cast<void*>(&CreateThread)},
        {"ExitProcess", reinterpret_cast<void*>(&ExitProcess)},
        {nullptr, nullptr},
    };
    return table;
}
