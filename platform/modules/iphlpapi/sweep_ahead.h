// What the first call of a sweep knows of the rest of it. A sweep asks its network's addresses in
// rising order, one call each, from many workers; so its first call tells what it will still ask:
// the addresses above it in its /24 that are on the same directly connected subnet. Both ways of
// resolving (the helper's and the kernel's) ask those at once, ahead of the workers.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace platform::arp {

using Clock = std::chrono::steady_clock;

// An outcome that no call has taken is dropped after this (the window closed mid-sweep).
constexpr auto kKeepUntaken = std::chrono::seconds(30);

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
    void started(std::uint32_t address);
    // Starts the probes unless a sweep did moments ago.
    void answered(std::uint32_t address);

private:
    std::mutex mutex_;
    std::map<std::uint32_t, Clock::time_point> started_;
};

// The addresses of the sweep that follow `target` in its /24 and that the kernel would reach
// directly over the same interface from the same source: the sweep will ask each of them. (The
// machine's own address among them needs no asking: its row's probes start now.)
std::vector<std::uint32_t> AddressesAhead(int interface_index, std::uint32_t target, std::uint32_t source);

}  // namespace platform::arp
