// Wake-on-LAN: the magic packet (six bytes of FF, then the MAC sixteen times), sent by the window's
// process as a UDP broadcast to port 9 of the device's directly attached network, out of the
// interface that network is on. No privilege and no helper: an ordinary datagram socket. A device
// off the directly attached networks gets no packet (a router passes no such broadcast on). Then
// the device is asked for, one address at a time, without the sweep's asking ahead.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/ipv4.h"

namespace platform {

using MacBytes = std::array<unsigned char, 6>;
constexpr std::size_t kMagicPacketSize = 6 + 16 * 6;

std::array<unsigned char, kMagicPacketSize> MagicPacket(const MacBytes& mac);
// "AA-BB-CC-DD-EE-FF" (or with colons); none for anything else.
std::optional<MacBytes> ParseMac(const std::string& text);

struct WakeSent {
    bool sent = false;
    std::string why;  // GBK, for the row: why no packet went out
};

// Sends the magic packet for `mac` to the broadcast address of the attached network that holds
// `address`.
WakeSent SendMagicPacket(net::Ipv4 address, const MacBytes& mac);

}  // namespace platform

namespace platform {

// Whether the device answers at `address` with `mac` now, asked as a sweep asks one address (the
// helper's ARP, strictly matched, else the kernel's resolution) and nothing else asked with it.
// When it answers, its echo and lookup run as a sweep's do, and this returns once they are in, so
// that the window's thread fills its row without waiting. Takes a second or so for a silent device.
bool DeviceAnswers(net::Ipv4 address, const MacBytes& mac);

}  // namespace platform
