// The wire formats the stand-ins speak: the ARP packet for IPv4 over Ethernet and the ICMP echo
// header. Marshalled and read field by field with length checks, never cast from a buffer.
#pragma once

#include <linux/filter.h>
#include <linux/if_packet.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/net/ipv4.h"

namespace platform::net {

using MacAddress = std::array<std::uint8_t, 6>;

// Whether `mac` names one interface, as an answer must: not a group address (multicast or broadcast:
// the low bit of its first byte set) and not all zero. A host that answers with any other is lying,
// and a frame sent to it would reach every host on the link, at nobody's pace.
constexpr bool IsUnicast(const MacAddress& mac) {
    return (mac[0] & 1) == 0 && (mac[0] | mac[1] | mac[2] | mac[3] | mac[4] | mac[5]) != 0;
}

// An ARP packet for IPv4 over Ethernet, as it lies on the wire after the Ethernet header.
struct ArpPacket {
    std::uint16_t hardware_type = 1;       // Ethernet
    std::uint16_t protocol_type = 0x0800;  // IPv4
    std::uint8_t hardware_length = 6;
    std::uint8_t protocol_length = 4;
    std::uint16_t operation = 0;  // 1 request, 2 reply
    MacAddress sender_mac{};
    Ipv4 sender_ip;
    MacAddress target_mac{};
    Ipv4 target_ip;

    static constexpr std::size_t kWireSize = 28;
    static constexpr std::uint16_t kRequest = 1;
    static constexpr std::uint16_t kReply = 2;
    // Where each field lies: the reader, the writer and the reply filter below all use these.
    static constexpr std::size_t kHardwareTypeAt = 0, kProtocolTypeAt = 2, kHardwareLengthAt = 4, kProtocolLengthAt = 5,
                                 kOperationAt = 6, kSenderMacAt = 8, kSenderIpAt = 14, kTargetMacAt = 18,
                                 kTargetIpAt = 24;

    void write(std::uint8_t (&out)[kWireSize]) const;
    // Null for anything shorter than an ARP packet or not for IPv4 over Ethernet (other lengths).
    static std::optional<ArpPacket> read(const std::uint8_t* in, std::size_t length);
};

// A classic socket filter for a packet socket that receives ARP without its Ethernet header: it
// passes only what ArpPacket::read takes for an IPv4-over-Ethernet reply of full length, sent to
// this machine rather than broadcast, and drops everything else in the kernel.
std::vector<sock_filter> ArpReplyFilter();

// The ICMP echo header (request type 8, reply type 0), without data.
struct EchoHeader {
    std::uint8_t type = 8;
    std::uint8_t code = 0;
    std::uint16_t checksum = 0;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;

    static constexpr std::size_t kWireSize = 8;

    // Writes the header with its checksum filled in.
    void write(std::uint8_t (&out)[kWireSize]) const;
    static std::optional<EchoHeader> read(const std::uint8_t* in, std::size_t length);
};

// An ICMP echo message in an IPv4 datagram of its own, for sending on a packet socket straight to a
// neighbour's MAC address: a 20-byte header without options, don't fragment, time to live 64, as
// the kernel would send it.
struct EchoDatagram {
    Ipv4 source;
    Ipv4 destination;
    std::uint16_t identification = 0;
    EchoHeader echo;

    static constexpr std::size_t kHeaderSize = 20;
    static constexpr std::size_t kWireSize = kHeaderSize + EchoHeader::kWireSize;

    // Writes the datagram with both checksums filled in.
    void write(std::uint8_t (&out)[kWireSize]) const;
};

// A UDP datagram in an IPv4 datagram of its own, for sending on a packet socket straight to a
// neighbour's MAC address, as the kernel would send it from a socket bound to `source_port`: the
// same IPv4 header as the echo's, and the UDP checksum over the pseudo-header.
struct UdpDatagram {
    Ipv4 source;
    Ipv4 destination;
    std::uint16_t identification = 0;
    std::uint16_t source_port = 0;       // host byte order
    std::uint16_t destination_port = 0;  // host byte order
    std::vector<std::uint8_t> payload;

    static constexpr std::size_t kHeadersSize = 20 + 8;

    // The datagram with both checksums filled in.
    std::vector<std::uint8_t> write() const;
};

// Where a packet socket sends a frame: out of the interface, to `mac`, as `ether_type` (host byte
// order: 0x0806 ARP, 0x0800 IPv4).
sockaddr_ll LinkDestination(int interface_index, std::uint16_t ether_type, const MacAddress& mac);

// The internet checksum (RFC 1071) of `length` bytes.
std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t length);

// How an echo reply arrives: a ping socket gives the ICMP message alone, a raw socket the IPv4
// datagram around it.
enum class EchoSocket { Ping, Raw };

// The ICMP header of a received message; null when it is too short or, from a raw socket, its IPv4
// header length is impossible.
std::optional<EchoHeader> ReadEchoMessage(const std::uint8_t* in, std::size_t length, EchoSocket socket);

}  // namespace platform::net
