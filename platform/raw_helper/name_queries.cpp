// Building and sending the own-name queries.
#include "platform/raw_helper/name_queries.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <utility>

#include "platform/net/name_answers.h"
#include "platform/net/wire.h"

namespace platform::raw_helper {

bool HoldsQueryPort(int socket, net::Ipv4 source, std::uint16_t port, net::Ipv4 destination,
                    std::uint16_t destination_port) {
    int type = 0, protocol = 0;
    socklen_t length = sizeof type;
    if (getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_DGRAM) return false;
    length = sizeof protocol;
    // A ping socket is a datagram socket of IPv4 too, and its "port" is an echo identifier.
    if (getsockopt(socket, SOL_SOCKET, SO_PROTOCOL, &protocol, &length) != 0 || protocol != IPPROTO_UDP) return false;
    sockaddr_in local{}, peer{};
    length = sizeof local;
    if (getsockname(socket, reinterpret_cast<sockaddr*>(&local), &length) != 0 || length != sizeof local ||
        local.sin_family != AF_INET)
        return false;
    length = sizeof peer;
    if (getpeername(socket, reinterpret_cast<sockaddr*>(&peer), &length) != 0 || length != sizeof peer ||
        peer.sin_family != AF_INET)
        return false;
    return ntohs(local.sin_port) == port &&
           (local.sin_addr.s_addr == source.NetworkOrder() || local.sin_addr.s_addr == INADDR_ANY) &&
           peer.sin_addr.s_addr == destination.NetworkOrder() && ntohs(peer.sin_port) == destination_port;
}

bool NameQueries::add(std::uint32_t id, const ArpEngine::Answer& answer, net::Ipv4 destination, Protocol protocol,
                      std::uint16_t query_id, std::uint16_t client_port, UniqueFd socket) {
    const std::uint16_t destination_port = protocol == Protocol::NetBios ? net::kNetBiosNamePort : net::kMdnsPort;
    if (!socket || !HoldsQueryPort(socket.get(), answer.sender.source, client_port, destination, destination_port))
        return false;
    net::UdpDatagram datagram;
    datagram.source = answer.sender.source;
    datagram.destination = destination;
    datagram.identification = identification_++;
    datagram.source_port = client_port;
    datagram.destination_port = destination_port;
    datagram.payload = protocol == Protocol::NetBios ? net::NodeStatusQuery(query_id)
                                                     : net::ReversePointerQuery(query_id, destination);
    waiting_.push_back(Built{id, answer.sender.wireless ? FramePacer::Medium::Wireless : FramePacer::Medium::Wired,
                             answer.sender.interface_index, answer.mac, datagram.write(), std::move(socket)});
    return true;
}

bool NameQueries::has(std::uint32_t id) const {
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Built& query) { return query.id == id; });
}

std::optional<NameQueries::Sent> NameQueries::turn(Clock::time_point now) {
    // Straight to the MAC that answered: a frame to an answered host.
    if (waiting_.empty() || !pacer_.take(now, waiting_.front().medium, FramePacer::Cast::ToAnswered))
        return std::nullopt;
    const Built query = std::move(waiting_.front());
    waiting_.pop_front();
    const bool sent = to_answered_(query.interface_index, query.mac, query.frame.data(), query.frame.size());
    return Sent{query.id, sent ? std::optional<Clock::time_point>(now) : std::nullopt};
}

std::optional<Clock::time_point> NameQueries::next_due() const {
    if (waiting_.empty()) return std::nullopt;
    return pacer_.next_slot(FramePacer::Cast::ToAnswered, waiting_.front().medium);
}

}  // namespace platform::raw_helper
