// What the known devices' window lists of a network: the devices the store holds, with this run's
// sightings over them, online first, then the most recently seen. No window here: the window's
// side (known_window.cpp) shows the result. (English names: beyond the window's original set.)
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "devices/store.h"

struct KnownListing {
    std::string mac, ip, name, source, note;
    std::int64_t first_seen = 0, last_seen = 0;
    bool online = false;
};

// A device this run has seen on the network, and whether its latest sweep listed it.
struct SeenThisRun {
    Sighting device;
    std::int64_t first_seen = 0;
    bool in_latest_sweep = false;
};

// The network's devices: those stored, each online when it answered the latest sweep (this run's,
// when one ran: `swept_this_run`; else the latest the store wrote), then this run's sightings over
// them (a newer address and name, or a device the store has not written yet). In order.
std::vector<KnownListing> ListKnownDevices(const std::map<std::string, KnownDevice>& stored,
                                           const std::map<std::string, SeenThisRun>& this_run, bool swept_this_run);

// Online devices first, then the others; within each the most recently seen first, then by MAC.
void OrderKnownDevices(std::vector<KnownListing>& devices);
