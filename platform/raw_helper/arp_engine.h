// The helper's ARP engine: asks addresses on the packet socket and matches the replies strictly.
//
// Each address gets up to three requests and an answer counts until 1.1 s after its own first
// request (never less than a second: a client in power save answers at its next beacon, a host
// behind a slow link after a round trip of up to a second), and until
// 350 ms after its last (a beacon interval, 307 ms at the usual DTIM of 3). The socket is bound to
// no interface: each request names its interface, and a reply counts only when it came in on that
// interface, from the address asked, to the address and MAC that asked, and names a unicast MAC
// (net::IsUnicast: a group or all-zero one is no answer).
//
// The schedule. Every request takes a slot of the helper's one pacer (frame_pacer.h). First requests
// go in the order asked. The first requests sent back to back form a wave; when the wave ends
// (nothing more waits for a first request, it holds 64, or its oldest is 350 ms old), its addresses
// still silent get their second request in reverse order, each at least 350 ms after its first
// (past a beacon interval); those still silent after that round get their third in the round's
// order rotated by half, each at least 350 ms after its second. A loss at the tail of one round (an
// access point's queue full) so falls on other addresses in the next, and an address that has
// answered is never asked again. Retries go before first requests: their addresses' listening times are running.
//
// Late listening. An address asked to listen late is told Silent when its usual listening time is
// over, and is then listened for, with no further request, until kListenLate after its first
// request: a device whose power save wakes at every third beacon of a second, or a host behind a
// congested hop, answers within that. Its answer then ends it as any answer does; silence, NoAnswer.
// A fourth request would only help against a loss, and three requests per address are what the
// kernel's own resolution sends.
//
// It runs on the helper's one thread: each turn reads everything queued, and only then sends (at
// most one frame per slot). So a loaded machine that reads late never asks an answering host twice,
// and an answer that came in in time counts however late it is read.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <deque>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/net/helper_protocol.h"
#include "platform/net/wire.h"
#include "platform/raw_helper/frame_pacer.h"

namespace platform::raw_helper {

using Clock = std::chrono::steady_clock;
using net::MacAddress;

// The sender its ARP requests name: the interface, its MAC and the address the kernel would send from.
struct ArpSender {
    int interface_index = 0;
    MacAddress own_mac{};
    net::Ipv4 source;
    bool wireless = false;  // its requests take the pacer's wireless slots
};

// What the engine sends on and reads from: the packet socket, or a stand-in in tests. Two functions
// rather than a class with virtual functions: the sanitizers' check of a virtual call probes memory
// through system calls that the helper's seccomp filter refuses.
struct PacketLink {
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
    // The least time between two requests to one address.
    static constexpr auto kRequestEvery = std::chrono::milliseconds(350);
    // From an address's first request, and from its last: an answer counts until both are over.
    static constexpr auto kListenFor = std::chrono::milliseconds(1100);
    static constexpr auto kListenAfterLast = std::chrono::milliseconds(350);
    // From an address's first request: how long one asked to listen late is listened for.
    static constexpr auto kListenLate = std::chrono::milliseconds(net::helper::kListenLateMs);
    // The most first requests in one wave: as many as an access point's shortest queue holds, and so
    // few that each address's retries come soon after its first request (a reversed round of n
    // addresses puts up to 350 + 2n ms between the wave's first address's first and second requests),
    // so that a full /24 is over in about 1.4 s.
    static constexpr std::size_t kLongestWave = 64;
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
        net::Ipv4 target;
        std::optional<MacAddress> mac;  // none: no answer in time
        // No answer in the usual time, and listened for on: another outcome follows.
        bool listening_late = false;
    };
    using OnEnded = std::function<void(const Ended&)>;

    struct Answer {
        ArpSender sender;
        MacAddress mac{};
        Clock::time_point when;
    };

    // Every request takes its slot from `pacer`, which the helper's other senders share.
    ArpEngine(PacketLink link, FramePacer& pacer) : link_(std::move(link)), pacer_(pacer) {}

