// The addresses a sweep will still ask, and the machine's own among them.
#include "platform/modules/iphlpapi/sweep_ahead.h"

#include <arpa/inet.h>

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

void OwnAddressesAhead::started(std::uint32_t address) {
    early::HostAnswered(address);
    std::lock_guard lock(mutex_);
    started_[address] = Clock::now();
}

void OwnAddressesAhead::answered(std::uint32_t address) {
    {
        std::lock_guard lock(mutex_);
        const auto found = started_.find(address);
        const bool ahead = found != started_.end() && Clock::now() - found->second < kUntakenOutcomeKept;
        if (found != started_.end()) started_.erase(found);
        if (ahead) return;
    }
    early::HostAnswered(address);
}

std::vector<std::uint32_t> AddressesAhead(const net::Sweeps::Range& range, int interface_index, std::uint32_t target,
                                          std::uint32_t source) {
    std::vector<std::uint32_t> ahead;
    // The range is handed out in rising order: those below the target are being asked already.
    const std::uint32_t from = std::max(ntohl(range.first), ntohl(target) + 1);
    for (std::uint32_t address_host = from; range.id && address_host <= ntohl(range.last); ++address_host) {
        const std::uint32_t address = htonl(address_host);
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
