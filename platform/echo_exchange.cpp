// One echo and its reply, on a ping socket of its own or on the raw socket opened at start.
#include "platform/echo_exchange.h"

#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/arp_answers.h"
#include "platform/net/netlink.h"
#include "platform/net/unique_fd.h"
#include "platform/net/wire.h"
#include "platform/privilege.h"

namespace platform::echo {
namespace {

using platform::net::EchoHeader;

// Every echo reply of the machine arrives on the raw socket: one echo at a time on it.
std::mutex& raw_socket_lock() {
    static std::mutex lock;
    return lock;
}

std::atomic<std::uint16_t>& sequence() {
    static std::atomic<std::uint16_t> next{0};
    return next;
}

std::atomic<std::uint16_t>& identification() {
    static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(getpid() * 7919)};
    return next;
}

// The host's ARP answer if it came in on the packet socket moments ago, asked for on the interface
// and from the address through which the kernel would send this echo now.
std::optional<arp_answers::Answer> answer_for(const net::Target& target, std::uint32_t destination) {
    if (target.reach != net::Reach::Ok || privilege::ArpSocket() < 0) return std::nullopt;
    std::optional<arp_answers::Answer> answer = arp_answers::Recent(destination);
    if (answer && (answer->interface_index != target.route.interface_index ||
                   answer->own_address != target.route.source || answer->own_mac != target.link.mac))
        return std::nullopt;
    return answer;
}

// Sends the echo as an IPv4 datagram of its own on the packet socket, to the MAC address that
// answered: on the wire it is what the kernel would send, without resolving the host once more.
bool send_to_answered_mac(const arp_answers::Answer& answer, std::uint32_t destination, const EchoHeader& request) {
    net::EchoDatagram datagram;
    datagram.source = answer.own_address;
    datagram.destination = destination;
    datagram.identification = identification().fetch_add(1);
    datagram.echo = request;
    std::uint8_t frame[net::EchoDatagram::kWireSize];
    datagram.write(frame);
    const sockaddr_ll to = net::LinkDestination(answer.interface_index, ETH_P_IP, answer.mac);
    return sendto(privilege::ArpSocket(), frame, sizeof frame, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) ==
           static_cast<ssize_t>(sizeof frame);
}

UniqueFd open_ping_socket() { return UniqueFd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP)); }

// Reads one datagram; `received_at` is when the kernel took it in, from its receive time stamp
// (SO_TIMESTAMPNS), else when it was read. The round trip then does not grow with the time a busy
// machine takes to get round to reading the reply. The stamp is on the system clock: its age,
// read on the system clock at once, is taken off the monotonic time of the read.
ssize_t receive(int fd, std::uint8_t* buffer, std::size_t size, sockaddr_in& from, Clock::time_point& received_at) {
    iovec data{buffer, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr message{};
    message.msg_name = &from;
    message.msg_namelen = sizeof from;
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t length = recvmsg(fd, &message, 0);
    received_at = Clock::now();
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    if (length < 0) return length;
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header; header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_TIMESTAMPNS ||
            header->cmsg_len < CMSG_LEN(sizeof(timespec)))
            continue;
        timespec stamp{};
        std::memcpy(&stamp, CMSG_DATA(header), sizeof stamp);
        const auto age = std::chrono::seconds(now.tv_sec - stamp.tv_sec) + std::chrono::nanoseconds(now.tv_nsec - stamp.tv_nsec);
        if (age >= Clock::duration::zero() && age < std::chrono::seconds(10))  // else the clock was set meanwhile
            received_at -= std::chrono::duration_cast<Clock::duration>(age);
    }
    return length;
}

}  // namespace

std::uint16_t NextIdentifier() {
    static std::atomic<std::uint16_t> next{static_cast<std::uint16_t>(getpid())};
    return next.fetch_add(1);
}

bool PingSocketsAllowed() { return static_cast<bool>(open_ping_socket()); }

std::optional<Reply> Exchange(std::uint32_t destination, std::uint16_t identifier, std::chrono::milliseconds timeout,
                              const std::function<void(Clock::time_point)>& on_sent) {
    const net::Target target = net::Classify(destination);
    if (target.reach != net::Reach::Ok && target.reach != net::Reach::Own) return std::nullopt;

    // A ping socket of its own for each echo; else the raw socket opened at start, one echo at a
    // time; else no echo at all.
    UniqueFd ping = open_ping_socket();
    const bool raw = !ping;
    const int fd = raw ? privilege::RawIcmpSocket() : ping.get();
    if (fd < 0) return std::nullopt;
    std::unique_lock<std::mutex> one_at_a_time;
    if (raw) one_at_a_time = std::unique_lock(raw_socket_lock());

    const int stamped = 1;  // without it the time of the read stands in
    setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &stamped, sizeof stamped);

    EchoHeader request;
    request.identifier = identifier;
    request.sequence = sequence().fetch_add(1);
    // A ping socket's identifier is its port, chosen by the kernel when the socket is bound; the
    // reply to an echo sent past the socket reaches it through that identifier alone.
    if (!raw) {
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        socklen_t bound_length = sizeof bound;
        if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0)
            return std::nullopt;
        request.identifier = ntohs(bound.sin_port);
    }
    const std::optional<arp_answers::Answer> answer = answer_for(target, destination);

    const auto sent_at = Clock::now();
    // Should the packet socket refuse it, the echo goes the kernel's way after all.
    if (!answer || !send_to_answered_mac(*answer, destination, request)) {
        std::uint8_t packet[EchoHeader::kWireSize];
        request.write(packet);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination;
        if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return std::nullopt;
    }
    if (on_sent) on_sent(sent_at);

    const auto deadline = sent_at + timeout;
    std::uint8_t buffer[1500];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return std::nullopt;
        sockaddr_in from{};
        Clock::time_point received_at;
        const ssize_t length = receive(fd, buffer, sizeof buffer, from, received_at);
        if (length <= 0 || from.sin_addr.s_addr != destination) continue;
        received_at = std::max(received_at, sent_at);
        const std::optional<EchoHeader> read = net::ReadEchoMessage(
            buffer, static_cast<std::size_t>(length), raw ? net::EchoSocket::Raw : net::EchoSocket::Ping);
        if (!read) continue;
        const EchoHeader& reply = *read;
        if (reply.type != 0 || reply.code != 0 || reply.sequence != request.sequence ||
            reply.identifier != request.identifier)
            continue;
        return Reply{from.sin_addr.s_addr, std::chrono::duration_cast<std::chrono::milliseconds>(received_at - sent_at)};
    }
}

}  // namespace platform::echo
