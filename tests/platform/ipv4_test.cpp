// The address type: which texts it reads and which it refuses, its text and its bytes both ways,
// its order, the /24's host arithmetic at the ends of a /24, and a subnet's two ends.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <unordered_set>

#include "platform/net/ipv4.h"

namespace {

using platform::net::Ipv4;

TEST(Ipv4, ReadsOnlyFourDecimalPartsOfAByteWithoutLeadingZeros) {
    struct Case {
        const char* text;
        bool read;
    };
    const Case cases[] = {
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"192.168.1.7", true},
        {"10.0.0.10", true},
        {"", false},
        {"1.2.3", false},
        {"1.2.3.4.5", false},
        {"1.2.3.", false},
        {".1.2.3", false},
        {"1..2.3", false},
        {"256.1.1.1", false},
        {"1.1.1.256", false},
        {"1.1.1.1000", false},
        {"01.2.3.4", false},
        {"1.2.3.010", false},
        {"1.2.3.00", false},
        {" 1.2.3.4", false},
        {"1.2.3.4 ", false},
        {"1.2.3.4\n", false},
        {"+1.2.3.4", false},
        {"-1.2.3.4", false},
        {"1.2.3.4x", false},
        {"0x1.2.3.4", false},
        {"1.2.3.4/24", false},
        {"999999999999.1.1.1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(Ipv4::Parse(c.text).has_value(), c.read) << '"' << c.text << '"';
    EXPECT_EQ(Ipv4::Parse(std::string_view("1.2.3.4\0", 8)), std::nullopt) << "a NUL is extra text too";
}

TEST(Ipv4, ItsTextAndItsBytesRoundTripAsTheCLibraryWritesAndReadsThem) {
    for (const char* text :
         {"0.0.0.0", "1.2.3.4", "10.0.0.255", "172.16.254.1", "192.168.100.200", "255.255.255.255"}) {
        const std::optional<Ipv4> address = Ipv4::Parse(text);
        ASSERT_TRUE(address) << text;
        EXPECT_EQ(address->Dotted(), text);
        EXPECT_EQ(Ipv4::Parse(address->Dotted()), address);
        in_addr libc{};
        ASSERT_EQ(inet_pton(AF_INET, text, &libc), 1);
        EXPECT_EQ(address->NetworkOrder(), libc.s_addr) << text << ": network byte order inside";
        EXPECT_EQ(address->HostOrder(), ntohl(libc.s_addr)) << text;
        EXPECT_EQ(Ipv4::FromNetworkOrder(libc.s_addr), address);
        EXPECT_EQ(Ipv4::FromHostOrder(ntohl(libc.s_addr)), address);
        std::uint8_t bytes[4] = {};
        address->WriteTo(bytes);
        EXPECT_EQ(std::memcmp(bytes, &libc.s_addr, sizeof bytes), 0) << text << ": its bytes as a frame holds them";
        EXPECT_EQ(Ipv4::ReadFrom(bytes), address);
    }
    static_assert(Ipv4::Parse("192.168.1.7") == Ipv4(192, 168, 1, 7), "parsed at compile time too");
    EXPECT_EQ(Ipv4(192, 168, 1, 7).Slash24Dotted(), "192.168.1");
    EXPECT_TRUE(Ipv4().IsZero());
    EXPECT_FALSE(Ipv4(0, 0, 0, 1).IsZero());
}

TEST(Ipv4, OrdersAsTheAddressesCountUpWhateverTheMachinesByteOrder) {
    const Ipv4 rising[] = {Ipv4(0, 0, 0, 0),     Ipv4(0, 0, 0, 255),      Ipv4(0, 0, 1, 0),  Ipv4(9, 255, 255, 255),
                           Ipv4(10, 0, 0, 1),    Ipv4(10, 0, 0, 255),     Ipv4(10, 0, 1, 0), Ipv4(192, 168, 0, 2),
                           Ipv4(192, 168, 1, 1), Ipv4(255, 255, 255, 255)};
    for (std::size_t i = 0; i + 1 < std::size(rising); ++i) {
        EXPECT_LT(rising[i], rising[i + 1]) << rising[i].Dotted() << " < " << rising[i + 1].Dotted();
        EXPECT_LT(rising[i].HostOrder(), rising[i + 1].HostOrder());
        EXPECT_NE(rising[i], rising[i + 1]);
    }
    std::unordered_set<Ipv4> seen(std::begin(rising), std::end(rising));
    EXPECT_EQ(seen.size(), std::size(rising));
    EXPECT_TRUE(seen.contains(Ipv4(10, 0, 1, 0)));
    EXPECT_FALSE(seen.contains(Ipv4(10, 0, 1, 1)));
}

TEST(Ipv4, TheHostArithmeticStaysInsideItsSlash24AndASubnetHasTwoEnds) {
    struct Case {
        Ipv4 address;
        std::uint8_t host;
        Ipv4 with_host;
    };
    const Case cases[] = {
        {Ipv4(192, 168, 1, 7), 0, Ipv4(192, 168, 1, 0)},       {Ipv4(192, 168, 1, 7), 255, Ipv4(192, 168, 1, 255)},
        {Ipv4(192, 168, 1, 255), 1, Ipv4(192, 168, 1, 1)},  // no carry into the third octet
        {Ipv4(10, 0, 255, 0), 254, Ipv4(10, 0, 255, 254)},  // nor out of it
        {Ipv4(255, 255, 255, 255), 0, Ipv4(255, 255, 255, 0)},
    };
    for (const Case& c : cases) {
        const Ipv4 moved = c.address.WithHost(c.host);
        EXPECT_EQ(moved, c.with_host) << c.address.Dotted() << " host " << int{c.host};
        EXPECT_EQ(moved.Host(), c.host);
        EXPECT_TRUE(moved.SameSlash24(c.address));
        EXPECT_EQ(moved.Slash24Dotted(), c.address.Slash24Dotted());
    }
    EXPECT_EQ(Ipv4(10, 0, 0, 255).Host(), 255u);

    struct Subnet {
        Ipv4 address;
        int prefix_length;
        Ipv4 first, last;
    };
    const Subnet subnets[] = {
        {Ipv4(192, 168, 1, 7), 24, Ipv4(192, 168, 1, 0), Ipv4(192, 168, 1, 255)},
        {Ipv4(10, 1, 2, 3), 8, Ipv4(10, 0, 0, 0), Ipv4(10, 255, 255, 255)},
        {Ipv4(172, 16, 5, 130), 25, Ipv4(172, 16, 5, 128), Ipv4(172, 16, 5, 255)},
        {Ipv4(172, 16, 5, 130), 30, Ipv4(172, 16, 5, 128), Ipv4(172, 16, 5, 131)},
        {Ipv4(1, 2, 3, 4), 32, Ipv4(1, 2, 3, 4), Ipv4(1, 2, 3, 4)},
        {Ipv4(1, 2, 3, 4), 0, Ipv4(0, 0, 0, 0), Ipv4(255, 255, 255, 255)},
    };
    for (const Subnet& s : subnets) {
        EXPECT_EQ(s.address.SubnetFirst(s.prefix_length), s.first) << s.address.Dotted() << "/" << s.prefix_length;
        EXPECT_EQ(s.address.SubnetLast(s.prefix_length), s.last) << s.address.Dotted() << "/" << s.prefix_length;
    }
    EXPECT_FALSE(Ipv4(10, 0, 0, 255).SameSlash24(Ipv4(10, 0, 1, 0)));
    EXPECT_FALSE(Ipv4(10, 0, 0, 1).SameSlash24(Ipv4(11, 0, 0, 1)));
}

}  // namespace
