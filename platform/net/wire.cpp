// Marshalling and reading of the ARP packet, the ICMP echo header and the echo datagram.
#include "platform/net/wire.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace platform::net {
namespace {

// Turns ARP, ICMP echo and UDP structures into wire bytes, reads ARP and echo back, and builds the
// socket filter and link address for them. 16-bit fields are host-order values that put16 and
// get16 convert byte by byte, while IPv4 addresses stay in network order and are copied as they
// are. Writers of a checksummed header put 0 in the checksum field, run InternetChecksum and store
// its result last. Readers test the length before they touch a field.
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

}  // namespace

void ArpPacket::write(std::uint8_t (&out)[kWireSize]) const {
    put16(out + kHardwareTypeAt, hardware_type);
    put16(out + kProtocolTypeAt, protocol_type);
    out[kHardwareLengthAt] = hardware_length;
    out[kProtocolLengthAt] = protocol_length;
    put16(out + kOperationAt, operation);
    std::memcpy(out + kSenderMacAt, sender_mac.data(), 6);
    sender_ip.WriteTo(out + kSenderIpAt);
    std::memcpy(out + kTargetMacAt, target_mac.data(), 6);
    target_ip.WriteTo(out + kTargetIpAt);
}

std::optional<ArpPacket> ArpPacket::read(const std::uint8_t* in, std::size_t length) {
    if (!in || length < kWireSize) return std::nullopt;
    ArpPacket packet;
    packet.hardware_type = get16(in + kHardwareTypeAt);
    packet.protocol_type = get16(in + kProtocolTypeAt);
    packet.hardware_length = in[kHardwareLengthAt];
    packet.protocol_length = in[kProtocolLengthAt];
    packet.operation = get16(in + kOperationAt);
    if (packet.hardware_type != 1 || packet.protocol_type != 0x0800 || packet.hardware_length != 6 ||
        packet.protocol_length != 4)
        return std::nullopt;
    std::memcpy(packet.sender_mac.data(), in + kSenderMacAt, 6);
    packet.sender_ip = Ipv4::ReadFrom(in + kSenderIpAt);
    std::memcpy(packet.target_mac.data(), in + kTargetMacAt, 6);
    packet.target_ip = Ipv4::ReadFrom(in + kTargetIpAt);
    return packet;
}

// The last number of each jump is how many instructions a mismatch skips, and all of them land on
// the final return of 0: the test at index 1 skips 12, from index 2 to 14. An instruction added in
// between changes the count of every test before it. Offsets start at the ARP header, so the
// socket must deliver packets without a link-layer header. Loads give host order, hence the plain
// constants.
std::vector<sock_filter> ArpReplyFilter() {
    using P = ArpPacket;
    const auto at = [](std::size_t offset) { return static_cast<__u32>(offset); };
    return {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(SKF_AD_OFF + SKF_AD_PKTTYPE)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_HOST, 0, 12),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, at(P::kHardwareTypeAt)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 10),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, at(P::kProtocolTypeAt)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x0800, 0, 8),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, at(P::kHardwareLengthAt)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 6, 0, 6),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, at(P::kProtocolLengthAt)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 4, 0, 4),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, at(P::kOperationAt)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, P::kReply, 0, 2),
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, at(P::kWireSize - 1)),  // a shorter packet ends the program here: refused
        BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
}

void EchoHeader::write(std::uint8_t (&out)[kWireSize]) const {
    out[0] = type;
    out[1] = code;
    put16(out + 2, 0);
    put16(out + 4, identifier);
    put16(out + 6, sequence);
    put16(out + 2, InternetChecksum(out, kWireSize));
}

std::optional<EchoHeader> EchoHeader::read(const std::uint8_t* in, std::size_t length) {
    if (!in || length < kWireSize) return std::nullopt;
    EchoHeader header;
    header.type = in[0];
    header.code = in[1];
    // Handed on as it came, not compared with the bytes of the message.
    header.checksum = get16(in + 2);
    header.identifier = get16(in + 4);
    header.sequence = get16(in + 6);
    return header;
}

