// IP Helper stand-in: SendARP over real ARP.
//
// With the packet socket opened at start (while CAP_NET_RAW was held), one engine sends ARP requests
// on it and matches replies strictly; without it the kernel resolves the address (a datagram to the host starts the
// resolution) and the answer is read from its neighbour table. Either way a destination that is not
// a unicast host on a directly connected subnet is refused before anything is sent.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/exports.h"
#include "platform/iphlpapi.h"
#include "platform/net/netlink.h"
#include "platform/net/unique_fd.h"
#include "platform/net/wire.h"
#include "platform/privilege.h"

namespace {

using platform::net::ArpPacket;
using platform::net::MacAddress;
using Clock = std::chrono::steady_clock;

// Three requests about a third of a second apart: a silent host is given up within about a second.
constexpr int kAttempts = 3;
constexpr auto kAttemptWait = std::chrono::milliseconds(330);

// Sends requests on the packet socket opened at start and hands each reply to the callers waiting
// for its sender. The socket is bound to no interface: each request names its interface, and a
// reply counts only when it came in on that interface. So the engine needs no new socket (and no
// privilege) when links go down and up or interfaces come and go.
class ArpEngine {
public:
    explicit ArpEngine(int fd) : fd_(fd) {}

    std::optional<MacAddress> resolve(int interface_index, const MacAddress& own_mac, std::uint32_t target,
                                      std::uint32_t source) {
        std::call_once(receiving_, [this] {
            std::thread(&ArpEngine::receive, this).detach();  // the engine lives as long as the process
        });
        Waiter waiter{interface_index, own_mac, target, source};
        std::unique_lock lock(mutex_);
        waiters_.emplace(target, &waiter);
        for (int attempt = 0; attempt < kAttempts && !waiter.answered; ++attempt) {
            lock.unlock();
            send_request(waiter);
            lock.lock();
            answered_.wait_until(lock, Clock::now() + kAttemptWait, [&] { return waiter.answered; });
        }
        for (auto [it, end] = waiters_.equal_range(target); it != end; ++it)
            if (it->second == &waiter) {
                waiters_.erase(it);
                break;
            }
        if (!waiter.answered) return std::nullopt;
        return waiter.mac;
    }

    // True once the socket failed for good; sweeps then go the kernel's way.
    bool stopped() const { return stopped_.load(); }

private:
    struct Waiter {
        int interface_index;
        MacAddress own_mac;
        std::uint32_t target;
        std::uint32_t source;
        bool answered = false;
        MacAddress mac{};
    };

