// Requests in, outcomes out, one thread.
#include "platform/raw_helper/server.h"

#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include "platform/net/retry.h"

namespace platform::raw_helper {

using namespace net::helper;

namespace {

std::uint64_t nanoseconds(Clock::time_point when) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count());
}

// Outcomes waiting for room on the pair before the helper reads more requests: a client that sends
// and never reads cannot make it hold more than this.
constexpr std::size_t kMostUnsent = 2 * kMostInFlight;

// The packet socket, as the ARP engine sends on it and reads from it.
bool broadcast_on(int fd, int interface_index, const std::uint8_t* packet, std::size_t length) {
    constexpr net::MacAddress kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const sockaddr_ll to = net::LinkDestination(interface_index, ETH_P_ARP, kBroadcast);
    if (sendto(fd, packet, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) return true;
    return errno != ENOBUFS && errno != EAGAIN;  // anything else (the link is down) counts as asked
}

PacketLink::Read receive_from(int fd, std::uint8_t* buffer, std::size_t size, PacketLink::Received& received) {
    for (;;) {
        sockaddr_ll from{};
        socklen_t from_length = sizeof from;
        const ssize_t length = RetryOnInterrupt(
            [&] { return recvfrom(fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &from_length); });
        if (length >= 0) {
            received = {static_cast<std::size_t>(length), from.sll_ifindex, from.sll_pkttype == PACKET_OUTGOING};
            return PacketLink::Read::Packet;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) return PacketLink::Read::Empty;
        // A link that goes down says so once; the socket receives again when it is back.
        if (errno == ENETDOWN || errno == ENOBUFS || errno == ENOMEM) continue;
        return PacketLink::Read::Failed;
    }
}

bool send_to(int fd, int interface_index, const net::MacAddress& mac, const std::uint8_t* datagram,
             std::size_t length) {
    const sockaddr_ll to = net::LinkDestination(interface_index, ETH_P_IP, mac);
    return sendto(fd, datagram, length, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(length);
}

// The descriptors a message carried, each closed with its holder.
std::vector<UniqueFd> passed_descriptors(msghdr& header) {
    std::vector<UniqueFd> passed;
    for (cmsghdr* control = CMSG_FIRSTHDR(&header); control; control = CMSG_NXTHDR(&header, control)) {
        if (control->cmsg_level != SOL_SOCKET || control->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t count = (control->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(control) + i * sizeof(int), sizeof fd);
            passed.emplace_back(fd);
        }
    }
    return passed;
}

}  // namespace

Links SocketLinks(int fd, net::RouteSession& routes) {
    return Links{PacketLink{[fd](int interface_index, const std::uint8_t* packet, std::size_t length) {
                                return broadcast_on(fd, interface_index, packet, length);
                            },
                            [fd](std::uint8_t* buffer, std::size_t size, PacketLink::Received& received) {
                                return receive_from(fd, buffer, size, received);
                            }},
                 [fd](int interface_index, const net::MacAddress& mac, const std::uint8_t* datagram,
                      std::size_t length) { return send_to(fd, interface_index, mac, datagram, length); },
                 [&routes](net::Ipv4 address) { return net::Classify(address, routes); }};
}

Server::Server(const Sockets& sockets, Links links)
    : sockets_(sockets),
      classify_(std::move(links.classify)),
      machine_(sockets.pace_lock),
      pacer_(&machine_),
      arp_(std::move(links.arp), pacer_),
      echoes_(links.to_answered, sockets.raw_icmp, pacer_),
      names_(std::move(links.to_answered), pacer_) {}

void Server::answer(const Reply& reply) { unsent_.push_back(reply.write()); }

bool Server::write_answers() {
    while (!unsent_.empty()) {
        const ssize_t sent = RetryOnInterrupt([&] {
            return send(sockets_.pair, unsent_.front().data(), unsent_.front().size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        });
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (sent < 0) return false;
        unsent_.pop_front();
    }
    return true;
}

bool Server::read_requests() {
    // A request is 24 bytes; anything longer is read only far enough to know it is too long.
    std::uint8_t message[64];
    for (int read = 0; read < 256 && unsent_.size() < kMostUnsent; ++read) {
        // recvmsg, not recv: the packet socket alone is read with recvfrom, which a test can then
        // hold back on its own (strace's fault injection names the call).
        iovec data{message, sizeof message};
        // Room for the one socket a name query carries, and a few more that a client may send:
        // whatever comes is closed with its message unless a query keeps it.
        alignas(cmsghdr) char control[CMSG_SPACE(4 * sizeof(int))];
        msghdr header{};
        header.msg_iov = &data;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t length = RetryOnInterrupt(
            [&] { return recvmsg(sockets_.pair, &header, MSG_DONTWAIT | MSG_TRUNC | MSG_CMSG_CLOEXEC); });
        std::vector<UniqueFd> passed = passed_descriptors(header);
        if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (length < 0) return false;  // the pair failed: the helper's work is over
        // Zero bytes is either the client's end closed, or a message of no bytes (Malformed, as
        // any other that is not a request; what is in flight goes on).
        if (length == 0 && closed_by_client()) return false;
        const bool truncated = static_cast<std::size_t>(length) > sizeof message;
        handle(message, truncated ? sizeof message : static_cast<std::size_t>(length), truncated, std::move(passed));
    }
    return true;
}

bool Server::closed_by_client() const {
    pollfd closed{sockets_.pair, POLLRDHUP, 0};
    return poll(&closed, 1, 0) != 0 && (closed.revents & (POLLHUP | POLLRDHUP | POLLERR | POLLNVAL));
}

void Server::handle(const std::uint8_t* message, std::size_t length, bool truncated, std::vector<UniqueFd> passed) {
    const Decoded decoded = ReadRequest(message, truncated ? Request::kWireSize + 1 : length);
    // Only a name query carries a descriptor, its socket.
    if (!decoded.request || (decoded.request->kind != Kind::NameQuery && !passed.empty())) {
        answer(Reply{Kind::Resolve, Outcome::Malformed, decoded.id});
        return;
    }
    const Request& request = *decoded.request;
    // Holds nothing and sends nothing: answered whatever is in flight.
    if (request.kind == Kind::Alive) {
        answer(Reply{Kind::Alive, Outcome::Alive, request.id});
        return;
    }
    if (arp_.in_flight() + echoes_.in_flight() + names_.in_flight() >= kMostInFlight) {
        answer(Reply{request.kind, Outcome::Busy, request.id});
        return;
    }
    // One outcome per request: a second request under an id still in flight is refused, and the
    // first goes on.
    if (arp_.asking(request.id) || echoes_.has(request.id) || names_.has(request.id)) {
        answer(Reply{request.kind, Outcome::IdInFlight, request.id});
        return;
    }
    // Checked again here, whatever the client checked: the client may be anyone.
    const net::Target target = classify_(request.target);
    const bool on_link =
        target.reach == net::Reach::Ok || (target.reach == net::Reach::Own && request.kind == Kind::Echo);
    if (!on_link || static_cast<std::uint32_t>(target.route.interface_index) != request.interface_index) {
        answer(Reply{request.kind, Outcome::NotOnLink, request.id});
        return;
    }
    if (request.kind == Kind::Resolve) resolve(request, target);
    else if (request.kind == Kind::Echo) echo(request, target);
    else name_query(request, target, passed.size() == 1 ? std::move(passed.front()) : UniqueFd());
}

void Server::resolve(const Request& request, const net::Target& target) {
    if (sockets_.packet < 0) {
        answer(Reply{request.kind, Outcome::NoAnswer, request.id});
        return;
    }
    const ArpSender sender{target.route.interface_index, target.link.mac, target.route.source,
                           (request.flags & kWirelessPace) != 0};
    arp_.add(request.id, sender, request.target, (request.flags & kListenLate) != 0);
}

void Server::echo(const Request& request, const net::Target& target) {
    Echoes::Asked asked;
    asked.id = request.id;
    asked.destination = request.target;
    asked.identifier = request.identifier;
    asked.sequence = request.sequence;
    asked.wait = (request.flags & kSendOnly) != 0 ? Echoes::Asked::Wait::SendOnly : Echoes::Asked::Wait::ForReply;
    asked.wait_for = std::chrono::milliseconds(request.wait_ms);
    // To the MAC address that has just answered, asked from where the kernel would send this echo now.
    asked.answered = answered(request, target, Clock::now());
    echoes_.add(asked);
}

std::optional<ArpEngine::Answer> Server::answered(const Request& request, const net::Target& target,
                                                  Clock::time_point now) const {
    if (target.reach != net::Reach::Ok) return std::nullopt;
    const std::optional<ArpEngine::Answer> answer = arp_.recent(request.target, now);
    if (!answer || !net::IsUnicast(answer->mac) || answer->sender.interface_index != target.route.interface_index ||
        answer->sender.source != target.route.source || answer->sender.own_mac != target.link.mac)
        return std::nullopt;
    return answer;
}

void Server::name_query(const Request& request, const net::Target& target, UniqueFd socket) {
    const std::optional<ArpEngine::Answer> host = answered(request, target, Clock::now());
    if (!host) {
        answer(Reply{request.kind, Outcome::QueryNotSent, request.id});
        return;
    }
    const auto protocol = (request.flags & kMdnsQuery) ? NameQueries::Protocol::Mdns : NameQueries::Protocol::NetBios;
    if (!names_.add(request.id, *host, request.target, protocol, request.identifier, request.sequence,
                    std::move(socket)))
        answer(Reply{request.kind, Outcome::PortNotHeld, request.id});
}

int Server::run() {
    std::uint8_t opened = 0;
    if (sockets_.packet >= 0) opened |= kPacketSocket;
    if (sockets_.raw_icmp >= 0) opened |= kRawIcmp;
    answer(Reply{Kind::Resolve, Outcome::Ready, 0, {opened}});
    const auto on_arp = [this](const ArpEngine::Ended& ended) {
        const Outcome outcome = ended.mac              ? Outcome::Answered
                                : ended.listening_late ? Outcome::Silent
                                                       : Outcome::NoAnswer;
        answer(Reply{Kind::Resolve, outcome, ended.id, ended.mac.value_or(net::MacAddress{})});
    };
    const auto on_echo = [this](const Echoes::Ended& ended) {
        using What = Echoes::Ended::What;
        Reply reply{Kind::Echo, Outcome::EchoNotSent, ended.id};
        if (ended.what != What::NotSent) reply.sent_ns = nanoseconds(ended.sent_at);
        switch (ended.what) {
            case What::NotSent: break;
            case What::Sent: reply.outcome = Outcome::EchoSent; break;
            case What::Replied:
                reply.outcome = Outcome::EchoReplied;
                reply.received_ns = nanoseconds(ended.received_at.value_or(ended.sent_at));
                break;
            case What::TimedOut: reply.outcome = Outcome::EchoTimedOut; break;
        }
        answer(reply);
    };
    for (;;) {
        if (!write_answers()) return 0;
        std::optional<Clock::time_point> next = arp_.next_due();
        if (const auto echo_due = echoes_.next_due()) next = next ? std::min(*next, *echo_due) : echo_due;
        if (const auto name_due = names_.next_due()) next = next ? std::min(*next, *name_due) : name_due;
        if (const auto held = machine_.held_until()) next = next ? std::min(*next, *held) : held;
        // To the nanosecond: the pacer's slots are a millisecond apart, and a wait rounded up to
        // whole milliseconds would lose a good part of each.
        timespec timeout{};
        if (next) {
            const auto left =
                std::clamp<Clock::duration>(*next - Clock::now(), Clock::duration::zero(), std::chrono::seconds(60));
            const auto whole = std::chrono::duration_cast<std::chrono::seconds>(left);
            timeout.tv_sec = static_cast<time_t>(whole.count());
            timeout.tv_nsec = static_cast<long>(std::chrono::nanoseconds(left - whole).count());
        }
        pollfd watched[3] = {
            {sockets_.pair,
             static_cast<short>((unsent_.size() < kMostUnsent ? POLLIN : 0) | (unsent_.empty() ? 0 : POLLOUT)), 0},
            {sockets_.packet, POLLIN, 0},
            {sockets_.raw_icmp, POLLIN, 0},  // a negative descriptor is passed over
        };
        const int ready = ppoll(watched, 3, next ? &timeout : nullptr, nullptr);
        if (ready < 0 && !Interrupted(ready)) return 1;
        if ((watched[0].revents & (POLLIN | POLLHUP | POLLERR)) && !read_requests()) return 0;
        if (!fair_turns(on_arp, on_echo)) return 1;
        machine_.give_back_over(Clock::now());
        if (machine_.starved(Clock::now())) return kPaceHeldElsewhere;
    }
}

bool Server::fair_turns(const ArpEngine::OnEnded& on_arp, const Echoes::OnEnded& on_echo) {
    // The ARP requests, the echoes and the name queries share the pacer (frame_pacer.h). Whichever
    // took the last slot goes last in the next turn, so that a queue of any of them never starves
    // the others: while all wait, they take the slots in rotation.
    bool ok = true;
    const auto arp_turn = [&] { ok = sockets_.packet < 0 || arp_.turn(Clock::now(), on_arp); };
    const auto echo_turn = [&] { echoes_.turn(Clock::now(), on_echo); };
    const auto name_turn = [&] {
        if (const std::optional<NameQueries::Sent> sent = names_.turn(Clock::now()))
            answer(Reply{Kind::NameQuery,
                         sent->at ? Outcome::QuerySent : Outcome::QueryNotSent,
                         sent->id,
                         {},
                         sent->at ? nanoseconds(*sent->at) : 0});
    };
    constexpr int kSenders = 3;
    const int first = first_turn_;
    for (int i = 0; i < kSenders; ++i) {
        const int sender = (first + i) % kSenders;
        const std::uint64_t before = pacer_.taken();
        if (sender == 0) arp_turn();
        else if (sender == 1) echo_turn();
        else name_turn();
        if (pacer_.taken() != before) first_turn_ = (sender + 1) % kSenders;
    }
    return ok;
}

}  // namespace platform::raw_helper
