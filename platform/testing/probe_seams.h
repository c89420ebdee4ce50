// What the tests see of the early probes beyond what the program asks of them.
#pragma once

#include <cstddef>

namespace platform::early {

// How many workers wait in AwaitProbes now: hosts that have answered and whose rows are still to
// come (a sweep is over only once none does).
std::size_t HostsAwaitingProbes();

}  // namespace platform::early
