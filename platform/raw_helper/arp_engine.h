// The helper's ARP engine: asks addresses on the packet socket and matches the replies strictly.
//
// Each address gets three requests, 400 ms apart, and an answer counts until 1.25 s after the first:
// a host whose round trip is up to a second answers the first request in time, and one that missed
// the first two (a lossy link, a sleeping client) still has the third. The socket is bound to no
// interface: each request names its interface, and a reply counts only when it came in on that
// interface, from the address asked, to the address and MAC that asked.
//
// It runs on the helper's one thread: each turn sends the first requests that are due, reads
// everything queued, and only then asks again. So a loaded machine that reads late never asks an
// answering host twice, and an answer that came in in time counts however late it is read.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/net/wire.h"
#include "platform/raw_helper/frame_pacer.h"

namespace platform::raw_helper {

using Clock = std::chrono::steady_clock;
using net::MacAddress;

// Who asks: the interface, its MAC and the address the kernel would send from.
struct Asker {
    int interface_index = 0;
    MacAddress own_mac{};
    std::uint32_t source = 0;  // network byte order
    bool wireless = false;     // its requests take the pacer's wireless slots
};

// What the engine sends on and reads from: the packet socket, or a stand-in in tests. Two functions
// rather than a class with virtual functions: the sanitizers' check of a virtual call probes memory
// through system calls that the helper's seccomp filter refuses.
struct Link {
    // Sends one ARP packet broadcast out of the interface. False when it did not leave for a moment
    // (the device's queue is full) and should be tried again.
    std::function<bool(int interface_index, const std::uint8_t* packet, std::size_t length)> broadcast;
    // Reads one queued packet without waiting into `buffer`: its length, the interface it came in on
    // and whether it is our own, looped back; Empty when the queue is empty.
    struct Received {
        std::size_t length = 0;
        int interface_index = 0;
        bool outgoing = false;
    };
    enum class Read { Packet, Empty, Failed };
    std::function<Read(std::uint8_t* buffer, std::size_t size, Received& received)> receive;
};

class ArpEngine {
public:
    static constexpr int kAttempts = 3;
    static constexpr auto kRequestEvery = std::chrono::milliseconds(400);
    static constexpr auto kListenFor = std::chrono::milliseconds(1250);
    // How long past an address's listening time its end waits for a queue that a turn could not
    // read to the end (a flood): an answer that came in time still counts, within this.
    static constexpr auto kLongestDrain = std::chrono::milliseconds(500);
    // Packets read in one turn at most, so that a flood cannot hold requests back.
    static constexpr int kMostReadInOneTurn = 4096;
    // An answer is kept this long for the echo that follows (the shortest time the kernel holds an
    // entry as confirmed after an answer).
    static constexpr auto kAnswerKept = std::chrono::seconds(15);

    struct Ended {
        std::uint32_t id;
        std::uint32_t target;
        std::optional<MacAddress> mac;  // none: no answer in time
    };
    using OnEnded = std::function<void(const Ended&)>;

    struct Answer {
        Asker asker;
        MacAddress mac{};
        Clock::time_point when;
    };

    // Every request takes its slot from `pacer`, which the helper's other senders share.
    ArpEngine(Link link, FramePacer& pacer) : link_(std::move(link)), pacer_(pacer) {}

    // Starts asking `target` for the request `id`.
    void add(std::uint32_t id, const Asker& asker, std::uint32_t target, Clock::time_point now);
    std::size_t in_flight() const { return probes_.size(); }

    // One turn: sends what is due, reads what came in, ends what is over. False once the link failed
    // for good.
    bool turn(Clock::time_point now, const OnEnded& ended);
    // When the next request or end is due; none when nothing is asked.
    std::optional<Clock::time_point> next_due() const;

    // The latest answer from `address`, if it is at most kAnswerKept old.
    std::optional<Answer> recent(std::uint32_t address, Clock::time_point now) const;

private:
    struct Probe {
        Asker asker;
        std::uint32_t target;
        Clock::time_point due;  // when its next request goes out
        Clock::time_point first_sent{};
        int sent = 0;
    };
    enum class Requests { First, Again };
    void send_due(Requests which, Clock::time_point now);
    // False when the link failed; `emptied` tells whether the queue was read to its end.
    bool drain(Clock::time_point now, bool& emptied, const OnEnded& ended);
    void end_over(Clock::time_point now, bool emptied, const OnEnded& ended);
    void remember(std::uint32_t address, const Answer& answer);

    Link link_;
    FramePacer& pacer_;
    std::unordered_map<std::uint32_t, Probe> probes_;            // by request id
    std::multimap<std::uint32_t, std::uint32_t> ids_by_target_;  // target -> request id
    std::unordered_map<std::uint32_t, Answer> answers_;          // by address
};

// The kernel passes on only what can be an answer (net::ArpReplyFilter: an IPv4-over-Ethernet ARP
// reply of full length, sent to this machine rather than broadcast). A flood of anything else
// (gratuitous announcements, cut or malformed frames) then never reaches the queue in which the
// real answers wait. The engine's strict matching stays: this only spares it work. Attached and
// locked (SO_LOCK_FILTER), so that nothing later can widen what the socket receives.
bool AttachAndLockReplyFilter(int packet_socket);

}  // namespace platform::raw_helper
