// The end of the program and the state it tears down.
#include "runtime/program_end.h"

#include <mutex>
#include <vector>

#include "platform/hand_over.h"
#include "platform/process.h"
#include "platform/window.h"
#include "runtime/bound_functions.h"

namespace {

// One mutex guards both the routine and the resource list, since registration and the end may run
// on different threads.
struct RuntimeServices {
    std::mutex mutex;
    void (*cleanup)() = nullptr;
    std::vector<std::function<void()>> resources;
};

RuntimeServices& services() {
    // Built at the first call, so a registration made while other globals are still being
    // initialised finds it ready.
    static RuntimeServices instance;
    return instance;
}

}  // namespace

void 运行时_启动() {
    platform::SetUserInterfaceThread();
    platform::ChangeToProgramFolder();
    外部函数表.释放全部();
}

// There is a single slot: a second registration replaces the first.
void 运行时_注册清理例程(void (*routine)()) {
    std::lock_guard lock(services().mutex);
    services().cleanup = routine;
}

void 运行时_丢弃清理例程() {
    std::lock_guard lock(services().mutex);
    services().cleanup = nullptr;
}

void 运行时_登记资源(std::function<void()> release) {
    std::lock_guard lock(services().mutex);
    services().resources.push_back(std::move(release));
}

void 运行时_结束程序(int exit_code) {
    if (!platform::IsUserInterfaceThread()) {
        // The handed-over call enters this function again on the user-interface thread and leaves
        // the process there.
        platform::RunOnUserInterfaceThread([exit_code] { 运行时_结束程序(exit_code); });
        // The user-interface thread could not take the end (it is gone or ending): end here.
        platform::ExitProcess(exit_code);
    }
    platform::DestroyAllWindows();

    void (*cleanup)() = nullptr;
    std::vector<std::function<void()>> resources;
    {
        std::lock_guard lock(services().mutex);
        // Both are moved out under the lock and run after it is released. A routine that registers
        // or discards something would otherwise lock the same mutex twice, and a repeated end
        // finds nothing left to run.
        std::swap(cleanup, services().cleanup);
        resources.swap(services().resources);
    }
    if (cleanup) cleanup();
    外部函数表.释放全部();
    for (auto it = resources.rbegin(); it != resources.rend(); ++it) (*it)();
    platform::ExitProcess(exit_code);
}
