// The ARP engine's turns, its schedule of requests, and its reply filter.
#include "platform/raw_helper/arp_engine.h"

#include <sys/socket.h>

#include <algorithm>
#include <vector>

namespace platform::raw_helper {

using net::ArpPacket;

ArpEngine::Added ArpEngine::add(std::uint32_t id, const ArpSender& sender, net::Ipv4 target, bool late) {
    // A second resolution under one id would give that id two outcomes, the second taken for the first's.
    if (by_id_.contains(id)) return Added::IdInFlight;
    const Serial serial = ++last_serial_;
    resolving_.emplace(serial, Resolving{id, sender, target, late});
    by_target_.emplace(target, serial);
    by_id_.emplace(id, serial);
    first_.push_back(serial);
    return Added::Asking;
}

ArpEngine::Footprint ArpEngine::footprint() const {
    std::size_t queued = first_.size() + wave_.size() + seconds_sent_.size();
    // Serials of ended resolutions count too until they are pruned, so this can exceed what is
    // still being resolved.
    for (const std::deque<Round>* rounds : {&seconds_, &thirds_})
        for (const Round& round : *rounds) queued += round.size();
    return {resolving_.size(), by_target_.size() + by_id_.size(), queued, answers_.size()};
}

Clock::time_point ArpEngine::listened_until(const Resolving& resolving) const {
    const Clock::time_point usual = std::max(resolving.first_sent + kListenFor, resolving.last_sent + kListenAfterLast);
    return resolving.silent ? std::max(usual, resolving.first_sent + kListenLate) : usual;
}

void ArpEngine::prune_heads() {
    const auto drop_ended = [&](Round& round) {
        while (!round.empty() && !resolving_.contains(round.front())) round.pop_front();
    };
    drop_ended(first_);
    for (std::deque<Round>* rounds : {&seconds_, &thirds_}) {
        while (!rounds->empty()) {
            drop_ended(rounds->front());
            if (!rounds->front().empty()) break;
            rounds->pop_front();
            // The round of second requests is over: the third round takes its order rotated by half.
            if (rounds == &seconds_ && !seconds_sent_.empty()) {
                Round third(seconds_sent_.begin(), seconds_sent_.end());
                // Second requests sent in the order 4, 3, 2, 1 give the third round 2, 1, 4, 3;
                // with five, 5, 4, 3, 2, 1 gives 3, 2, 1, 5, 4.
                std::rotate(third.begin(), third.begin() + static_cast<std::ptrdiff_t>(third.size() / 2), third.end());
                thirds_.push_back(std::move(third));
                seconds_sent_.clear();
            }
        }
    }
}

void ArpEngine::close_wave(Clock::time_point now) {
    if (wave_.empty()) return;
    // The wave stays open only while first requests still wait and it is both short and young
    // enough; otherwise its second requests could be held up behind a long queue of first ones.
    if (!first_.empty() && wave_.size() < kLongestWave && now - wave_began_ < kRequestEvery) return;
    // Reversed: first requests sent as 1, 2, 3, 4 are repeated as 4, 3, 2, 1. The head is then the
    // one asked last, so once it is due, those behind it are due as well.
    seconds_.emplace_back(wave_.rbegin(), wave_.rend());
    wave_.clear();
}

ArpEngine::Round* ArpEngine::due_queue(Clock::time_point now) {
    // Retries first: the listening times of their addresses are running. One that is not due yet
    // holds no other request back.
    for (std::deque<Round>* rounds : {&thirds_, &seconds_})
        if (!rounds->empty() && resolving_.at(rounds->front().front()).last_sent + kRequestEvery <= now)
            return &rounds->front();
    return first_.empty() ? nullptr : &first_;
}

void ArpEngine::send(Resolving& resolving, Clock::time_point now) {
    ArpPacket request;
    request.operation = ArpPacket::kRequest;
    request.sender_mac = resolving.sender.own_mac;
    request.sender_ip = resolving.sender.source;
    request.target_ip = resolving.target;
    std::uint8_t packet[ArpPacket::kWireSize];
    request.write(packet);
    if (!link_.broadcast(resolving.sender.interface_index, packet, sizeof packet)) return;  // again at the next slot
    if (resolving.sent == 0) resolving.first_sent = now;
    resolving.last_sent = now;
    ++resolving.sent;
}

void ArpEngine::send_next(Clock::time_point now) {
    prune_heads();
    Round* const queue = due_queue(now);
    if (!queue) return;
    const Serial serial = queue->front();
    Resolving& resolving = resolving_.at(serial);
    // Without a slot nothing changes, and the same serial is tried in a later turn.
    if (!pacer_.take(now, resolving.sender.wireless ? FramePacer::Medium::Wireless : FramePacer::Medium::Wired)) return;
    const int before = resolving.sent;
    send(resolving, now);
    // An unchanged count means the broadcast failed: the serial keeps its place at the head,
    // though the slot is spent.
    if (resolving.sent == before) return;
    // This may empty a round, but the round itself stays in its deque until prune_heads below, so
    // the comparison with seconds_.front() still holds.
    queue->pop_front();
    if (queue == &first_) {
        if (wave_.empty()) wave_began_ = now;
        wave_.push_back(serial);
    } else if (!seconds_.empty() && queue == &seconds_.front()) {
        seconds_sent_.push_back(serial);
    }
    prune_heads();
}

bool ArpEngine::drain(Clock::time_point now, bool& emptied, const OnEnded& ended) {
    emptied = false;
    std::uint8_t buffer[256];
    for (int read = 0; read < kMostReadInOneTurn; ++read) {
        PacketLink::Received received;
        switch (link_.receive(buffer, sizeof buffer, received)) {
            case PacketLink::Read::Empty: emptied = true; return true;
            case PacketLink::Read::Failed: return false;
            case PacketLink::Read::Packet: break;
        }
        if (received.outgoing) continue;
        const std::optional<ArpPacket> reply = ArpPacket::read(buffer, received.length);
        if (!reply || reply->operation != ArpPacket::kReply || !net::IsUnicast(reply->sender_mac)) continue;
        // Those resolving the answer's sender, collected first: ending one changes the index walked.
        std::vector<Serial> answered;
        for (auto [it, end] = by_target_.equal_range(reply->sender_ip); it != end; ++it) {
            const auto found = resolving_.find(it->second);
            if (found == resolving_.end()) continue;
            const Resolving& resolving = found->second;
            if (resolving.target != reply->sender_ip || resolving.sent == 0 ||
                resolving.sender.interface_index != received.interface_index ||
                resolving.sender.source != reply->target_ip || resolving.sender.own_mac != reply->target_mac)
                continue;
            answered.push_back(found->first);
        }
        for (const Serial serial : answered) {
            const auto found = resolving_.find(serial);
            if (found == resolving_.end()) continue;
            pacer_.answered(now - found->second.last_sent, now);
            remember(reply->sender_ip, Answer{found->second.sender, reply->sender_mac, now});
            ended(Ended{found->second.id, found->second.target, reply->sender_mac});
            erase(found);
        }
    }
    return true;
}

void ArpEngine::erase(std::unordered_map<Serial, Resolving>::iterator resolving) {
    // Several serials may share the target, so only the pair with this serial goes; the loop must
    // stop there, as its iterator is no longer valid.
    for (auto [at, end] = by_target_.equal_range(resolving->second.target); at != end; ++at)
        if (at->second == resolving->first) {
            by_target_.erase(at);
            break;
        }
    if (const auto id = by_id_.find(resolving->second.id); id != by_id_.end() && id->second == resolving->first)
        by_id_.erase(id);
    resolving_.erase(resolving);
}

void ArpEngine::end_over(Clock::time_point now, bool emptied, const OnEnded& ended) {
    for (auto it = resolving_.begin(); it != resolving_.end();) {
        Resolving& resolving = it->second;
        const bool listened = resolving.sent >= kAttempts && now >= listened_until(resolving);
        if (!listened || (!emptied && now < listened_until(resolving) + kLongestDrain)) {
            ++it;
            continue;
        }
        if (resolving.late && !resolving.silent) {
            resolving.silent = true;
            ended(Ended{resolving.id, resolving.target, std::nullopt, true});
            ++it;
            continue;
        }
        ended(Ended{resolving.id, resolving.target, std::nullopt});
        const auto next = std::next(it);
        erase(it);
        it = next;
    }
}

bool ArpEngine::turn(Clock::time_point now, const OnEnded& ended) {
    bool emptied = false;
    if (!drain(now, emptied, ended)) return false;
    // Closed before sending, so that a wave grown old offers its second requests in this turn, and
    // again after, as the send may have used up first_ or filled the wave.
    close_wave(now);
    send_next(now);
    close_wave(now);
    end_over(now, emptied, ended);
    prune_heads();
    return true;
}

std::optional<Clock::time_point> ArpEngine::next_due() const {
    std::optional<Clock::time_point> next;
    const auto consider = [&](Clock::time_point when) { next = next ? std::min(*next, when) : when; };
    for (const auto& [serial, resolving] : resolving_)
        if (resolving.sent >= kAttempts) consider(listened_until(resolving));
    // The heads are addresses still being asked (every turn ends by pruning them).
    const auto head_due = [&](const std::deque<Round>& rounds) {
        if (rounds.empty() || rounds.front().empty()) return;
        const auto head = resolving_.find(rounds.front().front());
        // A retry needs both its own interval to have passed and a free slot, so the later of the
        // two counts.
        if (head != resolving_.end()) consider(std::max(head->second.last_sent + kRequestEvery, pacer_.next_slot()));
    };
    head_due(thirds_);
    head_due(seconds_);
    if (!first_.empty()) consider(pacer_.next_slot());
    // A wave still open with first requests waiting ends when its oldest is old enough.
    if (!wave_.empty() && !first_.empty()) consider(wave_began_ + kRequestEvery);
    return next;
}

std::optional<ArpEngine::Answer> ArpEngine::recent(net::Ipv4 address, Clock::time_point now) const {
    const auto found = answers_.find(address);
    if (found == answers_.end() || now - found->second.when > kAnswerKept) return std::nullopt;
    return found->second;
}

void ArpEngine::remember(net::Ipv4 address, const Answer& answer) {
    // A sweep adds at most 254; past this many the stale ones are forgotten, and should there be
    // none (this many hosts answering within the time kept), the oldest.
    if (!answers_.contains(address) && answers_.size() >= kMostAnswersKept) {
        std::erase_if(answers_, [&](const auto& entry) { return answer.when - entry.second.when > kAnswerKept; });
        if (answers_.size() >= kMostAnswersKept)
            answers_.erase(std::min_element(answers_.begin(), answers_.end(), [](const auto& a, const auto& b) {
                return a.second.when < b.second.when;
            }));
    }
    answers_[address] = answer;
}

bool AttachAndLockReplyFilter(int packet_socket) {
    std::vector<sock_filter> program = net::ArpReplyFilter();
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    const int locked = 1;
    // The order matters: once locked, the socket accepts no other filter. If attaching fails, the
    // lock is not tried, and true means both calls succeeded.
    return setsockopt(packet_socket, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0 &&
           setsockopt(packet_socket, SOL_SOCKET, SO_LOCK_FILTER, &locked, sizeof locked) == 0;
}

}  // namespace platform::raw_helper
