// The IP Helper stand-in's SendARP, as the program calls it through its bound-function table.
#pragma once

#include "platform/types.h"

namespace platform {

// Resolves `destination` (network byte order) on the directly connected subnet it belongs to.
// NO_ERROR with the hardware address in `mac` (wire order) and *length set to 6 when the host
// answers now; otherwise an error code and *length set to 0. Nothing is sent for a destination that
// is not on a directly connected subnet, nor for broadcast, network, multicast, loopback or zero
// addresses (ERROR_BAD_NET_NAME at once).
using SendARPFunction = DWORD(IPAddr destination, IPAddr source, void* mac, ULONG* length);

// Our own, beside SendARP: tells the stand-in the sweep that begins. Its addresses `first` to
// `last` (network byte order, rising, within one /24) will each be handed out once, in rising
// order, to one SendARP call. The sweep before it is over. Returns the sweep's number, or 0 for a
// range that is not one /24's.
using BeginARPSweepFunction = DWORD(IPAddr first, IPAddr last);

// Our own, beside SendARP: waits for the next host of the sweep `sweep` that answered after its
// SendARP call had returned with no answer (a device in deep power save, a congested hop). NO_ERROR
// with its address in `*address`, its hardware address in `mac` and *length set to 6, its echo and
// lookup in, as SendARP returns them; ERROR_NO_MORE_ITEMS once the sweep's late listening is over
// (every address of it has been handed out and returned, and the last is listened for no more) or
// another sweep began.
using TakeLateARPFunction = DWORD(DWORD sweep, IPAddr* address, void* mac, ULONG* length);

}  // namespace platform
