// Which destinations a sweep may resolve: the policy that every SendARP target, every address
// asked ahead, every echo and name query goes through, decided on the routing, link and address
// tables (netlink.h carries the queries; nothing is sent to the destination).
#pragma once

#include "platform/net/ipv4.h"
#include "platform/net/netlink.h"

namespace platform::net {

// Why a destination may not be resolved; Ok means it is a unicast host on a connected subnet.
enum class Reach { Ok, Own, NotOnLink, NotUnicast };

struct Target {
    Reach reach = Reach::NotOnLink;
    Route route;
    Link link;  // the interface that reaches it (or owns it, for Own)
};

// Classifies a destination: on a directly connected subnet, not its network or broadcast address,
// not loopback, multicast, zero or the limited broadcast, reached over an Ethernet-like interface
// that is up. Sends nothing to the destination.
Target Classify(Ipv4 destination);
Target Classify(Ipv4 destination, RouteSession& session);

}  // namespace platform::net
