// How the helper's echoes and name queries leave: one IPv4 datagram, whole, straight to a MAC that
// has just answered ARP, out of one interface. The packet socket in the helper, a stand-in in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/net/wire.h"

namespace platform::raw_helper {

// A function rather than a class with virtual functions, as the ARP engine's PacketLink. True when
// the datagram left whole.
using FrameLink = std::function<bool(int interface_index, const net::MacAddress& mac, const std::uint8_t* datagram,
                                     std::size_t length)>;

}  // namespace platform::raw_helper
