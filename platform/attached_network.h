// Whether a network of 256 addresses is one this machine reaches directly, from the routing, link
// and address tables: what a sweep needs before it asks anything of that network. Sends nothing.
#pragma once

#include "platform/net/ipv4.h"

namespace platform {

// True when some host address of the /24 of `address` is this machine's own or
// lies on a subnet it is attached to over an Ethernet-like interface that is up: the addresses a
// sweep may resolve (the ARP stand-in's own rule). False for a network reached through a gateway, or
// not at all.
bool NetworkIsAttached(net::Ipv4 address);

}  // namespace platform
