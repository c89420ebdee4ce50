// Stand-in libraries opened with dlopen; functions found in each library's export table.
#include "platform/library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <climits>
#include <cstring>

#include "platform/exports.h"
#include "platform/process.h"

namespace platform {
namespace {

std::atomic<long> g_load_count{0};

// "IPHLPAPI.DLL" -> "iphlpapi"; empty when the name could reach outside the library folder.
std::string base_name(const char* name) {
    std::string base;
    for (const char* p = name; *p; ++p) base.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".dll") == 0) base.resize(base.size() - 4);
    for (char c : base)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return {};
    return base;
}

}  // namespace

std::string LibraryFolder() {
    const std::string program = ProgramFolder();
    if (program.empty()) return {};  // never a folder relative to the current directory
    return program + "/../lib/ostrevalen";
}

long LibraryLoadCount() { return g_load_count.load(); }

HMODULE LoadLibraryA(const char* name) {
    if (!name) return nullptr;
    const std::string base = base_name(name);
    if (base.empty()) return nullptr;
    const std::string folder = LibraryFolder();
    if (folder.empty()) return nullptr;
    const std::string file = folder + "/" + base + ".so";
    // NODELETE: a worker may still be inside a library's function while the end of the program
    // releases it; the code must stay mapped until the process is gone.
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) return nullptr;
    g_load_count.fetch_add(1);
    return static_cast<HMODULE>(handle);
}

void* GetProcAddress(HMODULE module, const char* name) {
    if (!module || !name) return nullptr;
    using Table = const ExportEntry* (*)();
    auto table = reinterpret_cast<Table>(dlsym(module, "ostrevalen_exports"));
    if (!table) return nullptr;
    for (const ExportEntry* entry = table(); entry && entry->name; ++entry)
        if (std::strcmp(entry->name, name) == 0) return entry->address;
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

}  // namespace platform
