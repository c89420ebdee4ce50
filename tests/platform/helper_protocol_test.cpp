// The requests the window sends its raw-socket helper: what survives the trip, and what the helper
// refuses to read.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <array>
#include <cstring>

#include "platform/net/helper_protocol.h"

namespace {

using namespace platform::net::helper;

Request echo_request() {
    Request request;
    request.kind = Kind::Echo;
    request.id = 0x01020304;
    request.interface_index = 7;
    request.target = platform::net::Ipv4(192, 168, 0, 9);
    request.identifier = 0xBEEF;
    request.sequence = 42;
    request.wait_ms = 3000;
    return request;
}

TEST(HelperProtocol, ARequestReadsBackAsItWasWritten) {
    const Request::Wire wire = echo_request().write();
    // The address in network order, as it lies in memory and as the C library writes it.
    EXPECT_EQ((std::array<std::uint8_t, 4>{wire[12], wire[13], wire[14], wire[15]}),
              (std::array<std::uint8_t, 4>{192, 168, 0, 9}));
    std::uint32_t on_wire = 0;
    std::memcpy(&on_wire, &wire[12], 4);
    EXPECT_EQ(on_wire, inet_addr("192.168.0.9"));
    const Decoded decoded = ReadRequest(wire.data(), wire.size());
    ASSERT_TRUE(decoded.request);
    const Request& read = *decoded.request;
    EXPECT_EQ(read.kind, Kind::Echo);
    EXPECT_EQ(read.id, 0x01020304u);
    EXPECT_EQ(read.interface_index, 7u);
    EXPECT_EQ(read.target, platform::net::Ipv4(192, 168, 0, 9));
    EXPECT_EQ(read.identifier, 0xBEEF);
    EXPECT_EQ(read.sequence, 42);
    EXPECT_EQ(read.wait_ms, 3000u);
}

TEST(HelperProtocol, AnythingButAWholeWellFormedRequestIsRefused) {
    const Request::Wire good = echo_request().write();
    struct Case {
        const char* what;
        int at;  // the byte changed, or -1
        std::uint8_t value;
        std::size_t length;
        std::uint32_t id;  // the id the refusal carries
    };
    const Case cases[] = {
        {"empty", -1, 0, 0, 0},
        {"only 7 bytes: no id", -1, 0, 7, 0},
        {"half a request", -1, 0, 12, 0x01020304},
        {"a byte too many", -1, 0, 25, 0x01020304},
        {"another version", 0, 2, 24, 0x01020304},
        {"kind 0", 1, 0, 24, 0x01020304},
        {"an unknown kind", 1, 5, 24, 0x01020304},
        {"an alive request with an echo's fields", 1, static_cast<std::uint8_t>(Kind::Alive), 24, 0x01020304},
        {"the wireless flag on an echo", 2, kWirelessPace, 24, 0x01020304},
        {"late listening on an echo", 2, kListenLate, 24, 0x01020304},
        {"an unknown flag", 2, 0x40, 24, 0x01020304},
        {"send-only with a wait", 2, kSendOnly, 24, 0x01020304},
        {"a reserved byte", 3, 1, 24, 0x01020304},
        {"interface 0", 8, 0, 24, 0x01020304},
        {"a wait past the longest", 22, 0xFF, 24, 0x01020304},
    };
    for (const Case& c : cases) {
        std::uint8_t bytes[32] = {};
        std::copy(good.begin(), good.end(), bytes);
        if (c.at >= 0) bytes[c.at] = c.value;
        const Decoded decoded = ReadRequest(bytes, c.length);
        EXPECT_FALSE(decoded.request) << c.what;
        EXPECT_EQ(decoded.id, c.id) << c.what;
    }
    Request resolve = echo_request();
    resolve.kind = Kind::Resolve;
    const Request::Wire with_echo_fields = resolve.write();
    EXPECT_FALSE(ReadRequest(with_echo_fields.data(), with_echo_fields.size()).request)
        << "echo fields on a resolution";
    resolve.identifier = resolve.sequence = 0;
    resolve.wait_ms = 0;
    resolve.flags = kWirelessPace;
    const Request::Wire plain = resolve.write();
    EXPECT_TRUE(ReadRequest(plain.data(), plain.size()).request);
    resolve.flags = kWirelessPace | kListenLate;
    const Request::Wire late = resolve.write();
    EXPECT_TRUE(ReadRequest(late.data(), late.size()).request) << "a resolution listened for late";
    Request alive;
    alive.kind = Kind::Alive;
    alive.id = 7;
    const Request::Wire bare = alive.write();
    const Decoded decoded = ReadRequest(bare.data(), bare.size());
    ASSERT_TRUE(decoded.request) << "an alive request with nothing but its id";
    EXPECT_EQ(decoded.request->id, 7u);
}

TEST(HelperProtocol, ANameQueryNamesOneProtocolAndAClientPortOfItsOwn) {
    struct Case {
        const char* what;
        std::uint8_t flags;
        std::uint16_t port;
        std::uint32_t wait_ms;
        bool taken;
    };
    const Case cases[] = {
        {"NetBIOS", kNetBiosQuery, 40000, 0, true},
        {"multicast DNS", kMdnsQuery, 1024, 0, true},
        {"neither protocol", 0, 40000, 0, false},
        {"both", kNetBiosQuery | kMdnsQuery, 40000, 0, false},
        {"send-only, as an echo", kNetBiosQuery | kSendOnly, 40000, 0, false},
        {"a service's port (53)", kMdnsQuery, 53, 0, false},
        {"a wait", kNetBiosQuery, 40000, 1000, false},
    };
    for (const Case& c : cases) {
        Request query = echo_request();
        query.kind = Kind::NameQuery;
        query.flags = c.flags;
        query.sequence = c.port;
        query.wait_ms = c.wait_ms;
        const Request::Wire wire = query.write();
        const Decoded decoded = ReadRequest(wire.data(), wire.size());
        EXPECT_EQ(decoded.request.has_value(), c.taken) << c.what;
        if (decoded.request) {
            EXPECT_EQ(decoded.request->identifier, 0xBEEF) << c.what << ": the query's id";
        }
    }
}

TEST(HelperProtocol, AnOutcomeReadsBackAsItWasWritten) {
    Reply reply;
    reply.kind = Kind::Echo;
    reply.outcome = Outcome::EchoReplied;
    reply.id = 99;
    reply.sent_ns = 0x0102030405060708ull;
    reply.received_ns = 0x1112131415161718ull;
    const Reply::Wire wire = reply.write();
    const auto read = Reply::read(wire.data(), wire.size());
    ASSERT_TRUE(read);
    EXPECT_EQ(read->outcome, Outcome::EchoReplied);
    EXPECT_EQ(read->id, 99u);
    EXPECT_EQ(read->sent_ns, reply.sent_ns);
    EXPECT_EQ(read->received_ns, reply.received_ns);
    EXPECT_FALSE(Reply::read(wire.data(), wire.size() - 1));
    Reply::Wire unknown = wire;
    unknown[2] = 0;
    EXPECT_FALSE(Reply::read(unknown.data(), unknown.size()));
    // Every outcome there is reads back, the refusal of a name query's port the last of them.
    for (int outcome = static_cast<int>(Outcome::Ready); outcome <= static_cast<int>(kLastOutcome) + 1; ++outcome) {
        Reply::Wire each = wire;
        each[2] = static_cast<std::uint8_t>(outcome);
        const auto again = Reply::read(each.data(), each.size());
        EXPECT_EQ(again.has_value(), outcome <= static_cast<int>(kLastOutcome)) << outcome;
    }
    EXPECT_EQ(kLastOutcome, Outcome::Silent);
}

}  // namespace
