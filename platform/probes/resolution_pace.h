// The one pace of the datagrams with which this process makes the kernel resolve an address: each
// may put an ARP broadcast on the wire, so they go one a millisecond for the whole process, whichever
// thread sends (the sweep's resolutions ahead, a worker's own, a host's own-name queries), as the
// raw-socket helper paces its own frames (an access point's broadcast queue toward sleeping clients
// is short). In this shared library so that every stand-in of the process takes its slot from one.
#pragma once

#include <chrono>

namespace platform::early {

constexpr std::chrono::milliseconds kResolutionSlot{1};

// Waits until the calling thread's slot comes (each call takes the next free one), then returns: the
// datagram goes now.
void WaitForResolutionSlot();

}  // namespace platform::early
