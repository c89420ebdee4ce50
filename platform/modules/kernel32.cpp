// kernel32 stand-in: thread creation for the program's workers.
#include <pthread.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <future>
#include <thread>

#include "platform/exports.h"
#include "platform/modules/kernel32.h"
#include "platform/process.h"
#include "platform/thread.h"

namespace {

// The kernel's id of a thread that has been created, without waiting for it to run: the clock of
// its processor time is named after it (clock_gettime's per-thread clock ids are ~tid << 3 | 6,
// the kernel's encoding). 0 when the thread has ended already.
platform::DWORD kernel_thread_id(pthread_t thread) {
    clockid_t clock = 0;
    if (pthread_getcpuclockid(thread, &clock) != 0) return 0;
    const int id = ~(clock >> 3);
    return id > 0 ? static_cast<platform::DWORD>(id) : 0;
}

// Returns as soon as the thread exists: a sweep starts up to 999 workers in a row on the window's
// thread, and waiting for each one to be scheduled tripled the time before the first address was
// handed out.
platform::HANDLE CreateThread(void*, std::size_t, platform::ThreadRoutine routine, void* parameter, platform::DWORD,
                              platform::DWORD* thread_id) {
    if (!routine) return nullptr;
    std::promise<platform::DWORD> started;
    std::future<platform::DWORD> own_id = started.get_future();
    std::thread thread =
        platform::StartJoinableThread("worker", [routine, parameter, started = std::move(started)]() mutable {
            started.set_value(static_cast<platform::DWORD>(syscall(SYS_gettid)));
            routine(parameter);
        });
    // Refused (a process limit): the caller has a worker fewer.
    if (!thread.joinable()) return nullptr;
    platform::DWORD tid = kernel_thread_id(thread.native_handle());
    thread.detach();
    // A thread that ended before it was looked at still said who it was.
    if (tid == 0) tid = own_id.get();
    if (thread_id) *thread_id = tid;
    return reinterpret_cast<platform::HANDLE>(static_cast<std::uintptr_t>(tid));
}

void ExitProcess(unsigned code) { platform::ExitProcess(static_cast<int>(code)); }

}  // namespace

OSTREVALEN_EXPORT_TABLE {
    static const platform::ExportEntry table[] = {
        {"CreateThread", reinterpret_cast<void*>(&CreateThread)},
        {"ExitProcess", reinterpret_cast<void*>(&ExitProcess)},
        {nullptr, nullptr},
    };
    return table;
}
