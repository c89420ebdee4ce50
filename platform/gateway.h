// The default gateway on the link that reaches an address, from the routing and neighbour tables:
// what tells one network of the same addresses from another (home and office). Sends nothing.
#pragma once

#include <optional>
#include <string>

#include "platform/net/ipv4.h"

namespace platform {

struct Gateway {
    net::Ipv4 address;
    std::string mac;  // "AA-BB-CC-DD-EE-FF", as the list shows MACs; empty when the kernel has none
};

// The gateway of the default route out of the interface that reaches `address` directly; none when
// there is no such route or `address` is reached through a gateway.
std::optional<Gateway> DefaultGatewayBeside(net::Ipv4 address);

}  // namespace platform
