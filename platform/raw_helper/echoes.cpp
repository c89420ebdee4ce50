// Sending echoes in their turn and reading their replies on the raw socket.
#include "platform/raw_helper/echoes.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/net/stamped_receive.h"
#include "platform/net/wire.h"

namespace platform::raw_helper {

void Echoes::add(const Asked& asked) { unsent_.push_back(asked); }

bool Echoes::has(std::uint32_t id) const {
    return std::any_of(unsent_.begin(), unsent_.end(), [&](const Asked& asked) { return asked.id == id; }) ||
           std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& waiting) { return waiting.id == id; });
}

bool Echoes::send_to_answered(const ArpEngine::Answer& answer, net::Ipv4 destination, std::uint16_t identifier,
                              std::uint16_t sequence) {
    net::EchoDatagram datagram;
    datagram.source = answer.sender.source;
    datagram.destination = destination;
    datagram.identification = identification_++;
    datagram.echo.identifier = identifier;
    datagram.echo.sequence = sequence;
    std::uint8_t frame[net::EchoDatagram::kWireSize];
    datagram.write(frame);
    return to_answered_(answer.sender.interface_index, answer.mac, frame, sizeof frame);
}

bool Echoes::send_raw(net::Ipv4 destination, std::uint16_t identifier, std::uint16_t sequence) {
    if (raw_ < 0) return false;
    net::EchoHeader request;
    request.identifier = identifier;
    request.sequence = sequence;
    std::uint8_t packet[net::EchoHeader::kWireSize];
    request.write(packet);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination.NetworkOrder();
    return sendto(raw_, packet, sizeof packet, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(sizeof packet);
}

// The pacer's kind of an echo: straight to an answered MAC, a frame to an answered host; the
// kernel's way (taken as wired, as the kernel may resolve the host first), a broadcast.
FramePacer::Cast Echoes::cast_of(const Asked& asked) {
    return asked.answered ? FramePacer::Cast::ToAnswered : FramePacer::Cast::Broadcast;
}

FramePacer::Medium Echoes::medium_of(const Asked& asked) {
    return asked.answered && asked.answered->sender.wireless ? FramePacer::Medium::Wireless : FramePacer::Medium::Wired;
}

void Echoes::send_queued(Clock::time_point now, const OnEnded& ended) {
    while (!unsent_.empty()) {
        const Asked asked = unsent_.front();
        const bool send_only = asked.wait == Asked::Wait::SendOnly;
        // What cannot go out costs no turn: only sending, to a host that has not just answered; or
        // waiting, with no raw socket to hear the reply on.
        const bool can_send = send_only ? asked.answered.has_value() : waits_for_replies();
        // Straight to an answered MAC it leaves on the interface that answered; the kernel's way, on
        // whichever it routes to.
        if (can_send && !pacer_.take(now, medium_of(asked), cast_of(asked))) return;
        unsent_.pop_front();
        bool sent = false;
        if (can_send && asked.answered)
            sent = send_to_answered(*asked.answered, asked.destination, asked.identifier, asked.sequence);
        if (can_send && !sent && !send_only) sent = send_raw(asked.destination, asked.identifier, asked.sequence);
        if (!sent) {
            ended(Ended{asked.id, Ended::What::NotSent});
            continue;
        }
        if (send_only) {
            ended(Ended{asked.id, Ended::What::Sent, now});
            continue;
        }
        waiting_.push_back(
            Waiting{asked.id, asked.destination, asked.identifier, asked.sequence, now, now + asked.wait_for});
    }
}

void Echoes::read_replies(const OnEnded& ended) {
    // Every echo reply of the machine comes in here, ours or not: read even when none is awaited, or
    // it would stay readable. Bounded like the ARP engine's reads, so that another program's ping
    // flood does not hold the loop up.
    std::uint8_t buffer[1500];
    for (int read = 0; read < 4096; ++read) {
        sockaddr_in from{};
        Clock::time_point received_at;
        const ssize_t length = net::ReceiveStamped(raw_, buffer, sizeof buffer, from, received_at, MSG_DONTWAIT);
        if (length < 0) break;  // empty, or a transient error: the deadline ends the waits
        const std::optional<net::EchoHeader> reply =
            net::ReadEchoMessage(buffer, static_cast<std::size_t>(length), net::EchoSocket::Raw);
        if (!reply || reply->type != 0 || reply->code != 0) continue;
        const auto match = std::find_if(waiting_.begin(), waiting_.end(), [&](const Waiting& waiting) {
            return net::Ipv4::FromNetworkOrder(from.sin_addr.s_addr) == waiting.destination &&
                   waiting.identifier == reply->identifier && waiting.sequence == reply->sequence;
        });
        if (match == waiting_.end()) continue;
        ended(Ended{match->id, Ended::What::Replied, match->sent_at, std::max(received_at, match->sent_at)});
        waiting_.erase(match);
    }
}

void Echoes::turn(Clock::time_point now, const OnEnded& ended) {
    send_queued(now, ended);
    if (raw_ >= 0) read_replies(ended);
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (now < it->deadline) {
            ++it;
            continue;
        }
        ended(Ended{it->id, Ended::What::TimedOut, it->sent_at});
        it = waiting_.erase(it);
    }
}

std::optional<Clock::time_point> Echoes::next_due() const {
    std::optional<Clock::time_point> next;
    for (const Waiting& waiting : waiting_) next = next ? std::min(*next, waiting.deadline) : waiting.deadline;
    if (!unsent_.empty()) {
        const Clock::time_point slot = pacer_.next_slot(cast_of(unsent_.front()), medium_of(unsent_.front()));
        next = next ? std::min(*next, slot) : slot;
    }
    return next;
}

}  // namespace platform::raw_helper
