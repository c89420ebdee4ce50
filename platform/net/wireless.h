// Whether an interface is a wireless one, from the kernel's description of it in sysfs.
#pragma once

#include <string>

namespace platform::net {

// True when `sysfs_net` (normally /sys/class/net) describes `interface_name` as wireless: it has a
// `wireless` or a `phy80211` entry. Clients of a wireless network may sleep between beacons and
// answer a broadcast ARP request only at the next one.
bool IsWireless(const std::string& interface_name, const std::string& sysfs_net = "/sys/class/net");

}  // namespace platform::net
