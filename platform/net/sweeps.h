// Which sweep an ARP resolution belongs to, as the program told it. When a sweep starts, the
// program tells the ARP stand-in its range (one /24's addresses `first` to `last`, handed out
// once each); a call for an address of that range belongs to it, and the first such call on an
// interface plans the addresses ahead. A new sweep told ends the one before it. A call for an
// address outside the range told belongs to no sweep: it asks for itself alone.
#pragma once

#include <bitset>
#include <cstdint>
#include <set>

#include "platform/net/ipv4.h"

namespace platform::net {

class Sweeps {
public:
    // A sweep's range as told, within one /24; `id` is never 0.
    struct Range {
        std::uint64_t id = 0;
        Ipv4 first;
        Ipv4 last;
        bool holds(Ipv4 address) const { return id != 0 && address >= first && address <= last; }
        std::size_t size() const { return id ? last.HostOrder() - first.HostOrder() + 1 : 0; }
    };

    // The sweep that starts now; the one before it is over.
    void begin(const Range& range) {
        range_ = range;
        handed_out_.reset();
        returned_.reset();
        planned_.clear();
    }

    struct Entered {
        std::uint64_t sweep;  // 0: the address is of no sweep told
        bool first;           // the sweep's first call on this interface: it plans the addresses ahead
    };
    // A call for `target` on the interface.
    Entered enter(int interface_index, Ipv4 target) {
        if (!range_.holds(target)) return {0, false};
        handed_out_.set(target.Host());
        return {range_.id, planned_.insert(interface_index).second};
    }
    // The call for `target` has returned, whatever its outcome.
    void returned(Ipv4 target) {
        if (range_.holds(target)) returned_.set(target.Host());
    }

    const Range& range() const { return range_; }
    // Whether `id` is the sweep under way.
    bool current(std::uint64_t id) const { return id != 0 && id == range_.id; }
    // Whether the sweep `id` is the one under way and has handed `target` out already (it then
    // needs no request ahead).
    bool handed_out(Ipv4 target, std::uint64_t id) const {
        return current(id) && range_.holds(target) && handed_out_.test(target.Host());
    }
    // Whether every call of the sweep `id` has returned: its hand-out is over.
    bool all_returned(std::uint64_t id) const { return current(id) && returned_.count() == range_.size(); }

private:
    Range range_;
    std::bitset<256> handed_out_;
    std::bitset<256> returned_;
    std::set<int> planned_;  // interfaces on which the sweep's addresses ahead are asked
};

}  // namespace platform::net
