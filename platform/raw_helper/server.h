// The helper's serving loop: requests from the pair, checked and refused or handed to the ARP engine
// and the echoes, and their outcomes written back, on one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "platform/net/classify.h"
#include "platform/net/helper_protocol.h"
#include "platform/net/netlink.h"
#include "platform/net/unique_fd.h"
#include "platform/raw_helper/arp_engine.h"
#include "platform/raw_helper/echoes.h"
#include "platform/raw_helper/frame_link.h"
#include "platform/raw_helper/frame_pacer.h"
#include "platform/raw_helper/name_queries.h"

namespace platform::raw_helper {

struct Sockets {
    int pair = -1;       // the client's end, SOCK_SEQPACKET
    int packet = -1;     // AF_PACKET datagram socket for ARP, reply filter locked
    int raw_icmp = -1;   // raw ICMP socket, or -1 where ping sockets are allowed
    int pace_lock = -1;  // the helper's network namespace, whose lock the broadcasts on its links take turns under
};

// What the server sends on and asks its routes of: the packet socket and the kernel's tables in the
// helper (SocketLinks), stand-ins in tests. `Sockets::packet` is then only what the serving loop
// waits on for ARP replies (-1: the helper resolves nothing).
struct Links {
    PacketLink arp;
    FrameLink to_answered;  // echoes and name queries straight to an answered MAC
    // Where the kernel would send to an address now, and whether that is a host on a directly
    // connected subnet.
    std::function<net::Target(net::Ipv4 address)> classify;
};
Links SocketLinks(int packet_socket, net::RouteSession& routes);

class Server {
public:
    Server(const Sockets& sockets, Links links);
    // Ends with this when the machine's pace has refused every broadcast for a second.
    static constexpr int kPaceHeldElsewhere = 6;
    // Serves until the client's end closes (0), a socket fails for good (1), or the machine's pace
    // is held elsewhere (kPaceHeldElsewhere).
    int run();

private:
    // False once the client's end has closed.
    bool read_requests();
    // Whether the client's end has closed (or been shut down): a message of zero bytes is not that.
    bool closed_by_client() const;
    // `passed`: the descriptors the message carried (a name query's socket).
    void handle(const std::uint8_t* message, std::size_t length, bool truncated, std::vector<UniqueFd> passed);
    void resolve(const net::helper::Request& request, const net::Target& target);
    void echo(const net::helper::Request& request, const net::Target& target);
    void name_query(const net::helper::Request& request, const net::Target& target, UniqueFd socket);
    // The answer the target has just given ARP, asked from where the kernel would send to it now.
    std::optional<ArpEngine::Answer> answered(const net::helper::Request& request, const net::Target& target,
                                              Clock::time_point now) const;
    void answer(const net::helper::Reply& reply);
    // False when the pair failed.
    bool write_answers();
    // The turns of the ARP engine, the echoes and the name queries, in an order that lets none starve
    // the others. False once the packet socket failed for good.
    bool fair_turns(const ArpEngine::OnEnded& on_arp, const Echoes::OnEnded& on_echo);

    Sockets sockets_;
    std::function<net::Target(net::Ipv4)> classify_;
    MachinePace machine_;  // the broadcasts of every helper on the machine
    FramePacer pacer_;     // every frame the helper sends, whoever asked for it
    ArpEngine arp_;
    Echoes echoes_;
    NameQueries names_;
    int first_turn_ = 0;                           // whose turn comes first for the pacer's next slot
    std::deque<net::helper::Reply::Wire> unsent_;  // outcomes the pair had no room for yet
};

}  // namespace platform::raw_helper
