// The ARP answers that came in on the packet socket, kept for a while so that the echo to a host
// just resolved can go straight to the MAC address that answered.
//
// The kernel never hears of these answers: putting them into its neighbour table takes
// CAP_NET_ADMIN, which the program never holds. Left to the kernel, every echo would start a
// second resolution of a host that has just answered, and the window's thread would wait for it.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/net/wire.h"

namespace platform::arp_answers {

struct Answer {
    int interface_index = 0;
    std::uint32_t own_address = 0;  // the address the request went out from, network byte order
    net::MacAddress own_mac{};      // the interface's, which the request carried
    net::MacAddress mac{};          // the host's
};

// Records that `address` (network byte order) answered; the ARP engine calls it for every answer
// it accepts.
void Remember(std::uint32_t address, const Answer& answer);

// The latest answer from `address`, if it came in so recently that the kernel would still call
// its own entry confirmed.
std::optional<Answer> Recent(std::uint32_t address);

}  // namespace platform::arp_answers
