// What crosses the socket pair between the window's program and its raw-socket helper: requests of a
// few fixed fields one way, outcomes the other, one message each (SOCK_SEQPACKET keeps them whole).
//
// A request never carries frame bytes: the helper builds every frame from these fields, so a client
// (the window, or anyone who starts the helper directly) can make it send nothing but a well-formed
// ARP request, an echo without data or a host's own-name query (NetBIOS node status, multicast-DNS
// reverse lookup), from this machine's own address and MAC, to an on-link host.
// Fields are little-endian on the wire, addresses as their four bytes in network order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/net/ipv4.h"
#include "platform/net/wire.h"

namespace platform::net::helper {

constexpr std::uint8_t kVersion = 1;
// Requests a client may have in flight at once, resolutions and echoes together (an echo counts until
// its outcome, one that only sends until it is sent); past this the helper refuses with Busy. A sweep
// needs at most two resolutions per address of its /24 and one echo per host.
constexpr std::size_t kMostInFlight = 1024;
// The longest echo wait a request may ask for.
constexpr std::uint32_t kLongestEchoWaitMs = 10'000;

enum class Kind : std::uint8_t {
    Resolve = 1,  // ARP: who has `target`?
    Echo = 2,     // one echo request without data to `target`
    // A host's own-name query to `target`, which has just answered ARP, sent straight to its MAC so
    // that the kernel does not resolve it again: `identifier` is the query's id, `sequence` the
    // client's UDP port (1024 and up) that the answer comes back to; always send-only. The message
    // carries the client's socket of that port (SCM_RIGHTS): UDP over IPv4, bound to `sequence` on
    // the address the query leaves from (or on every address) and connected to the host's port of
    // the query. So the query leaves only from a port the client holds; the helper keeps the socket
    // until the query has gone, so that nobody else can take the port meanwhile.
    NameQuery = 3,
    // Is the helper serving? Answered at once with Alive, whatever else is queued or in flight; it
    // sends nothing and holds nothing. Every field but the id is zero. A client with requests in
    // flight asks it when the helper has been quiet a while, to tell a slow sweep from a stuck helper.
    Alive = 4,
};

enum RequestFlags : std::uint8_t {
    kWirelessPace = 1,  // Resolve: the interface is wireless, space the first requests out
    kSendOnly = 2,      // Echo: the reply comes to the client's own ping socket; only send it
    kNetBiosQuery = 4,  // NameQuery: NetBIOS node status to port 137
    kMdnsQuery = 8,     // NameQuery: multicast-DNS reverse lookup to port 5353
    // Resolve: past the usual listening time, listen on for a late answer (a device in deep power
    // save, a congested hop) until kListenLateMs after the first request, with no further request.
    // A Silent outcome says the usual time is over; the request's own outcome follows.
    kListenLate = 16,
};
constexpr std::uint32_t kListenLateMs = 3000;
// The lowest client port a name query may name: the helper sends from no service's port.
constexpr std::uint16_t kLowestQueryPort = 1024;

struct Request {
    Kind kind = Kind::Resolve;
    std::uint8_t flags = 0;
    std::uint32_t id = 0;               // the client's, echoed in the outcome
    std::uint32_t interface_index = 0;  // the interface the client expects the target behind
    Ipv4 target;
    std::uint16_t identifier = 0;  // Echo only
    std::uint16_t sequence = 0;    // Echo only
    std::uint32_t wait_ms = 0;     // Echo without kSendOnly: how long to wait for the reply

    static constexpr std::size_t kWireSize = 24;
    using Wire = std::array<std::uint8_t, kWireSize>;
    Wire write() const;
};

enum class Outcome : std::uint8_t {
    Ready = 1,          // the first message, id 0: the helper serves; `mac[0]` tells what it opened
    Answered = 2,       // Resolve: `mac` answered
    NoAnswer = 3,       // Resolve: nothing answered within the listening time
    EchoReplied = 4,    // Echo: the reply came in at `received_ns`, the request went out at `sent_ns`
    EchoSent = 5,       // Echo, kSendOnly: sent at `sent_ns`; the reply comes to the client's socket
    EchoNotSent = 6,    // Echo: the helper cannot send this one (the client may send it itself)
    EchoTimedOut = 7,   // Echo: sent at `sent_ns`, no reply within the wait
    Malformed = 8,      // refused: not a request of this version (id 0 when it had none)
    NotOnLink = 9,      // refused: not a unicast host on a directly connected subnet of that interface
    Busy = 10,          // refused: too many requests in flight
    QuerySent = 11,     // NameQuery: sent at `sent_ns`; the answer comes to the client's socket
    QueryNotSent = 12,  // NameQuery: the host has not just answered ARP (the client sends it itself)
    IdInFlight = 13,    // refused: a request of this id is in flight still (and goes on to its own outcome)
    Alive = 14,         // Alive: the helper serves
    PortNotHeld = 15,   // NameQuery refused: it came without the socket of its port, or with another
    // Resolve with kListenLate: nothing answered within the usual listening time. Not the request's
    // outcome: it stays in flight, listened for, and Answered or NoAnswer follows.
    Silent = 16,
};
constexpr Outcome kLastOutcome = Outcome::Silent;

// What the helper opened, in a Ready outcome's mac[0].
enum ReadyFlags : std::uint8_t {
    kPacketSocket = 1,  // it resolves over ARP itself
    kRawIcmp = 2,       // it sends echoes and waits for their replies (no ping sockets here)
};

struct Reply {
    Kind kind = Kind::Resolve;  // the request's (Resolve for Ready)
    Outcome outcome = Outcome::Malformed;
    std::uint32_t id = 0;
    MacAddress mac{};
    std::uint64_t sent_ns = 0;      // CLOCK_MONOTONIC, which every process of the machine shares
    std::uint64_t received_ns = 0;  // CLOCK_MONOTONIC

    static constexpr std::size_t kWireSize = 32;
    using Wire = std::array<std::uint8_t, kWireSize>;
    Wire write() const;
    static std::optional<Reply> read(const std::uint8_t* in, std::size_t length);
};

// A request, or why it is refused. Anything but exactly one request of this version, with known
// flags, zero reserved bytes and the fields its kind uses (no echo fields on a resolution, no wait
// past the longest), is Malformed; `id` is then the request's own when at least its first eight
// bytes came, else 0.
struct Decoded {
    std::optional<Request> request;
    std::uint32_t id = 0;
};
Decoded ReadRequest(const std::uint8_t* in, std::size_t length);

// Sends `request` on the pair as one message, with `socket` as the descriptor it carries (-1:
// none); what sendmsg returns.
long SendRequest(int pair, const Request& request, int socket = -1);

}  // namespace platform::net::helper
