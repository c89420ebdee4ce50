// A lab host that answers echo late: it runs in a host namespace whose kernel ignores echo
// (icmp_echo_ignore_all), reads each echo request from a raw ICMP socket and sends the reply a chosen
// number of milliseconds after the request came in. Replies go only to the sender of a request, and
// only to an address on the lab's subnet.
//
//   lab_late_echo DELAY_MS
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "platform/net/unique_fd.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PendingReply {
    Clock::time_point due;
    sockaddr_in to;
    std::vector<unsigned char> message;  // the ICMP message, already turned into a reply
};

std::uint16_t checksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) sum += static_cast<std::uint32_t>(data[i] << 8 | data[i + 1]);
    if (size % 2) sum += static_cast<std::uint32_t>(data[size - 1] << 8);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

bool on_lab_subnet(in_addr address) { return (ntohl(address.s_addr) & 0xffffff00u) == 0xc0a80000u; }

// Turns a received datagram (IP header and ICMP message) into a pending reply, or refuses it.
bool reply_for(const unsigned char* packet, std::size_t size, const sockaddr_in& from, std::chrono::milliseconds delay,
               PendingReply& reply) {
    if (size < sizeof(iphdr)) return false;
    const std::size_t header = static_cast<std::size_t>(packet[0] & 0x0f) * 4;
    if (header < sizeof(iphdr) || size < header + 8) return false;
    const unsigned char* icmp = packet + header;
    if (icmp[0] != 8 || icmp[1] != 0) return false;  // only echo requests
    if (!on_lab_subnet(from.sin_addr)) return false;
    reply.due = Clock::now() + delay;
    reply.to = from;
    reply.message.assign(icmp, packet + size);
    reply.message[0] = 0;  // echo reply; code, id, sequence and data stay as they came
    reply.message[2] = reply.message[3] = 0;
    const std::uint16_t sum = checksum(reply.message.data(), reply.message.size());
    reply.message[2] = static_cast<unsigned char>(sum >> 8);
    reply.message[3] = static_cast<unsigned char>(sum & 0xff);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: lab_late_echo DELAY_MS\n");
        return 2;
    }
    const std::chrono::milliseconds delay(std::atoi(argv[1]));
    platform::UniqueFd socket_fd(::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP));
    if (!socket_fd) {
        std::fprintf(stderr, "lab_late_echo: socket: %s\n", std::strerror(errno));
        return 1;
    }
    std::deque<PendingReply> pending;  // in order of arrival, and so of due time
    for (;;) {
        int wait_ms = -1;
        if (!pending.empty()) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(pending.front().due - Clock::now());
            wait_ms = static_cast<int>(std::max<long long>(0, left.count()));
        }
        pollfd watched{socket_fd.get(), POLLIN, 0};
        if (::poll(&watched, 1, wait_ms) < 0 && errno != EINTR) {
            std::fprintf(stderr, "lab_late_echo: poll: %s\n", std::strerror(errno));
            return 1;
        }
        if (watched.revents & POLLIN) {
            unsigned char packet[65536];
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t size =
                ::recvfrom(socket_fd.get(), packet, sizeof packet, 0, reinterpret_cast<sockaddr*>(&from), &length);
            PendingReply reply;
            if (size > 0 && reply_for(packet, static_cast<std::size_t>(size), from, delay, reply))
                pending.push_back(std::move(reply));
        }
        while (!pending.empty() && pending.front().due <= Clock::now()) {
            const PendingReply& reply = pending.front();
            if (::sendto(socket_fd.get(), reply.message.data(), reply.message.size(), 0,
                         reinterpret_cast<const sockaddr*>(&reply.to), sizeof reply.to) < 0)
                std::fprintf(stderr, "lab_late_echo: sendto: %s\n", std::strerror(errno));
            pending.pop_front();
        }
    }
}
