// ARP through the kernel's own resolution, for SendARP where the raw-socket helper does not serve:
// a datagram to the discard port starts (or refreshes) the kernel's resolution of an address, and
// its neighbour table gives the answer, read again whenever the kernel's neighbour events say the
// entry changed. The first call of a sweep starts the resolution of the addresses ahead
// (sweep_ahead.h), all at once, as the kernel resolves many addresses side by side; a later call
// for one of them waits for that resolution instead of starting its own; an address ahead that
// answers has its row's probes started then, not when its worker gets to it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/net/ipv4.h"
#include "platform/net/sweeps.h"
#include "platform/net/wire.h"

namespace platform::arp {

// The sweep that begins, as the program told it (sweep_ahead.h).
void BeginKernelSweep(const net::Sweeps::Range& range);

// The MAC address of `target` on the interface, asked from `source`; none when the kernel's
// resolution failed or took too long. Starts the row's probes of an answering host.
std::optional<net::MacAddress> ResolveWithKernel(int interface_index, net::Ipv4 target, net::Ipv4 source);

}  // namespace platform::arp
