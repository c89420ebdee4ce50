// The wire formats from byte tables: a real ARP reply as captured on the test network, cut short
// and with other lengths; echo replies as a ping socket and a raw socket deliver them; an echo
// request as the kernel sends it; rtnetlink buffers that end inside a message; the ARP reply filter,
// run by the kernel on a socket pair. No root.
#include <gtest/gtest.h>

#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/net/netlink.h"
#include "platform/net/wire.h"

namespace {

using platform::net::ArpPacket;
using platform::net::EchoHeader;
using platform::net::EchoSocket;

// 192.168.0.1 (0a:00:00:00:00:01) answers 192.168.0.250 (0a:00:00:00:00:fa), after the Ethernet header.
const std::vector<std::uint8_t> kCapturedReply = {0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02, 0x0a, 0x00,
                                                  0x00, 0x00, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0x01, 0x0a, 0x00,
                                                  0x00, 0x00, 0x00, 0xfa, 0xc0, 0xa8, 0x00, 0xfa};

TEST(Wire, ACapturedArpReplyReadsFieldByFieldAndWritesBackTheSameBytes) {
    const auto reply = ArpPacket::read(kCapturedReply.data(), kCapturedReply.size());
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->operation, ArpPacket::kReply);
    EXPECT_EQ(reply->sender_mac, (platform::net::MacAddress{0x0a, 0, 0, 0, 0, 0x01}));
    const std::uint8_t sender[4] = {192, 168, 0, 1};
    EXPECT_EQ(std::memcmp(&reply->sender_ip, sender, 4), 0);
    EXPECT_EQ(reply->target_mac, (platform::net::MacAddress{0x0a, 0, 0, 0, 0, 0xfa}));
    std::uint8_t written[ArpPacket::kWireSize];
    reply->write(written);
    EXPECT_EQ(std::vector<std::uint8_t>(written, written + sizeof written), kCapturedReply);
    // Ethernet's minimum frame pads the packet: the padding is not read.
    std::vector<std::uint8_t> padded = kCapturedReply;
    padded.resize(46, 0);
    EXPECT_TRUE(ArpPacket::read(padded.data(), padded.size()).has_value());
}

TEST(Wire, ArpPacketsThatAreShortOrNotIpv4OverEthernetAreRefused) {
    struct Case {
        const char* what;
        std::size_t length;
        std::size_t offset;  // byte changed, or past the end for none
        std::uint8_t value;
    };
    const Case cases[] = {
        {"empty", 0, 99, 0},
        {"one byte short", 27, 99, 0},
        {"hardware length 8", 28, 4, 8},
        {"protocol length 16", 28, 5, 16},
        {"hardware type 6", 28, 1, 6},
        {"protocol IPv6", 28, 2, 0x86},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> packet = kCapturedReply;
        if (c.offset < packet.size()) packet[c.offset] = c.value;
        EXPECT_FALSE(ArpPacket::read(packet.data(), c.length).has_value()) << c.what;
    }
}

