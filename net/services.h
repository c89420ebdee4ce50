// What a listed host offers, as the list tells it and its commands use it: the services whose
// well-known ports accepted a connection (platform/probes/services.h), their names, and which
// address each of the list's commands opens. (English names: a feature beyond the window's
// original set.)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/net/ipv4.h"
#include "platform/probes/services.h"
#include "runtime/text.h"

using platform::early::OpenPorts;

// Whether a port of `open` that belongs to `service` accepted; `port` 0: any of its ports.
bool Offers(OpenPorts open, platform::early::Service service, std::uint16_t port = 0);

// The services found, each named once in the ports' order, joined by ", ": "HTTP, HTTPS, SSH";
// empty when none was found.
Text ServiceNames(OpenPorts open);

// What 打开网页 opens for `address` (dotted): the first web page that answered of port 80, 443, 8080,
// 8443, 5000 and 5001 ("http://IP/", "https://IP/", "http://IP:8080/", ...), "http://IP/" when the
// host was not looked at (yet). Nothing when the look found no web page at all.
std::optional<Text> PageAddress(const Text& address, std::optional<OpenPorts> open);

// Looks at the host at `address`, which has just answered ARP and whose echo came back in
// `round_trip_ms` (negative: none came), and returns at once; `deliver` hears what it offers on a
// probe thread within a few seconds.
void LookAtHostServices(platform::net::Ipv4 address, std::int32_t round_trip_ms,
                        std::function<void(OpenPorts)> deliver);