    // Starts asking `target` for the request `id`: its first request waits for its turn and a slot.
    // Unless a request of that id is still being asked: that one goes on, and this one is refused
    // (its outcome is the caller's to give at once).
    // `late`: listened for until kListenLate after its first request (see above).
    enum class Added { Asking, IdInFlight };
    Added add(std::uint32_t id, const ArpSender& sender, net::Ipv4 target, bool late = false);
    std::size_t in_flight() const { return resolving_.size(); }
    bool asking(std::uint32_t id) const { return by_id_.contains(id); }

    // What the engine holds, for the tests: none of it may outlive the outcomes it serves.
    struct Footprint {
        std::size_t resolving = 0;  // requests being asked
        std::size_t indexed = 0;    // their entries by target and by id
        std::size_t queued = 0;     // entries in the rounds of requests (ended ones until passed over)
        std::size_t answers = 0;    // answers kept for the echo
    };
    Footprint footprint() const;
    // Answers kept at most, however many hosts answer: the oldest go first.
    static constexpr std::size_t kMostAnswersKept = 4096;

    // One turn: sends what is due, reads what came in, ends what is over. False once the link failed
    // for good.
    bool turn(Clock::time_point now, const OnEnded& ended);
    // When the next request or end is due; none when nothing is asked.
    std::optional<Clock::time_point> next_due() const;

    // The latest answer from `address`, if it is at most kAnswerKept old.
    std::optional<Answer> recent(net::Ipv4 address, Clock::time_point now) const;

private:
    // The key of an address being resolved: a client may use a request id again once it ended.
    using Serial = std::uint64_t;
    // An address being resolved for one request: who asks, and the requests sent so far.
    struct Resolving {
        std::uint32_t id;
        ArpSender sender;
        net::Ipv4 target;
        bool late = false;
        int sent = 0;
        Clock::time_point first_sent{};
        Clock::time_point last_sent{};
        bool silent = false;  // told Silent: listened for late
    };
    // Addresses being resolved, in the order their next requests go; an ended one is passed over.
    using Round = std::deque<Serial>;

    // False when the link failed; `emptied` tells whether the queue was read to its end.
    bool drain(Clock::time_point now, bool& emptied, const OnEnded& ended);
    // Ends the wave of first requests when it is over: its silent addresses make the next round.
    void close_wave(Clock::time_point now);
    // Sends the next request that is due, if the pacer gives a slot.
    void send_next(Clock::time_point now);
    // The queue whose head is due now, retries first; null when none is.
    Round* due_queue(Clock::time_point now);
    void send(Resolving& resolving, Clock::time_point now);
    void end_over(Clock::time_point now, bool emptied, const OnEnded& ended);
    // Drops an address being resolved whose outcome has been given, with its entries by target and by id.
    void erase(std::unordered_map<Serial, Resolving>::iterator resolving);
    // Drops the ended addresses at the heads of the queues, so that each head is one still asking.
    void prune_heads();
    // The end of the usual listening time, or (told Silent) of the late one.
    Clock::time_point listened_until(const Resolving& resolving) const;
    void remember(net::Ipv4 address, const Answer& answer);

    PacketLink link_;
    FramePacer& pacer_;
    Serial last_serial_ = 0;
    std::unordered_map<Serial, Resolving> resolving_;
    std::multimap<net::Ipv4, Serial> by_target_;
    std::unordered_map<std::uint32_t, Serial> by_id_;  // the client's ids in flight
    Round first_;                                      // waiting for their first request, in the order asked
    std::vector<Serial> wave_;                         // first requests sent since the last wave ended, in order
    Clock::time_point wave_began_{};                   // when the wave's first went out
    std::deque<Round> seconds_;                        // rounds of second requests, each in its wave's reverse order
    std::vector<Serial> seconds_sent_;                 // second requests sent in the front round, in order
    std::deque<Round> thirds_;                       // rounds of third requests, each its second round rotated by half
    std::unordered_map<net::Ipv4, Answer> answers_;  // by address
};

// The kernel passes on only what can be an answer (net::ArpReplyFilter: an IPv4-over-Ethernet ARP
// reply of full length, sent to this machine rather than broadcast). A flood of anything else
// (gratuitous announcements, cut or malformed frames) then never reaches the queue in which the
// real answers wait. The engine's strict matching stays: this only spares it work. Attached and
// locked (SO_LOCK_FILTER), so that nothing later can widen what the socket receives.
bool AttachAndLockReplyFilter(int packet_socket);

}  // namespace platform::raw_helper