    void send_request(const Waiter& waiter) {
        ArpPacket request;
        request.operation = ArpPacket::kRequest;
        request.sender_mac = waiter.own_mac;
        request.sender_ip = waiter.source;
        request.target_ip = waiter.target;
        std::uint8_t frame[ArpPacket::kWireSize];
        request.write(frame);
        sockaddr_ll to{};
        to.sll_family = AF_PACKET;
        to.sll_protocol = htons(ETH_P_ARP);
        to.sll_ifindex = waiter.interface_index;
        to.sll_halen = 6;
        std::memset(to.sll_addr, 0xFF, 6);
        sendto(fd_, frame, sizeof frame, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }

    void receive() {
        std::uint8_t buffer[256];
        for (;;) {
            sockaddr_ll from{};
            socklen_t from_length = sizeof from;
            const ssize_t length =
                recvfrom(fd_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &from_length);
            if (length < 0) {
                // A link that goes down says so once; the socket receives again when it is back.
                if (errno == EINTR || errno == ENETDOWN || errno == ENOBUFS || errno == ENOMEM) continue;
                stopped_.store(true);
                return;
            }
            if (from.sll_pkttype == PACKET_OUTGOING) continue;
            const std::optional<ArpPacket> read = ArpPacket::read(buffer, static_cast<std::size_t>(length));
            if (!read || read->operation != ArpPacket::kReply) continue;
            const ArpPacket& reply = *read;
            std::lock_guard lock(mutex_);
            bool woke = false;
            for (auto [it, end] = waiters_.equal_range(reply.sender_ip); it != end; ++it) {
                Waiter& waiter = *it->second;
                if (waiter.answered || waiter.interface_index != from.sll_ifindex || waiter.source != reply.target_ip ||
                    waiter.own_mac != reply.target_mac)
                    continue;
                waiter.mac = reply.sender_mac;
                waiter.answered = true;
                woke = true;
            }
            if (woke) answered_.notify_all();
        }
    }

    const int fd_;  // owned by the privileged sockets, open for the life of the process
    std::once_flag receiving_;
    std::mutex mutex_;
    std::condition_variable answered_;
    std::multimap<std::uint32_t, Waiter*> waiters_;
    std::atomic<bool> stopped_{false};
};

// The engine over the packet socket opened at start; null without one (the program had no
// CAP_NET_RAW) or once it failed for good: then the kernel resolves.
ArpEngine* engine() {
    static ArpEngine* const instance =
        platform::privilege::ArpSocket() >= 0 ? new ArpEngine(platform::privilege::ArpSocket()) : nullptr;
    return instance && !instance->stopped() ? instance : nullptr;
}

// Long enough for a fresh resolution (three requests a second apart) and for the kernel's unicast
// re-probing of an entry it holds but has not confirmed lately.
constexpr auto kKernelDeadline = std::chrono::milliseconds(9500);
constexpr auto kKernelPoll = std::chrono::milliseconds(20);

bool confirmed(platform::net::Neighbour state) {
    return state == platform::net::Neighbour::Reachable || state == platform::net::Neighbour::Permanent;
}

// Lets the kernel resolve the address: a datagram to the discard port starts (or refreshes) its
// resolution, and its neighbour table gives the answer.
std::optional<MacAddress> resolve_with_kernel(int interface_index, std::uint32_t target) {
    using platform::net::Neighbour;
    platform::net::NeighbourEntry entry = platform::net::LookupNeighbour(interface_index, target);
    if (confirmed(entry.state)) return entry.mac;
    {
        platform::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
        if (!fd) return std::nullopt;
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        to.sin_addr.s_addr = target;
        const char nothing = 0;
        sendto(fd.get(), &nothing, 0, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    const auto deadline = Clock::now() + kKernelDeadline;
    while (Clock::now() < deadline) {
        std::this_thread::sleep_for(kKernelPoll);
        entry = platform::net::LookupNeighbour(interface_index, target);
        if (confirmed(entry.state)) return entry.mac;
        if (entry.state == Neighbour::Failed || entry.state == Neighbour::Unknown) return std::nullopt;
    }
    return std::nullopt;
}

platform::DWORD SendARP(platform::IPAddr destination, platform::IPAddr source, void* mac, platform::ULONG* length) {
    if (!mac || !length || *length < 6) return platform::ERROR_INVALID_PARAMETER;
    *length = 0;
    const platform::net::Target target = platform::net::Classify(destination);
    std::optional<MacAddress> answer;
    switch (target.reach) {
        case platform::net::Reach::Own: answer = target.link.mac; break;
        case platform::net::Reach::Ok: {
            const std::uint32_t from = source ? source : target.route.source;
            if (ArpEngine* arp = engine())
                answer = arp->resolve(target.route.interface_index, target.link.mac, destination, from);
            else
                answer = resolve_with_kernel(target.route.interface_index, destination);
            break;
        }
        case platform::net::Reach::NotOnLink:
        case platform::net::Reach::NotUnicast: return platform::ERROR_BAD_NET_NAME;
    }
    if (!answer) return platform::ERROR_BAD_NET_NAME;
    std::memcpy(mac, answer->data(), 6);
    *length = 6;
    return platform::NO_ERROR;
}

}  // namespace

OSTREVALEN_EXPORT_TABLE {
    static const platform::ExportEntry table[] = {
        {"SendARP", reinterpret_cast<void*>(&SendARP)},
        {nullptr, nullptr},
    };
    return table;
}
