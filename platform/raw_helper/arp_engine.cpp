// The ARP engine's turns and its reply filter.
#include "platform/raw_helper/arp_engine.h"

#include <sys/socket.h>

#include <algorithm>
#include <vector>

namespace platform::raw_helper {

using net::ArpPacket;

void ArpEngine::add(std::uint32_t id, const Asker& asker, std::uint32_t target, Clock::time_point now) {
    probes_[id] = Probe{asker, target, now};
    ids_by_target_.emplace(target, id);
}

void ArpEngine::send_due(Requests which, Clock::time_point now) {
    for (auto& [id, probe] : probes_) {
        if (probe.sent >= kAttempts || probe.due > now) continue;
        if ((which == Requests::First) != (probe.sent == 0)) continue;
        const auto medium = probe.asker.wireless ? FramePacer::Medium::Wireless : FramePacer::Medium::Wired;
        if (!pacer_.take(now, medium)) return;
        ArpPacket request;
        request.operation = ArpPacket::kRequest;
        request.sender_mac = probe.asker.own_mac;
        request.sender_ip = probe.asker.source;
        request.target_ip = probe.target;
        std::uint8_t packet[ArpPacket::kWireSize];
        request.write(packet);
        if (!link_.broadcast(probe.asker.interface_index, packet, sizeof packet)) {
            probe.due = now + std::chrono::milliseconds(1);
            continue;
        }
        if (probe.sent == 0) probe.first_sent = now;
        ++probe.sent;
        probe.due = probe.first_sent + probe.sent * kRequestEvery;
    }
}

bool ArpEngine::drain(Clock::time_point now, bool& emptied, const OnEnded& ended) {
    emptied = false;
    std::uint8_t buffer[256];
    for (int read = 0; read < kMostReadInOneTurn; ++read) {
        Link::Received received;
        switch (link_.receive(buffer, sizeof buffer, received)) {
            case Link::Read::Empty: emptied = true; return true;
            case Link::Read::Failed: return false;
            case Link::Read::Packet: break;
        }
        if (received.outgoing) continue;
        const std::optional<ArpPacket> reply = ArpPacket::read(buffer, received.length);
        if (!reply || reply->operation != ArpPacket::kReply) continue;
        for (auto [it, end] = ids_by_target_.equal_range(reply->sender_ip); it != end;) {
            const auto found = probes_.find(it->second);
            const Probe& probe = found->second;
            if (probe.sent == 0 || probe.asker.interface_index != received.interface_index ||
                probe.asker.source != reply->target_ip || probe.asker.own_mac != reply->target_mac) {
                ++it;
                continue;
            }
            remember(reply->sender_ip, Answer{probe.asker, reply->sender_mac, now});
            ended(Ended{found->first, probe.target, reply->sender_mac});
            probes_.erase(found);
            it = ids_by_target_.erase(it);
        }
    }
    return true;
}

void ArpEngine::end_over(Clock::time_point now, bool emptied, const OnEnded& ended) {
    for (auto it = probes_.begin(); it != probes_.end();) {
        const Probe& probe = it->second;
        const bool listened = probe.sent >= kAttempts && now >= probe.first_sent + kListenFor;
        if (!listened || (!emptied && now < probe.first_sent + kListenFor + kLongestDrain)) {
            ++it;
            continue;
        }
        ended(Ended{it->first, probe.target, std::nullopt});
        for (auto [at, end] = ids_by_target_.equal_range(probe.target); at != end; ++at)
            if (at->second == it->first) {
                ids_by_target_.erase(at);
                break;
            }
        it = probes_.erase(it);
    }
}

bool ArpEngine::turn(Clock::time_point now, const OnEnded& ended) {
    send_due(Requests::First, now);
    bool emptied = false;
    if (!drain(now, emptied, ended)) return false;
    send_due(Requests::Again, now);
    end_over(now, emptied, ended);
    return true;
}

std::optional<Clock::time_point> ArpEngine::next_due() const {
    std::optional<Clock::time_point> next;
    for (const auto& [id, probe] : probes_) {
        const Clock::time_point when =
            probe.sent >= kAttempts ? probe.first_sent + kListenFor : std::max(probe.due, pacer_.next_slot());
        next = next ? std::min(*next, when) : when;
    }
    return next;
}

std::optional<ArpEngine::Answer> ArpEngine::recent(std::uint32_t address, Clock::time_point now) const {
    const auto found = answers_.find(address);
    if (found == answers_.end() || now - found->second.when > kAnswerKept) return std::nullopt;
    return found->second;
}

void ArpEngine::remember(std::uint32_t address, const Answer& answer) {
    // A sweep adds at most 254; past this many the stale ones are forgotten.
    constexpr std::size_t kKept = 4096;
    if (answers_.size() >= kKept)
        std::erase_if(answers_, [&](const auto& entry) { return answer.when - entry.second.when > kAnswerKept; });
    answers_[address] = answer;
}

bool AttachAndLockReplyFilter(int packet_socket) {
    std::vector<sock_filter> program = net::ArpReplyFilter();
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    const int locked = 1;
    return setsockopt(packet_socket, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0 &&
           setsockopt(packet_socket, SOL_SOCKET, SO_LOCK_FILTER, &locked, sizeof locked) == 0;
}

}  // namespace platform::raw_helper
