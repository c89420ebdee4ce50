// The maker of a MAC address from a small registry of our own (tests/data/ieee): overlapping MA-L,
// MA-M and MA-S blocks (the longest prefix wins), an IAB entry, locally administered and
// multicast addresses, unknown prefixes; malformed registry lines are skipped. The makers come as
// the registry writes them, in UTF-8, letters that GBK lacks among them.
#include <gtest/gtest.h>

#include "net/mac_registry.h"
#include "platform/text/gbk.h"

namespace {

// This file's literals are GBK, as every literal of the program is; the makers are UTF-8.
std::string utf8(const char* gbk) { return platform::GbkToUtf8(gbk); }

TEST(MacRegistry, TheLongestMatchingPrefixNamesTheMaker) {
    const MacRegistry registry = MacRegistry::Load(OSTREVALEN_SOURCE_DIR "/tests/data/ieee");
    EXPECT_EQ(registry.size(), 10u) << "every well-formed entry, none of the malformed ones";
    const std::pair<const char*, const char*> cases[] = {
        {"D0-37-45-20-00-01", "TP-LINK TECHNOLOGIES CO.,LTD."},         // MA-L
        {"D0-37-45-12-34-56", "Longer Prefix Inside TP-LINK's Block"},  // MA-M inside it
        {"70-B3-D5-F2-F0-01", "TELEPLATFORMS"},                         // MA-S inside an MA-M
        {"70-B3-D5-F3-00-01", "A 28-bit block below the 36-bit one"},
        {"70-B3-D5-00-00-01", "IEEE Registration Authority"},
        {"00-50-C2-7D-50-00", "DEUTA-WERKE \"GmbH\""},     // IAB, quotes doubled in the file
        {"00-80-77-aa-bb-cc", "Brother Industries Ltd."},  // lower-case digits
        {"00:80:77:AA:BB:CC", "Brother Industries Ltd."},
        {"02-0A-F0-00-01-07", "本地管理地址"},  // locally administered
        {"DA-00-00-00-00-01", "本地管理地址"},
        {"01-00-5E-00-00-01", ""},  // multicast
        {"03-00-00-00-00-01", ""},  // multicast and local
        {"00-11-22-33-44-55", ""},  // unknown prefix
        {"AB-CD-EF-00-00-00", ""},  // its line had no maker
        {"00-80-77", ""},           // not an address
        {"00-80-77-AA-BB-CC-DD", ""},
        {"00_80_77_AA_BB_CC", ""},
        {"", ""},
    };
    for (const auto& [mac, maker] : cases) EXPECT_EQ(registry.describe(mac).utf8, utf8(maker)) << mac;
    const std::pair<const char*, const char8_t*> beyond_gbk[] = {
        {"68-A4-0E-00-00-01", u8"BSH Hausgeräte GmbH"},
        {"74-60-4C-00-00-01", u8"RØDE"},
    };
    for (const auto& [mac, maker] : beyond_gbk)
        EXPECT_EQ(registry.describe(mac).utf8, reinterpret_cast<const char*>(maker)) << mac;
}

TEST(MacRegistry, AMissingFolderGivesAnEmptyRegistry) {
    const MacRegistry registry = MacRegistry::Load("/nonexistent/ieee-data");
    EXPECT_EQ(registry.size(), 0u);
    EXPECT_EQ(registry.describe("D0-37-45-20-00-01").utf8, "");
    EXPECT_EQ(registry.describe("02-0A-F0-00-01-07").utf8, utf8("本地管理地址"));
}

}  // namespace
