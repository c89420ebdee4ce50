// The one way the program starts a thread, named, with a way on when the system refuses one.
#pragma once

#include <pthread.h>

#include <system_error>
#include <thread>
#include <utility>

namespace platform {

// The one way the program starts a thread: `work` runs on a new thread named `name` (15 bytes at
// most, a literal: ps -L, gdb and the tests read it). The thread, or none (not joinable) when the
// system refuses one: a user's process limit or no memory for its stack. Every caller has a way on
// without it. Header only: the stand-in libraries, which link no target of the window's, start threads too.
template <class Work>
std::thread StartJoinableThread(const char* name, Work work) {
    try {
        return std::thread([name, work = std::move(work)]() mutable {
            pthread_setname_np(pthread_self(), name);
            work();
        });
    } catch (const std::system_error&) {
        return {};
    }
}

// StartJoinableThread's thread, on its own: false when none could be had.
template <class Work>
bool StartThread(const char* name, Work work) {
    std::thread thread = StartJoinableThread(name, std::move(work));
    if (!thread.joinable()) return false;
    thread.detach();
    return true;
}

}  // namespace platform
