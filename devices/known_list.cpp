// The known devices' listing: the store's devices and this run's merged, then ordered.
#include "devices/known_list.h"

#include <algorithm>
#include <tuple>

std::vector<KnownListing> ListKnownDevices(const std::map<std::string, KnownDevice>& stored,
                                           const std::map<std::string, SeenThisRun>& this_run, bool swept_this_run) {
    std::map<std::string, KnownListing> by_mac;
    for (const auto& [mac, kept] : stored)
        by_mac[mac] = {mac,       kept.last_ip,    kept.last_name, kept.name_source,
                       kept.note, kept.first_seen, kept.last_seen, !swept_this_run && kept.answered};
    for (const auto& [mac, seen] : this_run) {
        KnownListing& listing = by_mac[mac];
        const bool stored_before = !listing.mac.empty();
        listing.mac = mac;
        if (!stored_before || seen.first_seen < listing.first_seen) listing.first_seen = seen.first_seen;
        if (seen.device.seen >= listing.last_seen) {
            listing.last_seen = seen.device.seen;
            listing.ip = seen.device.ip;
            if (!seen.device.name.empty()) {
                listing.name = seen.device.name;
                listing.source = seen.device.name_source;
            }
        }
        listing.online = seen.in_latest_sweep;
    }
    std::vector<KnownListing> devices;
    devices.reserve(by_mac.size());
    for (auto& [mac, listing] : by_mac) devices.push_back(std::move(listing));
    OrderKnownDevices(devices);
    return devices;
}

void OrderKnownDevices(std::vector<KnownListing>& devices) {
    std::sort(devices.begin(), devices.end(), [](const KnownListing& a, const KnownListing& b) {
        return std::make_tuple(!a.online, -a.last_seen, a.mac) < std::make_tuple(!b.online, -b.last_seen, b.mac);
    });
}
