// The gateway beside an address, over rtnetlink.
#include "platform/gateway.h"

#include <cstdio>

#include "platform/net/netlink.h"

namespace platform {

std::optional<Gateway> DefaultGatewayBeside(net::Ipv4 address) {
    const std::optional<net::Route> route = net::LookupRoute(address);
    if (!route || !route->gateway.IsZero() || route->interface_index == 0) return std::nullopt;
    const std::optional<net::Ipv4> gateway = net::DefaultGateway(route->interface_index);
    if (!gateway) return std::nullopt;
    Gateway found{*gateway, {}};
    const net::NeighbourEntry entry = net::LookupNeighbour(route->interface_index, *gateway);
    const bool has_mac = entry.state != net::Neighbour::Unknown && entry.state != net::Neighbour::Incomplete &&
                         entry.state != net::Neighbour::Failed && entry.mac != net::MacAddress{};
    if (has_mac) {
        char text[18];
        std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", entry.mac[0], entry.mac[1], entry.mac[2],
                      entry.mac[3], entry.mac[4], entry.mac[5]);
        found.mac = text;
    }
    return found;
}

}  // namespace platform
