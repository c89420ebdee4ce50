// The start-up and clean-up of the sockets library as the test programs see them: defined here,
// they stand before the library's own for every call the program makes (the program file's
// definitions come first), count the start-ups and fail the ones asked for, and hand the rest on.
#include "platform/testing/winsock_seams.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

#include "platform/sockets/winsock.h"

namespace winsock {
namespace {

struct Seams {
    std::atomic<int> startups{0};
    std::atomic<int> failures{0};
};

Seams& seams() {
    static Seams state;
    return state;
}

// The library's own function of that plain C name (winsock.cpp exports them for these seams).
template <typename Function>
Function* library_function(const char* symbol) {
    auto* found = reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, symbol));
    if (!found) std::abort();  // the sockets library is linked into every test program that uses this
    return found;
}

}  // namespace

int WSAStartup(WORD version, WSADATA* data) {
    static auto* const library = library_function<int(WORD, WSADATA*)>("ostrevalen_winsock_startup");
    int pending = seams().failures.load();
    while (pending > 0 && !seams().failures.compare_exchange_weak(pending, pending - 1)) {
    }
    if (pending > 0) return WSASYSNOTREADY;
    const int result = library(version, data);
    if (result == 0) seams().startups.fetch_add(1);
    return result;
}

int WSACleanup() {
    static auto* const library = library_function<int()>("ostrevalen_winsock_cleanup");
    const int result = library();
    if (result == 0) seams().startups.fetch_sub(1);
    return result;
}

int StartupCount() { return seams().startups.load(); }

void FailNextStartups(int count) { seams().failures.store(count); }

}  // namespace winsock
