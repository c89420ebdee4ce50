// ICMP helper stand-in: one echo request without data, over a ping socket where the system allows
// it, else the raw socket opened at start while CAP_NET_RAW was held, else the echo fails. Only a
// host on a directly connected subnet (or the machine itself) is ever sent an echo.
#include <arpa/inet.h>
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

platform::HANDLE IcmpCreateFile() { return new IcmpHandle{g_identifier.fetch_add(1)}; }

platform::BOOL IcmpCloseHandle(platform::HANDLE handle) {
    delete static_cast<IcmpHandle*>(handle);
    return handle != nullptr;
}

platform::DWORD IcmpSendEcho(platform::HANDLE handle, platform::IPAddr destination, void*, std::uint16_t,
                             platform::IP_OPTION_INFORMATION*, void* reply_buffer, platform::DWORD reply_size,
                             platform::DWORD timeout_ms) {
    if (!handle || !reply_buffer || reply_size < sizeof(platform::ICMP_ECHO_REPLY) + 8) return 0;
    const platform::net::Reach reach = platform::net::Classify(destination).reach;
    if (reach != platform::net::Reach::Ok && reach != platform::net::Reach::Own) return 0;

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
    std::uint8_t packet[EchoHeader::kWireSize];
    request.write(packet);

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    const auto sent_at = Clock::now();
    if (sendto(fd, packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) return 0;
    // A ping socket's identifier is its port, chosen by the kernel.
    if (!raw) {
        sockaddr_in bound{};
        socklen_t bound_length = sizeof bound;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &bound_length) == 0)
            request.identifier = ntohs(bound.sin_port);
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
