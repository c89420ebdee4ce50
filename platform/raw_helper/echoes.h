// The helper's echoes: one echo request without data to a host, sent on the packet socket straight
// to the MAC address that has just answered ARP (so that the kernel does not resolve the host a
// second time), else on the raw ICMP socket the kernel's way; and, on the raw socket, the replies,
// matched to their requests by sender, identifier and sequence, many in flight at once.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>

#include "platform/raw_helper/arp_engine.h"

namespace platform::raw_helper {

class Echoes {
public:
    // `packet_socket` sends to an answered MAC; `raw_icmp` (-1 where there is none) sends the kernel's
    // way and receives every echo reply of the machine.
    Echoes(int packet_socket, int raw_icmp) : packet_(packet_socket), raw_(raw_icmp) {}

    bool waits_for_replies() const { return raw_ >= 0; }

    // Sends the echo as an IPv4 datagram of its own to the MAC address that answered: on the wire it
    // is what the kernel would send. False when the socket refused it.
    bool send_to_answered(const ArpEngine::Answer& answer, std::uint32_t destination, std::uint16_t identifier,
                          std::uint16_t sequence);
    // Sends it on the raw socket, which the kernel routes. False when there is none or it refused.
    bool send_raw(std::uint32_t destination, std::uint16_t identifier, std::uint16_t sequence);

    // Waits for the reply to an echo sent at `sent_at`, until `deadline`.
    void wait_for(std::uint32_t id, std::uint32_t destination, std::uint16_t identifier, std::uint16_t sequence,
                  Clock::time_point sent_at, Clock::time_point deadline);
    std::size_t in_flight() const { return waiting_.size(); }

    struct Ended {
        std::uint32_t id;
        Clock::time_point sent_at;
        std::optional<Clock::time_point> received_at;  // none: no reply before its deadline
    };
    using OnEnded = std::function<void(const Ended&)>;
    // Reads the replies queued on the raw socket and ends the waits that are over.
    void turn(Clock::time_point now, const OnEnded& ended);
    std::optional<Clock::time_point> next_due() const;

private:
    struct Waiting {
        std::uint32_t id;
        std::uint32_t destination;
        std::uint16_t identifier;
        std::uint16_t sequence;
        Clock::time_point sent_at;
        Clock::time_point deadline;
    };
    const int packet_;
    const int raw_;
    std::uint16_t identification_ = 0;
    std::list<Waiting> waiting_;
};

}  // namespace platform::raw_helper
