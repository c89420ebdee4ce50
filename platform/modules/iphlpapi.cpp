// IP Helper stand-in: SendARP over real ARP.
//
// The program tells the sweep's range when it begins (BeginARPSweep); its first call asks the rest
// of the sweep's addresses at once, ahead of the workers, and each call takes its own address's
// outcome: iphlpapi/sweep_ahead.h says which and why. A host that answers the helper after its
// call gave up is the sweep's late answer (TakeLateARP, iphlpapi/helper_resolver.h).
//
// Where the raw-socket helper serves, it sends the ARP requests, matches replies strictly and keeps
// the answers for the echo that follows (iphlpapi/helper_resolver.h, raw_helper/arp_engine.h);
// without it, or once it has died mid-sweep, the kernel resolves the addresses
// (iphlpapi/kernel_resolver.h). Either way a
// destination that is not a unicast host on a directly connected subnet is refused before anything
// is sent. Each answer starts the host's echo and reverse lookup (early_probes.h), and the call
// returns once both are in: the worker waits for them, not the window's thread.
#include <arpa/inet.h>

#include <cstring>
#include <optional>

#include "platform/exports.h"
#include "platform/modules/iphlpapi.h"
#include "platform/modules/iphlpapi/helper_resolver.h"
#include "platform/modules/iphlpapi/kernel_resolver.h"
#include "platform/modules/iphlpapi/sweep_ahead.h"
#include "platform/net/classify.h"
#include "platform/net/netlink.h"
#include "platform/probes/early_probes.h"

namespace {

using platform::net::Ipv4;

platform::DWORD resolve(Ipv4 destination, Ipv4 source, void* mac, platform::ULONG* length) {
    *length = 0;
    const platform::net::Target target = platform::net::Classify(destination);
    std::optional<platform::net::MacAddress> answer;
    switch (target.reach) {
        case platform::net::Reach::Own:
            answer = target.link.mac;  // the machine itself answers
            platform::arp::OwnAddressesAhead::instance().answered(destination);
            break;
        case platform::net::Reach::Ok: {
            const Ipv4 from = source.IsZero() ? target.route.source : source;
            using Way = platform::arp::HelperResolver::Resolved::Way;
            platform::arp::HelperResolver* helper = platform::arp::TheHelperResolver();
            const platform::arp::HelperResolver::Resolved resolved =
                helper ? helper->resolve(target.link, target.route.interface_index, destination, from)
                       : platform::arp::HelperResolver::Resolved{Way::HelperGone};
            // Without a helper, or with one that died in this sweep, the kernel resolves.
            if (resolved.way == Way::HelperGone)
                answer = platform::arp::ResolveWithKernel(target.route.interface_index, destination, from);
            else if (resolved.way == Way::Answered) answer = resolved.mac;
            break;
        }
        case platform::net::Reach::NotOnLink:
        case platform::net::Reach::NotUnicast: return platform::ERROR_BAD_NET_NAME;
    }
    if (!answer) return platform::ERROR_BAD_NET_NAME;
    // The worker hands the host over as soon as this returns, and the window's thread then fills
    // its row: the host's probes are in by then, so that the window takes their results at once.
    platform::early::AwaitProbes(destination);
    std::memcpy(mac, answer->data(), 6);
    *length = 6;
    return platform::NO_ERROR;
}

platform::DWORD SendARP(platform::IPAddr destination, platform::IPAddr source, void* mac, platform::ULONG* length) {
    if (!mac || !length || *length < 6) return platform::ERROR_INVALID_PARAMETER;
    const Ipv4 target = Ipv4::FromNetworkOrder(destination);
    const platform::DWORD result = resolve(target, Ipv4::FromNetworkOrder(source), mac, length);
    // Counted whatever its way: the sweep's late listening ends only once its hand-out is over.
    platform::arp::TheSweepsResolver().returned(target);
    return result;
}

platform::DWORD BeginARPSweep(platform::IPAddr first_address, platform::IPAddr last_address) {
    const Ipv4 first = Ipv4::FromNetworkOrder(first_address), last = Ipv4::FromNetworkOrder(last_address);
    if (!first.SameSlash24(last) || first > last) return 0;
    const platform::net::Sweeps::Range range{platform::arp::NextSweepId(), first, last};
    platform::arp::TheSweepsResolver().begin(range);
    platform::arp::BeginKernelSweep(range);
    return static_cast<platform::DWORD>(range.id);
}

platform::DWORD TakeLateARP(platform::DWORD sweep, platform::IPAddr* address, void* mac, platform::ULONG* length) {
    if (!address || !mac || !length || *length < 6) return platform::ERROR_INVALID_PARAMETER;
    *length = 0;
    // The kernel's way has no late listening (it waits the kernel's own time in each call): this
    // then returns when the sweep's hand-out is over.
    const std::optional<platform::arp::HelperResolver::Late> late = platform::arp::TheSweepsResolver().take_late(sweep);
    if (!late) return platform::ERROR_NO_MORE_ITEMS;
    platform::early::AwaitProbes(late->target);
    *address = late->target.NetworkOrder();
    std::memcpy(mac, late->mac.data(), 6);
    *length = 6;
    return platform::NO_ERROR;
}

}  // namespace

OSTREVALEN_EXPORT_TABLE {
    static const platform::ExportEntry table[] = {
        {"SendARP", reinterpret_cast<void*>(&SendARP)},
        {"BeginARPSweep", reinterpret_cast<void*>(&BeginARPSweep)},
        {"TakeLateARP", reinterpret_cast<void*>(&TakeLateARP)},
        {nullptr, nullptr},
    };
    return table;
}
