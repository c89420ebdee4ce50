// The ARP reader over any frame: never reads past it, accepts only IPv4 over Ethernet, and what it
// accepts writes back to the same 28 bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/net/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto packet = platform::net::ArpPacket::read(data, size);
    if (!packet) return 0;
    if (size < platform::net::ArpPacket::kWireSize || packet->hardware_length != 6 || packet->protocol_length != 4)
        std::abort();
    std::uint8_t again[platform::net::ArpPacket::kWireSize];
    packet->write(again);
    if (std::memcmp(again, data, sizeof again) != 0) std::abort();
    return 0;
}
