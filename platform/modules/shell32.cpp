// shell32 stand-in: ShellExecuteA with the "open" verb over xdg-open.
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>

#include "platform/exports.h"
#include "platform/modules/shell32.h"
#include "platform/thread.h"

extern char** environ;

namespace {

constexpr std::intptr_t kFileNotFound = 2;
constexpr std::intptr_t kNoAssociation = 31;
constexpr std::intptr_t kStarted = 42;

std::intptr_t ShellExecuteA(platform::HWND, const char* verb, const char* file, const char*, const char*, int) {
    if (!file || !*file) return kFileNotFound;
    if (verb && *verb && std::strcmp(verb, "open") != 0) return kNoAssociation;
    char program[] = "xdg-open";
    char* argv[] = {program, const_cast<char*>(file), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, argv, environ) != 0) return kNoAssociation;
    // Reaped in the background so that the handler never lingers as a zombie; without a thread for
    // that, its end is not waited for: it lingers until the program ends, and the page opens all
    // the same.
    platform::StartThread("xdg-open-reap", [child] {
        int status = 0;
        waitpid(child, &status, 0);
    });
    return kStarted;
}

}  // namespace

OSTREVALEN_EXPORT_TABLE {
    static const platform::ExportEntry table[] = {
        {"ShellExecuteA", reinterpret_cast<void*>(&ShellExecuteA)},
        {nullptr, nullptr},
    };
    return table;
}
