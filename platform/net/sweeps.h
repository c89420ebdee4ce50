// Which sweep an ARP resolution belongs to, from the calls alone. A sweep hands its network's
// addresses out once each, in rising order: a call for an address on an interface and /24 where no
// sweep is under way, or for one that the sweep under way there has handed out already (the start
// button pressed again), begins a new sweep, whose first call may plan the addresses ahead.
#pragma once

#include <arpa/inet.h>

#include <bitset>
#include <cstdint>
#include <map>
#include <utility>

namespace platform::net {

class Sweeps {
public:
    struct Entered {
        std::uint64_t sweep;
        bool first;  // the first call of this sweep: it plans the addresses ahead
    };

    // A call for `target` (network byte order) on the interface.
    Entered enter(int interface_index, std::uint32_t target) {
        Sweep& sweep = by_network_[key(interface_index, target)];
        const bool first = sweep.id == 0 || sweep.handed_out.test(octet(target));
        if (first) sweep = Sweep{++last_id_, {}};
        sweep.handed_out.set(octet(target));
        return {sweep.id, first};
    }

    // Whether the sweep `id` is the one under way for the target's network and has handed `target`
    // out already (it then needs no request ahead).
    bool handed_out(int interface_index, std::uint32_t target, std::uint64_t id) const {
        const auto found = by_network_.find(key(interface_index, target));
        return found != by_network_.end() && found->second.id == id && found->second.handed_out.test(octet(target));
    }

    // Whether the sweep `id` is still the one under way for the target's network.
    bool current(int interface_index, std::uint32_t target, std::uint64_t id) const {
        const auto found = by_network_.find(key(interface_index, target));
        return found != by_network_.end() && found->second.id == id;
    }

private:
    struct Sweep {
        std::uint64_t id = 0;
        std::bitset<256> handed_out;
    };
    static std::pair<int, std::uint32_t> key(int interface_index, std::uint32_t target) {
        return {interface_index, ntohl(target) & 0xFFFFFF00u};
    }
    static unsigned octet(std::uint32_t target) { return ntohl(target) & 0xFFu; }

    std::map<std::pair<int, std::uint32_t>, Sweep> by_network_;
    std::uint64_t last_id_ = 0;
};

}  // namespace platform::net
