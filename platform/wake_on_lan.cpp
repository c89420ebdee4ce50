// The magic packet built and broadcast over a datagram socket, on the network the routing table
// says `address` is directly attached to.
#include "platform/wake_on_lan.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdio>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/net/classify.h"
#include "platform/net/netlink.h"
#include "platform/net/unique_fd.h"
#include "platform/probes/early_probes.h"
#include "platform/raw_helper_client/raw_helper_client.h"

namespace platform {

std::array<unsigned char, kMagicPacketSize> MagicPacket(const MacBytes& mac) {
    std::array<unsigned char, kMagicPacketSize> packet{};
    for (std::size_t i = 0; i < 6; ++i) packet[i] = 0xFF;
    for (std::size_t copy = 0; copy < 16; ++copy)
        for (std::size_t i = 0; i < 6; ++i) packet[6 + copy * 6 + i] = mac[i];
    return packet;
}

std::optional<MacBytes> ParseMac(const std::string& text) {
    if (text.size() != 17 || (text[2] != '-' && text[2] != ':')) return std::nullopt;
    const auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    MacBytes mac{};
    for (std::size_t i = 0; i < 6; ++i) {
        const int high = digit(text[i * 3]), low = digit(text[i * 3 + 1]);
        if (high < 0 || low < 0 || (i < 5 && text[i * 3 + 2] != text[2])) return std::nullopt;
        mac[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return mac;
}

WakeSent SendMagicPacket(net::Ipv4 address, const MacBytes& mac) {
    net::RouteSession session;
    const net::Target target = net::Classify(address, session);
    if (target.reach == net::Reach::Own) return {false, "本机地址，无需唤醒"};
    if (target.reach != net::Reach::Ok) return {false, "不在直连网络上，唤醒包无法送达"};
    // The broadcast address of the interface's own network that holds the device.
    net::Ipv4 broadcast;
    net::ForEachLocalAddress(session, [&](int interface_index, int prefix_length, net::Ipv4 local) {
        if (interface_index != target.route.interface_index || prefix_length <= 0 || prefix_length > 30) return;
        if (local.SubnetFirst(prefix_length) == address.SubnetFirst(prefix_length) && broadcast.IsZero())
            broadcast = local.SubnetLast(prefix_length);
    });
    if (broadcast.IsZero()) return {false, "网卡上没有该设备所在网络的地址"};
    const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const int yes = 1;
    if (!socket || ::setsockopt(socket.get(), SOL_SOCKET, SO_BROADCAST, &yes, sizeof yes) != 0)
        return {false, std::string("socket: ") + std::strerror(errno)};
    // Out of that network's interface, where the kernel lets an unprivileged socket say so (Linux
    // 5.7 on); the directed broadcast address routes there in any case.
    ::setsockopt(socket.get(), SOL_SOCKET, SO_BINDTODEVICE, target.link.name.c_str(),
                 static_cast<socklen_t>(target.link.name.size()));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = broadcast.NetworkOrder();
    const auto packet = MagicPacket(mac);
    if (::sendto(socket.get(), packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
        static_cast<ssize_t>(packet.size()))
        return {false, std::string("sendto: ") + std::strerror(errno)};
    return {true, {}};
}

namespace {

// The kernel's way, without the helper: a datagram to the device's discard port makes the kernel
// resolve it (three requests a second apart at most); its neighbour entry then says.
bool kernel_resolves(const net::Target& target, net::Ipv4 address, const MacBytes& mac) {
    const UniqueFd socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socket) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = address.NetworkOrder();
    const char nothing = 0;
    ::sendto(socket.get(), &nothing, 1, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1100);
    while (std::chrono::steady_clock::now() < until) {
        const net::NeighbourEntry entry = net::LookupNeighbour(target.route.interface_index, address);
        if (entry.state == net::Neighbour::Reachable) return entry.mac == mac;
        if (entry.state == net::Neighbour::Failed) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

bool DeviceAnswers(net::Ipv4 address, const MacBytes& mac) {
    const net::Target target = net::Classify(address);
    if (target.reach != net::Reach::Ok) return false;
    bool answered = false;
    if (raw_helper::Resolves()) {
        net::helper::Request request;
        request.kind = net::helper::Kind::Resolve;
        request.interface_index = static_cast<std::uint32_t>(target.route.interface_index);
        request.target = address;
        const std::optional<net::helper::Reply> reply = raw_helper::Ask(request);
        answered = reply && reply->outcome == net::helper::Outcome::Answered && reply->mac == mac;
    } else {
        answered = kernel_resolves(target, address, mac);
    }
    if (!answered) return false;
    early::HostAnswered(address);
    early::AwaitProbes(address);
    return true;
}

}  // namespace platform
