// ICMP helper stand-in: one echo request without data. The reply comes in on a ping socket where the
// system allows it, else on the raw socket opened at start while CAP_NET_RAW was held, else the echo
// fails. The request goes out on that socket, or, to a host whose ARP answer just came in on the
// packet socket, on the packet socket straight to the MAC address that answered, so that the
// kernel does not resolve the host a second time. Only a host on a directly connected subnet (or
// the machine itself) is ever sent an echo.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/arp_answers.h"
#include "platform/exports.h"
#include "platform/icmp.h"
#include "platform/net/netlink.h"
#include "platform/net/unique_fd.h"
#include "platform/net/wire.h"
#include "platform/privilege.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::net::EchoHeader;

struct IcmpHandle {
    std::uint16_t identifier;
};

std::mutex& raw_socket_lock() {
    static std::mutex lock;
    return lock;
}

std::atomic<std::uint16_t> g_sequence{0};
std::atomic<std::uint16_t> g_identifier{static_cast<std::uint16_t>(getpid())};
std::atomic<std::uint16_t> g_identification{static_cast<std::uint16_t>(getpid() * 7919)};

platform::HANDLE IcmpCreateFile() { return new IcmpHandle{g_identifier.fetch_add(1)}; }

platform::BOOL IcmpCloseHandle(platform::HANDLE handle) {
    delete static_cast<IcmpHandle*>(handle);
    return handle != nullptr;
}

// The host's ARP answer if it came in on the packet socket moments ago, asked for on the interface
// and from the address through which the kernel would send this echo now.
std::optional<platform::arp_answers::Answer> answer_for(const platform::net::Target& target,
                                                       std::uint32_t destination) {
    if (target.reach != platform::net::Reach::Ok || platform::privilege::ArpSocket() < 0) return std::nullopt;
    std::optional<platform::arp_answers::Answer> answer = platform::arp_answers::Recent(destination);
    if (answer && (answer->interface_index != target.route.interface_index ||
                   answer->own_address != target.route.source || answer->own_mac != target.link.mac))
        return std::nullopt;
    return answer;
}

// Sends the echo as an IPv4 datagram of its own on the packet socket, to the MAC address that
// answered: on the wire it is what the kernel would send, without resolving the host once more.
bool send_to_answered_mac(const platform::arp_answers::Answer& answer, std::uint32_t destination,
                          const EchoHeader& request) {
    platform::net::EchoDatagram datagram;
    datagram.source = answer.own_address;
    datagram.destination = destination;
    datagram.identification = g_identification.fetch_add(1);
    datagram.echo = request;
    std::uint8_t frame[platform::net::EchoDatagram::kWireSize];
    datagram.write(frame);
    const sockaddr_ll to = platform::net::LinkDestination(answer.interface_index, ETH_P_IP, answer.mac);
    return sendto(platform::privilege::ArpSocket(), frame, sizeof frame, 0, reinterpret_cast<const sockaddr*>(&to),
                  sizeof to) == static_cast<ssize_t>(sizeof frame);
}

platform::DWORD IcmpSendEcho(platform::HANDLE handle, platform::IPAddr destination, void*, std::uint16_t,
                             platform::IP_OPTION_INFORMATION*, void* reply_buffer, platform::DWORD reply_size,
                             platform::DWORD timeout_ms) {
    if (!handle || !reply_buffer || reply_size < sizeof(platform::ICMP_ECHO_REPLY) + 8) return 0;
    const platform::net::Target target = platform::net::Classify(destination);
    if (target.reach != platform::net::Reach::Ok && target.reach != platform::net::Reach::Own) return 0;

    // A ping socket of its own for each echo; else the raw socket opened at start, one echo at a
    // time (every echo reply of the machine arrives on it); else no echo at all.
    platform::UniqueFd ping(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    const bool raw = !ping;
    const int fd = raw ? platform::privilege::RawIcmpSocket() : ping.get();
    if (fd < 0) return 0;
    std::unique_lock<std::mutex> one_at_a_time;
    if (raw) one_at_a_time = std::unique_lock(raw_socket_lock());

    EchoHeader request;
    request.identifier = static_cast<IcmpHandle*>(handle)->identifier;
    request.sequence = g_sequence.fetch_add(1);
    // A ping socket's identifier is its port, chosen by the kernel when the socket is bound; the
    // reply to an echo sent past the socket reaches it through that identifier alone.
    if (!raw) {
        sockaddr_in bound{};
        bound.sin_family = AF_INET;
        socklen_t bound_length = sizeof bound;
        if (bind(fd, reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) != 0)
            return 0;
        request.identifier = ntohs(bound.sin_port);
    }
    const std::optional<platform::arp_answers::Answer> answer = answer_for(target, destination);

    const auto sent_at = Clock::now();
    // Should the packet socket refuse it, the echo goes the kernel's way after all.
    if (!answer || !send_to_answered_mac(*answer, destination, request)) {
        std::uint8_t packet[EchoHeader::kWireSize];
        request.write(packet);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination;
        if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return 0;
    }

    const auto deadline = sent_at + std::chrono::milliseconds(timeout_ms);
    std::uint8_t buffer[1500];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return 0;
        pollfd readable{fd, POLLIN, 0};
        const int ready = poll(&readable, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return 0;
        sockaddr_in from{};
        socklen_t from_length = sizeof from;
        const ssize_t length = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
        const auto received_at = Clock::now();
        if (length <= 0 || from.sin_addr.s_addr != destination) continue;
        const std::optional<EchoHeader> read = platform::net::ReadEchoMessage(
            buffer, static_cast<std::size_t>(length), raw ? platform::net::EchoSocket::Raw : platform::net::EchoSocket::Ping);
        if (!read) continue;
        const EchoHeader& reply = *read;
        if (reply.type != 0 || reply.code != 0 || reply.sequence != request.sequence ||
            reply.identifier != request.identifier)
            continue;
        auto* record = static_cast<platform::ICMP_ECHO_REPLY*>(reply_buffer);
        *record = platform::ICMP_ECHO_REPLY{};
        record->Address = from.sin_addr.s_addr;
        record->Status = 0;
        record->RoundTripTime = static_cast<platform::ULONG>(
            std::chrono::duration_cast<std::chrono::milliseconds>(received_at - sent_at).count());
        record->Data = static_cast<std::uint8_t*>(reply_buffer) + sizeof(platform::ICMP_ECHO_REPLY);
        return 1;
    }
}

}  // namespace

OSTREVALEN_EXPORT_TABLE {
    static const platform::ExportEntry table[] = {
        {"IcmpCreateFile", reinterpret_cast<void*>(&IcmpCreateFile)},
        {"IcmpSendEcho", reinterpret_cast<void*>(&IcmpSendEcho)},
        {"IcmpCloseHandle", reinterpret_cast<void*>(&IcmpCloseHandle)},
        {nullptr, nullptr},
    };
    return table;
}