// The kernel runs the reply filter on a socket pair as on the packet socket (a local datagram counts
// as one sent to this machine): it passes the byte tables the reader takes for a reply and no other.
TEST(Wire, TheReplyFilterPassesWhatTheReaderTakesForAReply) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, ends), 0);
    std::vector<sock_filter> program = platform::net::ArpReplyFilter();
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    ASSERT_EQ(setsockopt(ends[0], SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter), 0);
    std::vector<std::uint8_t> request = kCapturedReply;
    request[ArpPacket::kOperationAt + 1] = ArpPacket::kRequest;
    std::vector<std::uint8_t> padded = kCapturedReply;
    padded.resize(46, 0);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::size_t changed;  // byte changed, or past the end for none
        std::uint8_t value;
    };
    const Case cases[] = {
        {"the captured reply", kCapturedReply, 99, 0},
        {"padded", padded, 99, 0},
        {"a request", request, 99, 0},
        {"one byte short", {kCapturedReply.begin(), kCapturedReply.end() - 1}, 99, 0},
        {"hardware length 8", kCapturedReply, 4, 8},
        {"protocol length 16", kCapturedReply, 5, 16},
        {"hardware type 6", kCapturedReply, 1, 6},
        {"protocol IPv6", kCapturedReply, 2, 0x86},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> bytes = c.bytes;
        if (c.changed < bytes.size()) bytes[c.changed] = c.value;
        const auto read = ArpPacket::read(bytes.data(), bytes.size());
        const bool reply = read && read->operation == ArpPacket::kReply;
        ASSERT_EQ(send(ends[1], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        std::uint8_t received[64];
        const bool passed = recv(ends[0], received, sizeof received, MSG_DONTWAIT) > 0;
        EXPECT_EQ(passed, reply) << c.what;
    }
    close(ends[0]);
    close(ends[1]);
}

TEST(Wire, EchoRepliesFromPingAndRawSockets) {
    EchoHeader request;
    request.identifier = 0x1234;
    request.sequence = 7;
    std::uint8_t icmp[EchoHeader::kWireSize];
    request.write(icmp);
    EXPECT_EQ(platform::net::InternetChecksum(icmp, sizeof icmp), 0) << "written with its checksum";

    const auto from_ping = platform::net::ReadEchoMessage(icmp, sizeof icmp, EchoSocket::Ping);
    ASSERT_TRUE(from_ping.has_value());
    EXPECT_EQ(from_ping->identifier, 0x1234);
    EXPECT_EQ(from_ping->sequence, 7);

    std::vector<std::uint8_t> datagram = {0x45, 0, 0, 28, 0, 0, 0, 0, 64, 1, 0, 0, 192, 168, 0, 1, 192, 168, 0, 250};
    datagram.insert(datagram.end(), icmp, icmp + sizeof icmp);
    const auto from_raw = platform::net::ReadEchoMessage(datagram.data(), datagram.size(), EchoSocket::Raw);
    ASSERT_TRUE(from_raw.has_value());
    EXPECT_EQ(from_raw->sequence, 7);

    struct Case {
        const char* what;
        std::uint8_t version_and_length;
        std::size_t length;
    };
    const Case refused[] = {
        {"header length below 20", 0x44, datagram.size()},
        {"header length past the end", 0x4F, datagram.size()},
        {"ICMP header cut short", 0x45, datagram.size() - 1},
        {"shorter than an IPv4 header", 0x45, 19},
    };
    for (const Case& c : refused) {
        datagram[0] = c.version_and_length;
        EXPECT_FALSE(platform::net::ReadEchoMessage(datagram.data(), c.length, EchoSocket::Raw).has_value()) << c.what;
    }
    EXPECT_FALSE(platform::net::ReadEchoMessage(icmp, 7, EchoSocket::Ping).has_value());
}

// The echo request the kernel itself sent from 192.168.0.250 to 192.168.0.1 on the test network
// (identifier 0x1234, sequence 7, no data), as captured after the Ethernet header: the datagram
// written for the packet socket is the same, byte for byte.
TEST(Wire, AnEchoDatagramIsTheOneTheKernelWouldSend) {
    const std::vector<std::uint8_t> captured = {0x45, 0x00, 0x00, 0x1c, 0xf6, 0x48, 0x40, 0x00, 0x40, 0x01,
                                                0xc2, 0x4c, 0xc0, 0xa8, 0x00, 0xfa, 0xc0, 0xa8, 0x00, 0x01,
                                                0x08, 0x00, 0xe5, 0xc4, 0x12, 0x34, 0x00, 0x07};
    platform::net::EchoDatagram datagram;
    const std::uint8_t source[4] = {192, 168, 0, 250}, destination[4] = {192, 168, 0, 1};
    std::memcpy(&datagram.source, source, 4);
    std::memcpy(&datagram.destination, destination, 4);
    datagram.identification = 0xf648;
    datagram.echo.identifier = 0x1234;
    datagram.echo.sequence = 7;
    std::uint8_t written[platform::net::EchoDatagram::kWireSize];
    datagram.write(written);
    EXPECT_EQ(std::vector<std::uint8_t>(written, written + sizeof written), captured);
    EXPECT_EQ(platform::net::InternetChecksum(written, platform::net::EchoDatagram::kHeaderSize), 0);
}

TEST(Wire, AUdpDatagramCarriesItsPortsAndPayloadUnderBothChecksums) {
    platform::net::UdpDatagram datagram;
    const std::uint8_t source[4] = {192, 168, 0, 250}, destination[4] = {192, 168, 0, 14};
    std::memcpy(&datagram.source, source, 4);
    std::memcpy(&datagram.destination, destination, 4);
    datagram.identification = 0x0102;
    datagram.source_port = 40000;
    datagram.destination_port = 137;
    for (const std::size_t size : {std::size_t{50}, std::size_t{51}}) {  // an even and an odd length
        datagram.payload.assign(size, 0);
        for (std::size_t i = 0; i < size; ++i) datagram.payload[i] = static_cast<std::uint8_t>(i * 7 + 1);
        const std::vector<std::uint8_t> written = datagram.write();
        ASSERT_EQ(written.size(), 28 + size);
        const std::vector<std::uint8_t> header = {0x45, 0,  0, static_cast<std::uint8_t>(28 + size), 0x01, 0x02, 0x40,
                                                  0x00, 64, 17};
        EXPECT_EQ(std::vector<std::uint8_t>(written.begin(), written.begin() + 10), header);
        EXPECT_EQ(platform::net::InternetChecksum(written.data(), 20), 0) << "the IPv4 header's checksum";
        EXPECT_EQ(written[20] << 8 | written[21], 40000);
        EXPECT_EQ(written[22] << 8 | written[23], 137);
        EXPECT_EQ(written[24] << 8 | written[25], static_cast<int>(8 + size));
        EXPECT_TRUE(std::equal(datagram.payload.begin(), datagram.payload.end(), written.begin() + 28));
        // A receiver sums the pseudo-header and the datagram with its checksum: all ones, so 0.
        std::vector<std::uint8_t> summed(source, source + 4);
        summed.insert(summed.end(), destination, destination + 4);
        summed.insert(summed.end(), {0, 17, 0, static_cast<std::uint8_t>(8 + size)});
        summed.insert(summed.end(), written.begin() + 20, written.end());
        EXPECT_EQ(platform::net::InternetChecksum(summed.data(), summed.size()), 0) << size;
    }
}

TEST(Wire, NetlinkWalkStopsInsideTheBuffer) {
    using platform::net::Walk;
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Walk expected;
        int messages;
    };
    const Case cases[] = {
        // Found by fuzzing: a multi-part message of 30 bytes ends the buffer unaligned; the walk's
        // count of bytes left must not wrap.
        {"unaligned last message",
         {0x1e, 0,    0,    0,    0,    0,    0xfb, 0,    0x02, 0xfb, 0,    0,    0, 0, 0,
          0xed, 0xed, 0xed, 0xed, 0x0a, 0x0a, 0x0a, 0x26, 0xed, 0xed, 0xed, 0xed, 0, 0, 0},
         Walk::More,
         1},
        {"done", {0x14, 0, 0, 0, 0x03, 0, 0x02, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Walk::Done, 0},
        {"error shorter than its record",
         {0x14, 0, 0, 0, 0x02, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
         Walk::Failed,
         0},
        {"length beyond the buffer", {0xff, 0, 0, 0, 0x10, 0, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Walk::More, 0},
        {"shorter than a header", {0x10, 0, 0}, Walk::More, 0},
    };
    for (const Case& c : cases) {
        std::vector<nlmsghdr> aligned(c.bytes.size() / sizeof(nlmsghdr) + 1);
        std::memcpy(aligned.data(), c.bytes.data(), c.bytes.size());
        int messages = 0;
        EXPECT_EQ(platform::net::WalkMessages(aligned.data(), c.bytes.size(), [&](const nlmsghdr&) { ++messages; }),
                  c.expected)
            << c.what;
        EXPECT_EQ(messages, c.messages) << c.what;
    }
}

}  // namespace
