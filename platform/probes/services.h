// What a listed host offers: a short look at its well-known TCP ports (web pages, shares, remote
// shells, printing, a NAS's page), after its row is in. Each port is asked once by a plain
// non-blocking connect: nothing is sent beyond the handshake the kernel makes, nothing is read, and
// the socket is reset at once. Only a unicast host on a directly connected subnet is asked (the
// caller asks only hosts that answered ARP: the rows of the list).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/net/ipv4.h"

namespace platform::early {

enum class Service : std::uint8_t { Http, Https, Ssh, Smb, Rdp, Ipp, Printer, Nas };

struct ServicePort {
    std::uint16_t port;
    Service service;
};

// The ports looked at, in the order their services are told.
inline constexpr ServicePort kServicePorts[] = {
    {80, Service::Http},      {8080, Service::Http}, {443, Service::Https}, {8443, Service::Https},
    {22, Service::Ssh},       {445, Service::Smb},   {3389, Service::Rdp},  {631, Service::Ipp},
    {9100, Service::Printer}, {5000, Service::Nas},  {5001, Service::Nas},
};
inline constexpr std::size_t kServicePortCount = std::size(kServicePorts);

// Bit i set: kServicePorts[i] accepted the connection.
using OpenPorts = std::uint16_t;
static_assert(kServicePortCount <= 16);

// How long a connection is given on a link whose echo came back within `round_trip` (negative: no
// echo came back): half a second, and four round trips more on a slow link, at most three seconds.
std::chrono::milliseconds ServiceWait(std::int32_t round_trip_ms);

// At most this many connections of the process in flight at once, whichever hosts they go to.
inline constexpr std::size_t kServiceConnectionsAtOnce = 64;

// The slots of the process's resolution pace (resolution_pace.h) that one connect takes: the first
// may make the kernel resolve the host, and each puts its handshake's frame on the link. Two, so
// that the looks, which go once the sweep is whole, use at most half of what a link shaped as an
// access point carries toward its hosts (about a thousand minimum frames a second; a handshake's
// frame is longer), and the rest is left to what the machine's kernel sends them meanwhile (its
// replies to the hosts' own ARP probes, which come all together some seconds after a sweep). Where
// the answers show the connects queued on the way all the same, the looks wait for the queue.
inline constexpr int kSlotsOfAConnect = 2;

// Connects to each port of `address` once, all side by side, each given `wait`, each connect in its
// slots of the resolution pace; returns those that accepted. Nothing for a host that may not be
// asked.
OpenPorts LookAtServices(net::Ipv4 address, std::chrono::milliseconds wait);

// LookAtServices on a probe thread (early_probes.h's RunProbeLater), so that the caller never
// waits: `deliver` hears the outcome there.
void LookAtServicesLater(net::Ipv4 address, std::chrono::milliseconds wait, std::function<void(OpenPorts)> deliver);

}  // namespace platform::early
