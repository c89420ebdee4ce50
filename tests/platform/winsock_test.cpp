// Windows' address parsing and formatting, and the start-up count the lookups depend on.
#include <gtest/gtest.h>

#include "platform/testing/winsock_seams.h"
#include "platform/sockets/winsock.h"

namespace {

struct AddressCase {
    const char* text;
    const char* dotted;  // null: INADDR_NONE
};

class InetAddr : public testing::TestWithParam<AddressCase> {};

TEST_P(InetAddr, ParsesLikeWindows) {
    const std::uint32_t address = winsock::inet_addr(GetParam().text);
    if (!GetParam().dotted) EXPECT_EQ(address, platform::kInaddrNone) << GetParam().text;
    else EXPECT_STREQ(winsock::inet_ntoa(address), GetParam().dotted) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(Cases, InetAddr,
                         testing::Values(AddressCase{"192.168.0.1", "192.168.0.1"},
                                         AddressCase{"10.1.2.200", "10.1.2.200"}, AddressCase{"1.2.3", "1.2.0.3"},
                                         AddressCase{"1.2", "1.0.0.2"}, AddressCase{"16909060", "1.2.3.4"},
                                         AddressCase{"0x7f.1", "127.0.0.1"}, AddressCase{"010.0.0.1", "8.0.0.1"},
                                         AddressCase{"1.2.3.4 junk", "1.2.3.4"}, AddressCase{"1.2.3.4\t", "1.2.3.4"},
                                         AddressCase{"0.0.0.0", "0.0.0.0"}, AddressCase{"", nullptr},
                                         AddressCase{" 1.2.3.4", nullptr}, AddressCase{"1.2.3.4x", nullptr},
                                         AddressCase{"999.1.1.1", nullptr}, AddressCase{"1.2.3.4.5", nullptr},
                                         AddressCase{"1..2.3", nullptr}, AddressCase{"1.2.3.", nullptr},
                                         AddressCase{"08.1.1.1", nullptr}, AddressCase{"0x", nullptr},
                                         AddressCase{"abc", nullptr}, AddressCase{"1.256.0.0", nullptr},
                                         AddressCase{"1.2.65536", nullptr}, AddressCase{"255.255.255.255", nullptr}));

TEST(InetAddr, NullIsNoAddress) { EXPECT_EQ(winsock::inet_addr(nullptr), platform::kInaddrNone); }

TEST(Startup, LookupsNeedAStartedLibraryAndCleanUpPairsWithStartUp) {
    ASSERT_EQ(winsock::StartupCount(), 0);
    EXPECT_EQ(winsock::gethostbyname("localhost"), nullptr);
    EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSANOTINITIALISED);
    EXPECT_NE(winsock::WSACleanup(), 0);

    winsock::WSADATA data;
    ASSERT_EQ(winsock::WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(winsock::StartupCount(), 1);
    EXPECT_EQ(winsock::WSACleanup(), 0);
    EXPECT_EQ(winsock::StartupCount(), 0);

    winsock::FailNextStartups(1);
    EXPECT_NE(winsock::WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(winsock::StartupCount(), 0);
    EXPECT_EQ(winsock::WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(winsock::WSACleanup(), 0);
}

}  // namespace
