// The one pace of the datagrams with which this process makes the kernel resolve an address: each
// may put an ARP broadcast on the wire, so they go one a millisecond for the whole process,
// whichever thread sends (the sweep's resolutions ahead, a worker's own, a host's own-name queries,
// the connects of a look at a host's services), as the raw-socket helper paces its own frames (an
// access point's broadcast queue toward sleeping clients is short). In this shared library so that
// every stand-in of the process takes its slot from one.
#pragma once

#include <chrono>

namespace platform::early {

constexpr std::chrono::milliseconds kResolutionSlot{1};

// Waits until the calling thread's slot comes (each call takes the next free one, and `slots` of
// them are its own), then returns: the datagram goes now.
void WaitForResolutionSlot(int slots = 1);
// No slot comes within `hold` from now: what the process sent has been found queued on the way
// (services.h), and the queue drains first.
void HoldResolutionPace(std::chrono::steady_clock::duration hold);

}  // namespace platform::early
