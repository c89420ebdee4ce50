// The addresses a sweep will still ask, and the machine's own among them.
#include "platform/modules/iphlpapi/sweep_ahead.h"

#include <algorithm>
#include <atomic>

#include "platform/probes/early_probes.h"
#include "platform/net/classify.h"
#include "platform/net/netlink.h"

namespace platform::arp {

OwnAddressesAhead& OwnAddressesAhead::instance() {
    static OwnAddressesAhead* const ahead = new OwnAddressesAhead;  // lives as long as the process
    return *ahead;
}

void OwnAddressesAhead::started(net::Ipv4 address) {
    early::HostAnswered(address);
    std::lock_guard lock(mutex_);
    started_[address] = Clock::now();
}

void OwnAddressesAhead::answered(net::Ipv4 address) {
    {
        std::lock_guard lock(mutex_);
        const auto found = started_.find(address);
        const bool ahead = found != started_.end() && Clock::now() - found->second < kUntakenOutcomeKept;
        if (found != started_.end()) started_.erase(found);
        if (ahead) return;
    }
    early::HostAnswered(address);
}

std::vector<net::Ipv4> AddressesAhead(const net::Sweeps::Range& range, int interface_index, net::Ipv4 target,
                                      net::Ipv4 source) {
    std::vector<net::Ipv4> ahead;
    for (unsigned host = range.first.Host(); range.id && host <= range.last.Host(); ++host) {
        const net::Ipv4 address = range.first.WithHost(static_cast<std::uint8_t>(host));
        // The range is handed out in rising order: those up to the target are being asked already.
        if (address <= target) continue;
        const net::Target next = net::Classify(address);
        if (next.reach == net::Reach::Ok && next.route.interface_index == interface_index &&
            next.route.source == source)
            ahead.push_back(address);
        // The machine's own address answers at once, and its row's probes can start now too.
        if (next.reach == net::Reach::Own) OwnAddressesAhead::instance().started(address);
    }
    return ahead;
}

std::uint64_t NextSweepId() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace platform::arp
