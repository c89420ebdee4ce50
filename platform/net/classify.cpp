// The sweep's policy on destinations (classify.h): the address's own tests first, then the
// kernel's route, the interface's link and the subnets' edges, all on one route session.
#include "platform/net/classify.h"

#include <linux/rtnetlink.h>
#include <net/if.h>
#include <net/if_arp.h>

#include <optional>

namespace platform::net {
namespace {

// Not zero, the limited broadcast, loopback, multicast or reserved.
bool is_unicast_host_address(Ipv4 destination) {
    const unsigned first = destination.Octet(0);
    return !destination.IsZero() && destination != Ipv4(255, 255, 255, 255) && first != 127 && first < 224;
}

// False when `destination` is the network or broadcast address of one of the interface's subnets.
bool not_subnet_edge(RouteSession& session, int interface_index, Ipv4 destination) {
    bool edge = false;
    ForEachLocalAddress(session, [&](int index, int prefix_length, Ipv4 local) {
        if (index != interface_index || prefix_length >= 31) return;
        const Ipv4 first = local.SubnetFirst(prefix_length);
        if (destination.SubnetFirst(prefix_length) != first) return;
        if (destination == first || destination == local.SubnetLast(prefix_length)) edge = true;
    });
    return !edge;
}

}  // namespace

Target Classify(Ipv4 destination) {
    RouteSession session;  // one socket for the route, the link and the addresses
    return Classify(destination, session);
}

Target Classify(Ipv4 destination, RouteSession& session) {
    Target target;
    if (!is_unicast_host_address(destination)) {
        target.reach = Reach::NotUnicast;
        return target;
    }
    const std::optional<Route> route = LookupRoute(destination, session);
    if (!route) return target;
    target.route = *route;
    if (route->type == RTN_LOCAL) {
        const int owner = InterfaceOwning(destination, session);
        const std::optional<Link> link = owner ? LookupLink(owner, session) : std::nullopt;
        if (!link) return target;
        target.link = *link;
        target.reach = Reach::Own;
        return target;
    }
    if (route->type != RTN_UNICAST) {
        target.reach = Reach::NotUnicast;
        return target;
    }
    if (!route->gateway.IsZero() || route->interface_index == 0) return target;
    const std::optional<Link> link = LookupLink(route->interface_index, session);
    if (!link || !(link->flags & IFF_UP) || (link->flags & (IFF_LOOPBACK | IFF_NOARP)) || link->type != ARPHRD_ETHER)
        return target;
    target.link = *link;
    if (!not_subnet_edge(session, route->interface_index, destination)) {
        target.reach = Reach::NotUnicast;
        return target;
    }
    target.reach = Reach::Ok;
    return target;
}

}  // namespace platform::net
