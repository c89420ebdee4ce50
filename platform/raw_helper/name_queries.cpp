// Building and sending the own-name queries.
#include "platform/raw_helper/name_queries.h"

#include <algorithm>

#include "platform/net/name_answers.h"
#include "platform/net/wire.h"

namespace platform::raw_helper {

void NameQueries::add(std::uint32_t id, const ArpEngine::Answer& answer, std::uint32_t destination, Protocol protocol,
                      std::uint16_t query_id, std::uint16_t client_port) {
    net::UdpDatagram datagram;
    datagram.source = answer.sender.source;
    datagram.destination = destination;
    datagram.identification = identification_++;
    datagram.source_port = client_port;
    if (protocol == Protocol::NetBios) {
        datagram.destination_port = net::kNetBiosNamePort;
        datagram.payload = net::NodeStatusQuery(query_id);
    } else {
        datagram.destination_port = net::kMdnsPort;
        datagram.payload = net::ReversePointerQuery(query_id, destination);
    }
    waiting_.push_back(Built{id, answer.sender.wireless ? FramePacer::Medium::Wireless : FramePacer::Medium::Wired,
                             answer.sender.interface_index, answer.mac, datagram.write()});
}

bool NameQueries::has(std::uint32_t id) const {
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const Built& query) { return query.id == id; });
}

std::optional<NameQueries::Sent> NameQueries::turn(Clock::time_point now) {
    // Straight to the MAC that answered: the lane of frames to answered hosts.
    if (waiting_.empty() || !pacer_.take(now, waiting_.front().medium, FramePacer::Cast::ToAnswered))
        return std::nullopt;
    const Built query = std::move(waiting_.front());
    waiting_.pop_front();
    const bool sent = to_answered_(query.interface_index, query.mac, query.frame.data(), query.frame.size());
    return Sent{query.id, sent ? std::optional<Clock::time_point>(now) : std::nullopt};
}

std::optional<Clock::time_point> NameQueries::next_due() const {
    if (waiting_.empty()) return std::nullopt;
    return pacer_.next_slot(FramePacer::Cast::ToAnswered);
}

}  // namespace platform::raw_helper
