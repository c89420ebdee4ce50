// What the status line says of a sweep beyond its progress: the summary of a whole sweep, and why a
// start swept nothing, naming what was typed (cut short, never inside a character) or the network.
#include <gtest/gtest.h>

#include <tuple>

#include "scan/outcome.h"

namespace {

TEST(SweepSummary, CountsTheHostsTheNewDevicesAndTheKnownOnesThatDidNotAnswerOnlyWhenThereAreAny) {
    const std::tuple<int, int, int, const char*> cases[] = {
        {12, 2, 0, "扫描完毕! 共12台，新设备2台"},
        {12, 0, 0, "扫描完毕! 共12台主机"},
        {1, 1, 0, "扫描完毕! 共1台，新设备1台"},
        {255, 255, 0, "扫描完毕! 共255台，新设备255台"},
        {0, 0, 0, "扫描完毕! 未找到主机"},
        {12, 0, 3, "扫描完毕! 共12台，离线3台"},
        {255, 0, 9999, "扫描完毕! 共255台，离线9999台"},
        {12, 2, 3, "扫描完毕! 共12台，新2，离线3"},
        {0, 0, 4, "扫描完毕! 无主机，离线4台"},
    };
    for (const auto& [hosts, new_devices, not_answered, expected] : cases)
        EXPECT_EQ(SweepSummary(hosts, new_devices, not_answered), expected)
            << hosts << " " << new_devices << " " << not_answered;
}

TEST(SweepRefusal, AnInvalidAddressIsNamedAsTypedAndALongOneCutBetweenCharacters) {
    const std::pair<Text, const char*> cases[] = {
        {"192.168.o.1", "“192.168.o.1”不是IP地址"},
        {"", "未填写IP地址"},
        {" 192.168.0.1", "“ 192.168.0.1”不是IP地址"},
        // 12 bytes are shown whole; a longer text is cut to them.
        {"192.168.0.1x", "“192.168.0.1x”不是IP地址"},
        {"192.168.0.1xy", "“192.168.0.1x…”不是IP地址"},
        // Double-byte characters are never cut in two: 11 bytes and then a character of two.
        {"192.168.0.1地址", "“192.168.0.1…”不是IP地址"},
        {"地址地址地址地址", "“地址地址地址…”不是IP地址"},
    };
    for (const auto& [typed, expected] : cases) EXPECT_EQ(InvalidAddressText(typed), expected) << typed;
}

TEST(SweepRefusal, ANetworkWithoutALinkIsNamedByItsFirstThreeOctets) {
    EXPECT_EQ(NotAttachedText(platform::net::Ipv4(192, 168, 100, 7)), "与 192.168.100.x 无连接，未发送");
}

}  // namespace
