// Binding of the program's system functions by library and function name.
#include "runtime/bound_functions.h"

#include "runtime/error_report.h"

namespace {

// Searched, in this order, for a function whose entry names no library.
const char* const kStandardLibraries[] = {"kernel32.dll", "user32.dll",  "gdi32.dll",
                                          "advapi32.dll", "shell32.dll", "comctl32.dll"};

void* find_in_standard_libraries(const Text& function, platform::HMODULE& module) {
    for (const char* library : kStandardLibraries) {
        platform::HMODULE candidate = platform::LoadLibraryA(library);
        if (!candidate) continue;
        if (void* address = platform::GetProcAddress(candidate, function.c_str())) {
            module = candidate;
            return address;
        }
        platform::FreeLibrary(candidate);
    }
    return nullptr;
}

}  // namespace

外部函数表类 外部函数表({
    {"", "ShellExecuteA"},
    {"ws2_32.dll", "inet_addr"},
    {"kernel32.dll", "CreateThread"},
    {"IPHLPAPI.DLL", "SendARP"},
    {"ws2_32.dll", "inet_ntoa"},
    {"IPHLPAPI.DLL", "BeginARPSweep"},
    {"IPHLPAPI.DLL", "TakeLateARP"},
});

外部函数表类::外部函数表类(const std::vector<定义>& definitions) : entries_(definitions.size()) {
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        entries_[i].库名 = definitions[i].库名;
        entries_[i].函数名 = definitions[i].函数名;
    }
}

void* 外部函数表类::尝试绑定(int entry) {
    项& item = entries_.at(static_cast<std::size_t>(entry));
    if (void* address = item.地址.load(std::memory_order_acquire)) return address;
    std::lock_guard lock(item.绑定锁);
    if (void* address = item.地址.load(std::memory_order_acquire)) return address;
    platform::HMODULE module = nullptr;
    void* address = nullptr;
    if (item.库名.empty()) {
        address = find_in_standard_libraries(item.函数名, module);
    } else if ((module = platform::LoadLibraryA(item.库名.c_str()))) {
        address = platform::GetProcAddress(module, item.函数名.c_str());
    }
    if (address) {
        item.模块 = module;
        item.地址.store(address, std::memory_order_release);
        return address;
    }
    if (module) platform::FreeLibrary(module);
    return nullptr;
}

void* 外部函数表类::绑定(int entry) {
    if (void* address = 尝试绑定(entry)) return address;
    // Reported with no lock held: the report never returns, and the end of the program releases
    // every entry under its lock. Each thread that fails here shows its own box.
    const 项& item = entries_.at(static_cast<std::size_t>(entry));
    if (item.库名.empty()) 运行时_报告错误(0, 连接文本("无法找到指定DLL库文件中的输出命令“", item.函数名, "”"));
    运行时_报告错误(0, 连接文本("无法找到指定DLL库文件“", item.库名, "”中的输出命令“", item.函数名, "”"));
}

void 外部函数表类::释放全部() {
    for (项& item : entries_) {
        std::lock_guard lock(item.绑定锁);
        item.地址.store(nullptr, std::memory_order_release);
        if (item.模块) platform::FreeLibrary(item.模块);
        item.模块 = nullptr;
    }
}

void* 外部函数_绑定(int entry) { return 外部函数表.绑定(entry); }

void* 外部函数_尝试绑定(int entry) { return 外部函数表.尝试绑定(entry); }
