// Whether a /24 is attached, over the sweep's own classification of destinations.
#include "platform/attached_network.h"

#include "platform/net/classify.h"

namespace platform {

bool NetworkIsAttached(net::Ipv4 address) {
    net::RouteSession session;  // one socket for every lookup
    // The first host of an attached network answers at once; a network reached by no link takes
    // one route lookup per address, a few milliseconds in all.
    for (std::uint8_t host = 1; host < 255; ++host) {
        const net::Reach reach = net::Classify(address.WithHost(host), session).reach;
        if (reach == net::Reach::Ok || reach == net::Reach::Own) return true;
    }
    return false;
}

}  // namespace platform
