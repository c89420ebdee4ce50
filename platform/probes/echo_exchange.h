// One echo request without data and the wait for its reply: what IcmpSendEcho does, shared by the
// ICMP stand-in (an echo the window's thread asks for) and the early probes (an echo that goes out
// as soon as a host has answered ARP).
//
// The reply comes in on a ping socket where the system allows it, else on the raw-socket helper's
// raw socket, else there is no echo. To a host whose ARP answer has just come in to the helper, the
// helper sends the request straight to the MAC address that answered, so that the kernel does not
// resolve the host a second time. Only a host on a directly connected subnet (or the machine
// itself) is ever sent an echo.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "platform/net/ipv4.h"

namespace platform::echo {

using Clock = std::chrono::steady_clock;

struct Reply {
    net::Ipv4 from;
    std::chrono::milliseconds round_trip{};  // floored to whole milliseconds
};

// An identifier for an echo on the helper's raw socket (a ping socket's is its port, chosen by the
// kernel).
std::uint16_t NextIdentifier();

// Whether this process may open ping sockets.
bool PingSocketsAllowed();
// Whether many echoes can be in flight at once: on ping sockets, or through the helper.
bool EchoesOverlap();

// Sends one echo request to `destination` and waits until `timeout` after the send for its reply;
// `on_sent`, when given, hears when the request went out (not at all when it could not be sent).
// No value: no reply in time, or no echo was possible (no socket, not a host on a directly
// connected subnet).
std::optional<Reply> Exchange(net::Ipv4 destination, std::uint16_t identifier, std::chrono::milliseconds timeout,
                              const std::function<void(Clock::time_point)>& on_sent = {});

}  // namespace platform::echo
