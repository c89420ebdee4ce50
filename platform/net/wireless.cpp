// The wireless check over sysfs.
#include "platform/net/wireless.h"

#include <sys/stat.h>

namespace platform::net {

bool IsWireless(const std::string& interface_name, const std::string& sysfs_net) {
    // The name must be a single path component: with "..", the checks below would look beside
    // `sysfs_net` instead of inside it.
    if (interface_name.empty() || interface_name.find('/') != std::string::npos || interface_name == "." ||
        interface_name == "..")
        return false;
    struct stat entry {};
    const std::string folder = sysfs_net + "/" + interface_name;
    // Any stat failure, such as a vanished interface, counts as not wireless.
    return stat((folder + "/wireless").c_str(), &entry) == 0 || stat((folder + "/phy80211").c_str(), &entry) == 0;
}

}  // namespace platform::net
