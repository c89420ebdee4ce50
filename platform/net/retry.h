// The one rule for a system call that a signal interrupts (EINTR): it is tried again. A call whose
// arguments still hold goes through RetryOnInterrupt; a wait whose time left is worked out afresh
// before each try asks Interrupted and goes round its own loop. No other code tests for EINTR.
#pragma once

#include <cerrno>

namespace platform {

// True when a call's result says a signal interrupted it (-1 with EINTR).
template <typename Result>
bool Interrupted(Result result) {
    return result < 0 && errno == EINTR;
}

// The call's first result that is no interruption; errno is the call's own:
// RetryOnInterrupt([&] { return recv(fd, buffer, size, 0); }).
template <typename Call>
auto RetryOnInterrupt(Call call) {
    for (;;) {
        const auto result = call();
        if (!Interrupted(result)) return result;
    }
}

}  // namespace platform
