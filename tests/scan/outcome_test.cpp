// What the status line says of a sweep beyond its progress: the summary of a whole sweep, and why a
// start swept nothing, naming what was typed (cut short, never inside a character) or the network.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>

#include "scan/outcome.h"

namespace {

TEST(SweepSummary, CountsTheHostsAndTheNewDevicesOnlyWhenThereAreAny) {
    const std::tuple<int, int, const char*> cases[] = {
        {12, 2, "扫描完毕! 找到 12 台主机，其中 2 台新设备"},
        {12, 0, "扫描完毕! 找到 12 台主机"},
        {1, 1, "扫描完毕! 找到 1 台主机，其中 1 台新设备"},
        {255, 255, "扫描完毕! 找到 255 台主机，其中 255 台新设备"},
        {0, 0, "扫描完毕! 未找到主机"},
    };
    for (const auto& [hosts, new_devices, expected] : cases)
        EXPECT_EQ(SweepSummary(hosts, new_devices), expected) << hosts << " " << new_devices;
}

TEST(SweepRefusal, AnInvalidAddressIsNamedAsTypedAndALongOneCutBetweenCharacters) {
    const std::pair<Text, const char*> cases[] = {
        {"192.168.o.1", "“192.168.o.1”不是有效的IP地址，未扫描"},
        {"", "未填写IP地址，未扫描"},
        {" 192.168.0.1", "“ 192.168.0.1”不是有效的IP地址，未扫描"},
        // 24 bytes are shown whole; a longer text is cut to them.
        {"123456789012345678901234", "“123456789012345678901234”不是有效的IP地址，未扫描"},
        {"1234567890123456789012345", "“123456789012345678901234…”不是有效的IP地址，未扫描"},
        // Double-byte characters are never cut in two: 23 bytes and then a character of two.
        {"12345678901234567890123地址", "“12345678901234567890123…”不是有效的IP地址，未扫描"},
        {"地址地址地址地址地址地址地址", "“地址地址地址地址地址地址…”不是有效的IP地址，未扫描"},
    };
    for (const auto& [typed, expected] : cases) EXPECT_EQ(InvalidAddressText(typed), expected) << typed;
}

TEST(SweepRefusal, ANetworkWithoutALinkIsNamedAsItsSlash24) {
    const unsigned char octets[4] = {10, 9, 8, 7};
    std::uint32_t address = 0;
    std::memcpy(&address, octets, sizeof address);
    EXPECT_EQ(NotAttachedText(address), "本机未连接 10.9.8.0/24 网络，未发送任何请求");
}

}  // namespace