namespace {

// An IPv4 header of 20 bytes for a datagram of `length` bytes (its header included).
void write_ipv4_header(std::uint8_t* out, std::size_t length, std::uint16_t identification, std::uint8_t protocol,
                       Ipv4 source, Ipv4 destination) {
    out[0] = 0x45;  // version 4, five 32-bit words of header
    out[1] = 0;     // type of service
    put16(out + 2, static_cast<std::uint16_t>(length));
    put16(out + 4, identification);
    put16(out + 6, 0x4000);  // don't fragment
    out[8] = 64;             // time to live
    out[9] = protocol;
    put16(out + 10, 0);
    source.WriteTo(out + 12);
    destination.WriteTo(out + 16);
    put16(out + 10, InternetChecksum(out, 20));
}

}  // namespace

void EchoDatagram::write(std::uint8_t (&out)[kWireSize]) const {
    write_ipv4_header(out, kWireSize, identification, 1, source, destination);  // ICMP
    // EchoHeader::write takes an array of exactly its size, which a place inside `out` is not, so
    // the header is written aside and copied.
    std::uint8_t message[EchoHeader::kWireSize];
    echo.write(message);
    std::memcpy(out + kHeaderSize, message, sizeof message);
}

std::vector<std::uint8_t> UdpDatagram::write() const {
    std::vector<std::uint8_t> out(kHeadersSize + payload.size());
    write_ipv4_header(out.data(), out.size(), identification, 17, source, destination);  // UDP
    std::uint8_t* udp = out.data() + 20;
    const std::size_t udp_length = 8 + payload.size();
    put16(udp, source_port);
    put16(udp + 2, destination_port);
    put16(udp + 4, static_cast<std::uint16_t>(udp_length));
    put16(udp + 6, 0);
    std::copy(payload.begin(), payload.end(), udp + 8);
    // The checksum covers a pseudo-header (both addresses, the protocol, the length) and the datagram.
    std::vector<std::uint8_t> summed(12 + udp_length);
    source.WriteTo(summed.data());
    destination.WriteTo(summed.data() + 4);
    summed[9] = 17;
    put16(summed.data() + 10, static_cast<std::uint16_t>(udp_length));
    std::copy(udp, udp + udp_length, summed.begin() + 12);
    const std::uint16_t checksum = InternetChecksum(summed.data(), summed.size());
    put16(udp + 6, checksum == 0 ? 0xFFFF : checksum);  // 0 would mean "no checksum"
    return out;
}

sockaddr_ll LinkDestination(int interface_index, std::uint16_t ether_type, const MacAddress& mac) {
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_protocol = htons(ether_type);
    to.sll_ifindex = interface_index;
    to.sll_halen = 6;
    std::memcpy(to.sll_addr, mac.data(), 6);
    return to;
}

// Adds big-endian 16-bit words, an odd last byte as the high half of one, and folds the carries
// back in: FF FF 00 03 sums to 0x10002, folds to 0x0003 and gives 0xFFFC. Over data that already
// holds its right checksum the result is 0.
std::uint16_t InternetChecksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (length & 1) sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

std::optional<EchoHeader> ReadEchoMessage(const std::uint8_t* in, std::size_t length, EchoSocket socket) {
    if (!in) return std::nullopt;
    std::size_t offset = 0;
    if (socket == EchoSocket::Raw) {
        if (length < 20) return std::nullopt;
        // The low four bits count 32-bit words: 0x45 gives 20 bytes, 0x46, with one word of
        // options, 24.
        offset = static_cast<std::size_t>(in[0] & 0x0F) * 4;
        if (offset < 20 || offset > length) return std::nullopt;
    }
    // An offset equal to the length leaves 0 bytes, which EchoHeader::read refuses.
    return EchoHeader::read(in + offset, length - offset);
}

}  // namespace platform::net
