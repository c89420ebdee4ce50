// Asking ahead: what a sweep's calls know of the rest of it. This is the one place that says why;
// the ARP stand-in, both ways of resolving (helper_resolver.h, kernel_resolver.h) and the
// architecture page point here.
//
// When a sweep starts, the program tells the ARP stand-in its range (BeginARPSweep: one /24's
// addresses, each handed out once, one SendARP call each, from many workers; net/sweeps.h). So the
// sweep's first call knows what the sweep will still ask: the addresses of the range that the
// kernel would reach directly over the same interface, from the same source (each classified as
// every SendARP target is). Both ways of resolving ask those at once, ahead of the workers, paced,
// and listen for each as long as a slow host needs (a phone in power save answers at its next
// beacon, a host behind a weak link after up to a second); a worker's call takes its address's
// outcome at once if it is known, else as soon as it is. The listening of different addresses thus
// overlaps instead of adding up along each worker. A new sweep told asks afresh; an address still
// being asked for the old sweep is adopted, not asked twice.
//
// This sends nothing the sweep would not: every address asked ahead is one the sweep hands out and
// would resolve anyway, with the same requests, each once per sweep, and the answers are matched as
// strictly as before (interface, sender, our address and MAC). Only the time changes: the requests
// of one sweep go out together instead of one worker's address after another. A sweep cut short
// (the window closed) has asked the rest of its range ahead, once.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "platform/net/ipv4.h"
#include "platform/net/sweeps.h"

namespace platform::arp {

using Clock = std::chrono::steady_clock;

// An outcome that no call has taken is dropped after this (the window closed mid-sweep).
constexpr auto kUntakenOutcomeKept = std::chrono::seconds(30);

// Erases the first entry under `key` whose value `matches`: one waiter of several for an address.
template <typename Map, typename Matches>
void EraseOne(Map& map, const typename Map::key_type& key, Matches matches) {
    for (auto [it, end] = map.equal_range(key); it != end; ++it)
        if (matches(it->second)) {
            map.erase(it);
            return;
        }
}

// The machine's own addresses whose rows' probes a sweep started ahead: the call for the address
// itself then starts none (a second echo and lookup).
class OwnAddressesAhead {
public:
    static OwnAddressesAhead& instance();
    void started(net::Ipv4 address);
    // Starts the probes unless a sweep did moments ago.
    void answered(net::Ipv4 address);

private:
    std::mutex mutex_;
    std::map<net::Ipv4, Clock::time_point> started_;
};

// The addresses of the sweep's range above `target` (the range is handed out in rising order) that
// the kernel would reach directly over the same interface from the same source: the sweep will ask
// each of them. (The machine's own address among them needs no asking: its row's probes start now.)
std::vector<net::Ipv4> AddressesAhead(const net::Sweeps::Range& range, int interface_index, net::Ipv4 target,
                                      net::Ipv4 source);

// A number for a sweep that begins, never 0 nor one given before.
std::uint64_t NextSweepId();

}  // namespace platform::arp
