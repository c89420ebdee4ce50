// A lab host that answers ARP as a phone in power save behind an access point does: only at the next
// beacon. It runs in a host namespace whose kernel answers no ARP request (arp_ignore 8), reads the
// requests for its own address from a packet socket and answers each at the next multiple of the
// beacon interval (three beacons of 102.4 ms, a DTIM period of 3, unless told another in
// milliseconds: a device in deep power save wakes at every tenth beacon, about a second), counted
// from its start.
//
//   lab_beacon_arp INTERFACE [INTERVAL_MS]
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "platform/net/unique_fd.h"
#include "platform/net/wire.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDtimOfThree = std::chrono::microseconds(3 * 102400);

// One answer waiting for its beacon, complete except for the link header, which is addressed to
// `to` when it is sent.
struct PendingReply {
    Clock::time_point due;
    platform::net::ArpPacket reply;
    platform::net::MacAddress to;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: lab_beacon_arp INTERFACE [INTERVAL_MS]\n");
        return 2;
    }
    const std::chrono::microseconds beacons =
        argc == 3 ? std::chrono::microseconds(1000L * std::atol(argv[2])) : kDtimOfThree;
    if (beacons <= std::chrono::microseconds(0)) {
        std::fprintf(stderr, "lab_beacon_arp: %s: not an interval\n", argv[2]);
        return 2;
    }
    const unsigned index = if_nametoindex(argv[1]);
    platform::UniqueFd fd(::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_ARP)));
    if (!index || !fd) {
        std::fprintf(stderr, "lab_beacon_arp: %s: %s\n", argv[1], std::strerror(errno));
        return 1;
    }
    ifreq request{};
    std::snprintf(request.ifr_name, sizeof request.ifr_name, "%s", argv[1]);
    platform::net::MacAddress own_mac{};
    platform::net::Ipv4 own_address;
    if (ioctl(fd.get(), SIOCGIFHWADDR, &request) != 0) return 1;
    std::memcpy(own_mac.data(), request.ifr_hwaddr.sa_data, 6);
    platform::UniqueFd inet(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!inet || ioctl(inet.get(), SIOCGIFADDR, &request) != 0) return 1;
    own_address =
        platform::net::Ipv4::FromNetworkOrder(reinterpret_cast<const sockaddr_in*>(&request.ifr_addr)->sin_addr.s_addr);
    sockaddr_ll bound{};
    bound.sll_family = AF_PACKET;
    bound.sll_protocol = htons(ETH_P_ARP);
    bound.sll_ifindex = static_cast<int>(index);
    if (bind(fd.get(), reinterpret_cast<sockaddr*>(&bound), sizeof bound) != 0) return 1;

    const auto started = Clock::now();
    std::deque<PendingReply> pending;
    for (;;) {
        int wait_ms = -1;
        if (!pending.empty())
            wait_ms = static_cast<int>(std::max<long long>(
                0, std::chrono::ceil<std::chrono::milliseconds>(pending.front().due - Clock::now()).count()));
        pollfd watched{fd.get(), POLLIN, 0};
        if (::poll(&watched, 1, wait_ms) < 0 && errno != EINTR) return 1;
        if (watched.revents & POLLIN) {
            std::uint8_t buffer[256];
            const ssize_t size = recv(fd.get(), buffer, sizeof buffer, 0);
            const auto asked =
                size > 0 ? platform::net::ArpPacket::read(buffer, static_cast<std::size_t>(size)) : std::nullopt;
            if (asked && asked->operation == platform::net::ArpPacket::kRequest && asked->target_ip == own_address) {
                const auto since = Clock::now() - started;
                const auto beacon = started + (since / beacons + 1) * beacons;
                platform::net::ArpPacket reply;
                reply.operation = platform::net::ArpPacket::kReply;
                reply.sender_mac = own_mac;
                reply.sender_ip = own_address;
                reply.target_mac = asked->sender_mac;
                reply.target_ip = asked->sender_ip;
                pending.push_back({std::chrono::time_point_cast<Clock::duration>(beacon), reply, asked->sender_mac});
            }
        }
        while (!pending.empty() && pending.front().due <= Clock::now()) {
            std::uint8_t frame[platform::net::ArpPacket::kWireSize];
            pending.front().reply.write(frame);
            const sockaddr_ll to =
                platform::net::LinkDestination(static_cast<int>(index), ETH_P_ARP, pending.front().to);
            if (sendto(fd.get(), frame, sizeof frame, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) < 0)
                std::fprintf(stderr, "lab_beacon_arp: sendto: %s\n", std::strerror(errno));
            pending.pop_front();
        }
    }
}
