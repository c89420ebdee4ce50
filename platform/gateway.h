// The default gateway on the link that reaches an address, from the routing and neighbour tables:
// what tells one network of the same addresses from another (home and office). Sends nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct Gateway {
    std::uint32_t address = 0;  // network byte order
    std::string mac;            // "AA-BB-CC-DD-EE-FF", as the list shows MACs; empty when the kernel has none
};

// The gateway of the default route out of the interface that reaches `address` (network byte
// order) directly; none when there is no such route or `address` is reached through a gateway.
std::optional<Gateway> DefaultGatewayBeside(std::uint32_t address);

}  // namespace platform
