// Windows' address parsing and formatting, the start-up count the lookups depend on, and the
// resolver's names in the program's GBK with their Unicode form beside them.
#include <gtest/gtest.h>

#include "platform/testing/winsock_seams.h"
#include "platform/sockets/winsock.h"

namespace {

// Runs the address parser over a table of texts, then drives the start-up count through refused,
// successful and failed calls, then checks how a resolver's UTF-8 name becomes a GBK text with an
// optional Unicode form. The start-up count outlives a single test, so the Startup test demands 0
// on entry and pairs each successful start with a clean-up. The name tests chain two steps:
// ToAnsiName makes the pair, and UnicodeFormOf maps a GBK text back through it.
struct AddressCase {
    const char* text;
    const char* dotted;  // null: INADDR_NONE
};

class InetAddr : public testing::TestWithParam<AddressCase> {};

// The parsed address goes back through inet_ntoa, so the table compares dotted text and does not
// depend on the byte order of the number.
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
    // A start left open by an earlier test in the same process would make the refusals below
    // succeed, so stop here.
    ASSERT_EQ(winsock::StartupCount(), 0);
    EXPECT_EQ(winsock::gethostbyname("localhost"), nullptr);
    EXPECT_EQ(winsock::WSAGetLastError(), winsock::WSANOTINITIALISED);
    EXPECT_NE(winsock::WSACleanup(), 0);

    winsock::WSADATA data;
    ASSERT_EQ(winsock::WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(winsock::StartupCount(), 1);
    EXPECT_EQ(winsock::WSACleanup(), 0);
    EXPECT_EQ(winsock::StartupCount(), 0);

    // Exactly one failure is injected: the first start fails and leaves the count at 0, so it
    // needs no clean-up, and the next one succeeds.
    winsock::FailNextStartups(1);
    EXPECT_NE(winsock::WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(winsock::StartupCount(), 0);
    EXPECT_EQ(winsock::WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(winsock::WSACleanup(), 0);
}

// This file's plain literals are GBK (GB18030), as every literal of the program is; u8 ones UTF-8.
std::string u8text(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The Unicode form stays empty when GBK holds the whole name. Otherwise each character that GBK
// lacks becomes one question mark, however many UTF-8 bytes it has: two for ö, four for the emoji.
TEST(AnsiName, TheResolversNameInGbkWithItsUnicodeFormWhereGbkLacksACharacter) {
    struct Case {
        std::string utf8, ansi, unicode;
    };
    const Case cases[] = {
        {"nas.lab.test", "nas.lab.test", ""},
        {u8text(u8"客厅电视.lan"), "客厅电视.lan", ""},
        {u8text(u8"café.lan"), "café.lan", ""},  // GBK has the accented letters of pinyin
        {u8text(u8"Jörg-PC.lan"), "J?rg-PC.lan", u8text(u8"Jörg-PC.lan")},
        {u8text(u8"Jörgs-iPhone-🙂.local"), "J?rgs-iPhone-?.local", u8text(u8"Jörgs-iPhone-🙂.local")},
        {"bad\xFF.lan", "bad?.lan", "bad\xFF.lan"},  // a byte that is no UTF-8
    };
    for (const Case& c : cases) {
        const winsock::AnsiName name = winsock::ToAnsiName(c.utf8);
        EXPECT_EQ(name.ansi, c.ansi) << c.utf8;
        EXPECT_EQ(name.unicode, c.unicode) << c.utf8;
    }
}

// The text must be a non-empty beginning of the GBK name, and the result is the same stretch of
// the Unicode name: "J?" gives "Jö". A cut after the first byte of 测 (B2 E2) gives U+FFFD for the
// half character.
TEST(AnsiName, ATextStandsForTheCharactersOfTheNameThatItHolds) {
    struct Case {
        std::string utf8, text;
        std::optional<std::string> unicode;
    };
    const Case cases[] = {
        {u8text(u8"Jörg-PC.lan"), "J?rg-PC.lan", u8text(u8"Jörg-PC.lan")},
        {u8text(u8"Jörg-PC.lan"), "J?rg", u8text(u8"Jörg")},  // a beginning, as a caller cuts it
        {u8text(u8"Jörg-PC.lan"), "J?", u8text(u8"Jö")},
        {u8text(u8"测🙂x"), "测?", u8text(u8"测🙂")},
        {u8text(u8"测🙂x"), "\xB2", u8text(u8"\uFFFD")},  // a cut inside a double-byte character
        {u8text(u8"🙂测"), "?\xB2", u8text(u8"🙂\uFFFD")},
        {u8text(u8"Jörg-PC.lan"), "Jxrg", std::nullopt},  // another text
        {u8text(u8"Jörg-PC.lan"), "J?rg-PC.lan.x", std::nullopt},
        {u8text(u8"Jörg-PC.lan"), "", std::nullopt},
        {u8text(u8"客厅电视.lan"), "客厅电视.lan", std::nullopt},  // GBK holds it whole
    };
    for (const Case& c : cases)
        EXPECT_EQ(winsock::UnicodeFormOf(winsock::ToAnsiName(c.utf8), c.text), c.unicode) << c.utf8 << " " << c.text;
}

// A question mark in the text is not enough: with no name looked up on this thread there is no
// original to return.
TEST(AnsiName, AThreadThatLookedNothingUpHasNoUnicodeName) {
    EXPECT_EQ(winsock::UnicodeHostName("J?rg-PC.lan"), std::nullopt);
}

}  // namespace
