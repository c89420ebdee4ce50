// The early probes' count of waiting workers for the tests: the library's own function of a plain C
// name, found by name (early_probes.so is linked into every test program that uses this).
#include "platform/testing/probe_seams.h"

#include <dlfcn.h>

#include <cstdlib>

namespace platform::early {

std::size_t HostsAwaitingProbes() {
    static auto* const library =
        reinterpret_cast<std::size_t (*)()>(dlsym(RTLD_DEFAULT, "ostrevalen_hosts_awaiting_probes"));
    if (!library) std::abort();
    return library();
}

}  // namespace platform::early
