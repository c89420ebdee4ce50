// The wireless rule against a fake sysfs tree: an interface with a `wireless` or a `phy80211`
// entry has its requests paced; others, and names that could leave the tree, do not count.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/net/wireless.h"

namespace {

TEST(Wireless, TheKernelsOwnEntriesSayWhichInterfacesAreWireless) {
    char root[] = "/tmp/ostrevalen-sysfs-XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    const std::string net = root;
    for (const char* folder :
         {"/wlan0", "/wlan0/wireless", "/wlp2s0", "/wlp2s0/phy80211", "/eth0", "/eth0/statistics", "/br0"})
        ASSERT_EQ(mkdir((net + folder).c_str(), 0755), 0) << folder;
    std::ofstream(net + "/br0/wireless.txt") << "not the entry";
    const std::pair<const char*, bool> cases[] = {
        {"wlan0", true},    {"wlp2s0", true}, {"eth0", false}, {"br0", false},
        {"missing", false}, {"", false},      {"..", false},   {"wlan0/wireless", false},
    };
    for (const auto& [name, wireless] : cases) EXPECT_EQ(platform::net::IsWireless(name, net), wireless) << name;
    std::system(("rm -rf '" + net + "'").c_str());
}

}  // namespace
