// ICMP helper stand-in: one echo request without data, over a ping socket where the system allows
// it, else a raw socket with CAP_NET_RAW, else the echo fails. Only a host on a directly connected
// subnet (or the machine itself) is ever sent an echo.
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
#include "platform/privilege.h"

namespace {

using Clock = std::chrono::steady_clock;

struct IcmpHandle {
    std::uint16_t identifier;
};

// The ICMP echo header, marshalled field by field.
struct EchoHeader {
    std::uint8_t type = 8;  // 8 request, 0 reply
    std::uint8_t code = 0;
    std::uint16_t checksum = 0;
    std::uint16_t identifier = 0;
    std::uint16_t sequence = 0;
    static constexpr std::size_t kWireSize = 8;

    void write(std::uint8_t* out) const {
        out[0] = type;
        out[1] = code;
        out[2] = static_cast<std::uint8_t>(checksum >> 8);
        out[3] = static_cast<std::uint8_t>(checksum);
        out[4] = static_cast<std::uint8_t>(identifier >> 8);
        out[5] = static_cast<std::uint8_t>(identifier);
        out[6] = static_cast<std::uint8_t>(sequence >> 8);
        out[7] = static_cast<std::uint8_t>(sequence);
    }
    bool read(const std::uint8_t* in, std::size_t length) {
        if (length < kWireSize) return false;
        type = in[0];
        code = in[1];
        checksum = static_cast<std::uint16_t>(in[2] << 8 | in[3]);
        identifier = static_cast<std::uint16_t>(in[4] << 8 | in[5]);
        sequence = static_cast<std::uint16_t>(in[6] << 8 | in[7]);
        return true;
    }
};

std::uint16_t internet_checksum(const std::uint8_t* data, std::size_t length) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < length; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (length & 1) sum += static_cast<std::uint32_t>(data[length - 1] << 8);
    while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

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
    request.checksum = internet_checksum(packet, sizeof packet);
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
        std::size_t offset = 0;
        if (raw) {
            offset = static_cast<std::size_t>(buffer[0] & 0x0F) * 4;
            if (offset < 20 || offset > static_cast<std::size_t>(length)) continue;
        }
        EchoHeader reply;
        if (!reply.read(buffer + offset, static_cast<std::size_t>(length) - offset)) continue;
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
