// The magic packet's bytes, the MAC texts it is made from, and the networks it is not sent to.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include "platform/wake_on_lan.h"

namespace {

TEST(WakeOnLan, TheMagicPacketIsSixBytesOfFfThenTheMacSixteenTimes) {
    struct Case {
        platform::MacBytes mac;
    };
    for (const Case& c : {Case{{0x02, 0x0A, 0xF0, 0x10, 0x09, 0x5A}}, Case{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
                          Case{{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}}) {
        const auto packet = platform::MagicPacket(c.mac);
        ASSERT_EQ(packet.size(), 102u);
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(packet[i], 0xFF) << i;
        for (std::size_t copy = 0; copy < 16; ++copy)
            for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(packet[6 + copy * 6 + i], c.mac[i]) << copy << ":" << i;
    }
}

TEST(WakeOnLan, AMacIsReadFromTheListsTextOrWithColonsAndNothingElse) {
    const platform::MacBytes expected{0x02, 0x0A, 0xF0, 0x10, 0x09, 0x5A};
    EXPECT_EQ(platform::ParseMac("02-0A-F0-10-09-5A"), expected);
    EXPECT_EQ(platform::ParseMac("02:0a:f0:10:09:5a"), expected);
    for (const char* bad : {"", "02-0A-F0-10-09", "02-0A-F0-10-09-5A-", "02-0A:F0-10-09-5A", "02-0A-F0-10-09-5G",
                            "020A-F0-10-09-5A7", " 2-0A-F0-10-09-5A"})
        EXPECT_FALSE(platform::ParseMac(bad)) << bad;
}

// Addresses that no directly attached network holds, whatever the machine's links: nothing goes out.
TEST(WakeOnLan, NoPacketGoesToAnAddressOffTheAttachedNetworks) {
    for (const char* address : {"224.0.0.1", "255.255.255.255", "0.0.0.0", "127.0.0.1"}) {
        const platform::WakeSent sent =
            platform::SendMagicPacket(*platform::net::Ipv4::Parse(address), {2, 0, 0, 0, 0, 1});
        EXPECT_FALSE(sent.sent) << address;
        EXPECT_FALSE(sent.why.empty()) << address;
    }
}

}  // namespace
