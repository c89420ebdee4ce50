// One echo and its reply, on a ping socket of its own or through the raw-socket helper.
#include "platform/probes/echo_exchange.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "platform/net/classify.h"
#include "platform/net/helper_protocol.h"
#include "platform/net/netlink.h"
#include "platform/net/ping_socket.h"
#include "platform/net/retry.h"
#include "platform/net/stamped_receive.h"
#include "platform/net/unique_fd.h"
#include "platform/net/wire.h"
#include "platform/raw_helper_client/raw_helper_client.h"

namespace platform::echo {
namespace {

using platform::net::EchoHeader;
using namespace platform::net::helper;

std::atomic<std::uint16_t>& sequence() {
    static std::atomic<std::uint16_t> next{0};
    return next;
}

Clock::time_point monotonic(std::uint64_t nanoseconds) {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::nanoseconds(nanoseconds)));
}

std::chrono::milliseconds floored(Clock::duration round_trip) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::max(round_trip, Clock::duration::zero()));
}

// The echo on a ping socket of this process's own. To a host whose ARP answer has just come in to the
// helper, the helper sends it straight to the MAC address that answered, so that the kernel does not
// resolve the host a second time; the reply comes to the ping socket all the same (through its
// identifier, the socket's port).
std::optional<Reply> on_ping_socket(int fd, const net::Target& target, net::Ipv4 destination,
                                    std::chrono::milliseconds timeout,
                                    const std::function<void(Clock::time_point)>& on_sent) {
    net::StampArrivals(fd);  // without it the time of the read stands in
    sockaddr_in bound{};
    bound.sin_family = AF_INET;
    socklen_t bound_length = sizeof bound;
    if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0)
        return std::nullopt;
    EchoHeader request;
    request.identifier = ntohs(bound.sin_port);
    request.sequence = sequence().fetch_add(1);

    std::optional<Clock::time_point> sent_at;
    if (target.reach == net::Reach::Ok && raw_helper::Resolves()) {
        Request send;
        send.kind = Kind::Echo;
        send.flags = kSendOnly;
        send.interface_index = static_cast<std::uint32_t>(target.route.interface_index);
        send.target = destination;
        send.identifier = request.identifier;
        send.sequence = request.sequence;
        const std::optional<net::helper::Reply> sent = raw_helper::Ask(send);
        if (sent && sent->outcome == Outcome::EchoSent) sent_at = monotonic(sent->sent_ns);
    }
    if (!sent_at) {
        std::uint8_t packet[EchoHeader::kWireSize];
        request.write(packet);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination.NetworkOrder();
        sent_at = Clock::now();
        if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return std::nullopt;
    }
    if (on_sent) on_sent(*sent_at);

    const auto deadline = *sent_at + timeout;
    std::uint8_t buffer[1500];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left));
        if (Interrupted(ready)) continue;
        if (ready <= 0) return std::nullopt;
        sockaddr_in from{};
        Clock::time_point received_at;
        const ssize_t length = net::ReceiveStamped(fd, buffer, sizeof buffer, from, received_at);
        if (length <= 0 || net::Ipv4::FromNetworkOrder(from.sin_addr.s_addr) != destination) continue;
        const std::optional<EchoHeader> read =
            net::ReadEchoMessage(buffer, static_cast<std::size_t>(length), net::EchoSocket::Ping);
        if (!read || read->type != 0 || read->code != 0 || read->sequence != request.sequence ||
            read->identifier != request.identifier)
            continue;
        return Reply{net::Ipv4::FromNetworkOrder(from.sin_addr.s_addr), floored(received_at - *sent_at)};
    }
}

// The echo sent by the helper, which waits for its reply on its raw socket (many echoes at once).
std::optional<Reply> through_helper(const net::Target& target, net::Ipv4 destination, std::uint16_t identifier,
                                    std::chrono::milliseconds timeout,
                                    const std::function<void(Clock::time_point)>& on_sent) {
    Request echo;
    echo.kind = Kind::Echo;
    echo.interface_index = static_cast<std::uint32_t>(target.route.interface_index);
    echo.target = destination;
    echo.identifier = identifier;
    echo.sequence = sequence().fetch_add(1);
    echo.wait_ms = static_cast<std::uint32_t>(std::clamp<long long>(timeout.count(), 0, kLongestEchoWaitMs));
    // The helper sends it in its pacer's next slot, a little after this; its own time of sending
    // comes with the outcome, and the round trip is reckoned from that.
    if (on_sent) on_sent(Clock::now());
    const std::optional<net::helper::Reply> outcome = raw_helper::Ask(echo);
    if (!outcome || outcome->outcome != Outcome::EchoReplied) return std::nullopt;
    return Reply{destination, floored(monotonic(outcome->received_ns) - monotonic(outcome->sent_ns))};
}

}  // namespace

std::uint16_t NextIdentifier() {
    static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(getpid())};
    return next.fetch_add(1);
}

bool PingSocketsAllowed() { return static_cast<bool>(net::OpenPingSocket()); }

bool EchoesOverlap() { return PingSocketsAllowed() || raw_helper::Echoes(); }

std::optional<Reply> Exchange(net::Ipv4 destination, std::uint16_t identifier, std::chrono::milliseconds timeout,
                              const std::function<void(Clock::time_point)>& on_sent) {
    const net::Target target = net::Classify(destination);
    if (target.reach != net::Reach::Ok && target.reach != net::Reach::Own) return std::nullopt;
    // A ping socket of its own for each echo; where the system refuses this user one
    // (net.ipv4.ping_group_range), the helper's raw socket; on any other failure no echo at all.
    if (UniqueFd ping = net::OpenPingSocket()) return on_ping_socket(ping.get(), target, destination, timeout, on_sent);
    if (net::PingSocketsRefused(errno) && raw_helper::Echoes())
        return through_helper(target, destination, identifier, timeout, on_sent);
    return std::nullopt;
}

}  // namespace platform::echo
