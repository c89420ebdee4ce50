// The helper's echoes: one echo request without data to a host, sent on the packet socket straight
// to the MAC address that has just answered ARP (so that the kernel does not resolve the host a
// second time), else on the raw ICMP socket the kernel's way; and, on the raw socket, the replies,
// matched to their requests by sender, identifier and sequence, many in flight at once.
//
// An echo waits its turn to go out (the helper's frames keep one pace, whatever its clients ask),
// and counts as in flight from its request to its outcome: one that only sends until it has gone.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <utility>

#include "platform/raw_helper/arp_engine.h"
#include "platform/raw_helper/frame_link.h"
#include "platform/raw_helper/frame_pacer.h"

namespace platform::raw_helper {

class Echoes {
public:
    // `to_answered` sends to an answered MAC; `raw_icmp` (-1 where there is none) sends the kernel's
    // way and receives every echo reply of the machine.
    // Every echo goes in a slot of `pacer`, the one every frame of the helper takes.
    Echoes(FrameLink to_answered, int raw_icmp, FramePacer& pacer)
        : to_answered_(std::move(to_answered)), raw_(raw_icmp), pacer_(pacer) {}

    bool waits_for_replies() const { return raw_ >= 0; }

    struct Asked {
        std::uint32_t id = 0;
        net::Ipv4 destination;
        std::uint16_t identifier = 0;
        std::uint16_t sequence = 0;
        // The host's ARP answer, when it has just answered from where this echo is sent: it goes
        // straight to that MAC. Without one it goes on the raw socket, or (only sending) not at all.
        std::optional<ArpEngine::Answer> answered;
        enum class Wait { ForReply, SendOnly } wait = Wait::ForReply;
        std::chrono::milliseconds wait_for{0};  // ForReply: from when it went out
    };
    // Takes the echo, to go out when its turn comes. An id still in flight (has) is the caller's to
    // refuse first.
    void add(const Asked& asked);
    bool has(std::uint32_t id) const;
    // Queued or awaiting its reply.
    std::size_t in_flight() const { return unsent_.size() + waiting_.size(); }

    struct Ended {
        std::uint32_t id;
        enum class What { Sent, NotSent, Replied, TimedOut } what;
        Clock::time_point sent_at{};
        std::optional<Clock::time_point> received_at;  // Replied
    };
    using OnEnded = std::function<void(const Ended&)>;
    // Sends the queued echoes in the order asked, each in a pacer's slot, reads the replies queued on
    // the raw socket and ends the waits that are over.
    void turn(Clock::time_point now, const OnEnded& ended);
    // When the next wait ends or the first queued echo's slot comes; none when nothing waits.
    std::optional<Clock::time_point> next_due() const;

private:
    static FramePacer::Cast cast_of(const Asked& asked);
    static FramePacer::Medium medium_of(const Asked& asked);
    // Sends the echo as an IPv4 datagram of its own to the MAC address that answered: on the wire it
    // is what the kernel would send. False when the socket refused it.
    bool send_to_answered(const ArpEngine::Answer& answer, net::Ipv4 destination, std::uint16_t identifier,
                          std::uint16_t sequence);
    // Sends it on the raw socket, which the kernel routes. False when there is none or it refused.
    bool send_raw(net::Ipv4 destination, std::uint16_t identifier, std::uint16_t sequence);
    void send_queued(Clock::time_point now, const OnEnded& ended);
    void read_replies(const OnEnded& ended);

    struct Waiting {
        std::uint32_t id;
        net::Ipv4 destination;
        std::uint16_t identifier;
        std::uint16_t sequence;
        Clock::time_point sent_at;
        Clock::time_point deadline;
    };
    const FrameLink to_answered_;
    const int raw_;
    FramePacer& pacer_;
    std::uint16_t identification_ = 0;
    std::list<Asked> unsent_;  // in the order asked
    std::list<Waiting> waiting_;
};

}  // namespace platform::raw_helper
