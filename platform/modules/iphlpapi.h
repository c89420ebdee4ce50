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

}  // namespace platform
