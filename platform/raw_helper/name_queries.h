// The helper's own-name queries: a NetBIOS node status or multicast-DNS reverse query to a host that
// has just answered ARP, built here from a few fields and sent on the packet socket straight to the
// MAC that answered, from the client's UDP port, so that the kernel (whose neighbour table the
// helper cannot write) does not resolve the host a second time. The answer goes to the client's own
// socket. Each waits for a slot of the helper's pacer, in the order asked.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>
#include <optional>
#include <utility>

#include "platform/net/unique_fd.h"
#include "platform/raw_helper/arp_engine.h"
#include "platform/raw_helper/frame_link.h"
#include "platform/raw_helper/frame_pacer.h"

namespace platform::raw_helper {

// Whether `socket` proves that the client holds the port a query leaves from: a UDP socket over
// IPv4, bound to `port` on `source` (or on every address), connected to `destination` at
// `destination_port`. A port bound only elsewhere (on the loopback address, say) may be another's
// on `source`.
bool HoldsQueryPort(int socket, net::Ipv4 source, std::uint16_t port, net::Ipv4 destination,
                    std::uint16_t destination_port);

class NameQueries {
public:
    enum class Protocol { NetBios, Mdns };

    NameQueries(FrameLink to_answered, FramePacer& pacer) : to_answered_(std::move(to_answered)), pacer_(pacer) {}

    // Queues the query `id` to `destination`, which answered as `answer` says, from the port of the
    // client's `socket`, which is held until the query has gone. False, and nothing queued, when
    // `socket` is not the client's socket for this query (HoldsQueryPort).
    bool add(std::uint32_t id, const ArpEngine::Answer& answer, net::Ipv4 destination, Protocol protocol,
             std::uint16_t query_id, std::uint16_t client_port, UniqueFd socket);
    std::size_t in_flight() const { return waiting_.size(); }
    bool has(std::uint32_t id) const;  // a query of that id waits for its slot

    // Sends the next query if the pacer gives a slot: its id, and when it went (none: the socket
    // refused it).
    struct Sent {
        std::uint32_t id;
        std::optional<Clock::time_point> at;
    };
    std::optional<Sent> turn(Clock::time_point now);
    std::optional<Clock::time_point> next_due() const;

private:
    // A query built when it was asked, waiting for its slot.
    struct Built {
        std::uint32_t id;
        FramePacer::Medium medium;
        int interface_index;
        MacAddress mac;
        std::vector<std::uint8_t> frame;
        UniqueFd socket;  // the client's, whose port the query names: nobody else can bind it meanwhile
    };

    const FrameLink to_answered_;
    FramePacer& pacer_;
    std::uint16_t identification_ = 0;
    std::deque<Built> waiting_;
};

}  // namespace platform::raw_helper
