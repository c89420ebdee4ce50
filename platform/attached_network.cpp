// Whether a /24 is attached, over the sweep's own classification of destinations.
#include "platform/attached_network.h"

#include <arpa/inet.h>

#include "platform/net/classify.h"

namespace platform {

bool NetworkIsAttached(std::uint32_t address) {
    net::RouteSession session;  // one socket for every lookup
    const std::uint32_t network = ntohl(address) & 0xFFFFFF00u;
    // The first host of an attached network answers at once; a network reached by no link takes
    // one route lookup per address, a few milliseconds in all.
    for (std::uint32_t host = 1; host < 255; ++host) {
        const net::Reach reach = net::Classify(htonl(network | host), session).reach;
        if (reach == net::Reach::Ok || reach == net::Reach::Own) return true;
    }
    return false;
}

}  // namespace platform
