// The helper's serving loop: requests from the pair, checked and refused or handed to the ARP engine
// and the echoes, and their outcomes written back, on one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>

#include "platform/net/classify.h"
#include "platform/net/helper_protocol.h"
#include "platform/net/netlink.h"
#include "platform/raw_helper/arp_engine.h"
#include "platform/raw_helper/echoes.h"
#include "platform/raw_helper/frame_pacer.h"
#include "platform/raw_helper/name_queries.h"

namespace platform::raw_helper {

struct Sockets {
    int pair = -1;      // the client's end, SOCK_SEQPACKET
    int packet = -1;    // AF_PACKET datagram socket for ARP, reply filter locked
    int raw_icmp = -1;  // raw ICMP socket, or -1 where ping sockets are allowed
};

class Server {
public:
    Server(const Sockets& sockets, net::RouteSession& routes);
    // Serves until the client's end closes (0) or a socket fails for good (1).
    int run();

private:
    // False once the client's end has closed.
    bool read_requests();
    void handle(const std::uint8_t* message, std::size_t length, bool truncated);
    void resolve(const net::helper::Request& request, const net::Target& target);
    void echo(const net::helper::Request& request, const net::Target& target);
    void name_query(const net::helper::Request& request, const net::Target& target);
    // The answer the target has just given ARP, asked from where the kernel would send to it now.
    std::optional<ArpEngine::Answer> answered(const net::helper::Request& request, const net::Target& target,
                                              Clock::time_point now) const;
    void answer(const net::helper::Reply& reply);
    // False when the pair failed.
    bool write_answers();

    Sockets sockets_;
    net::RouteSession& routes_;
    FramePacer pacer_;  // every frame the helper sends, whoever asked for it
    ArpEngine arp_;
    Echoes echoes_;
    NameQueries names_;
    std::deque<net::helper::Reply::Wire> unsent_;  // outcomes the pair had no room for yet
};

}  // namespace platform::raw_helper
