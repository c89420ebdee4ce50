// IP Helper stand-in: SendARP over real ARP.
//
// With the packet socket opened at start (while CAP_NET_RAW was held), one engine sends ARP
// requests on it, matches replies strictly and records the answers for the echo that follows;
// without it the kernel resolves the address (a datagram to the host starts the resolution) and
// the answer is read from its neighbour table, woken by the kernel's neighbour events. Either way
// a destination that is not a unicast host on a directly connected subnet is refused before
// anything is sent.
#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <optional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/arp_answers.h"
#include "platform/exports.h"
#include "platform/iphlpapi.h"
#include "platform/net/netlink.h"
#include "platform/net/unique_fd.h"
#include "platform/net/wire.h"
#include "platform/net/wireless.h"
#include "platform/privilege.h"

namespace {

using platform::net::ArpPacket;
using platform::net::MacAddress;
using Clock = std::chrono::steady_clock;

// Three requests to a silent host, each followed by a wait for its answer. Until an interface has
// answered at all (and always on a wireless one) each wait is a third of a second, so a silent
// host is given up within about a second.
constexpr int kAttempts = 3;
constexpr auto kCeilingWait = std::chrono::milliseconds(330);
// Once an interface has answered, the wait is four times its slowest recent round trip, and at
// least this. Measured on the test network, ARP round trips are 0.05-0.2 ms idle and a few
// milliseconds with every processor busy (sanitizer builds); a wired host answers from its kernel
// within a millisecond or two. 80 ms is ten times the slowest of those, and still lets a host
// behind a link that delays each frame by 100 ms (a round trip of 200 ms) answer the first request
// before the third wait ends (3 x 80 ms > 200 ms).
constexpr auto kFloorWait = std::chrono::milliseconds(80);
constexpr std::size_t kRecentAnswers = 16;
// How long a caller waits at most, in all, for the answers already queued to be read before it asks
// again or gives up; a receiving thread that cannot keep up for that long does not hold the sweep up.
constexpr auto kLongestDrain = std::chrono::milliseconds(500);

// The round trips an interface has shown lately, and the wait for an answer they call for.
class InterfaceTiming {
public:
    explicit InterfaceTiming(bool wireless) : wireless_(wireless) {}

    Clock::duration wait() const {
        if (wireless_ || count_ == 0) return kCeilingWait;
        const Clock::duration slowest = *std::max_element(recent_.begin(), recent_.begin() + count_);
        return std::clamp<Clock::duration>(4 * slowest, kFloorWait, kCeilingWait);
    }

    void answered(Clock::duration round_trip) {
        recent_[next_] = round_trip;
        next_ = (next_ + 1) % recent_.size();
        count_ = std::min(count_ + 1, recent_.size());
    }

private:
    bool wireless_;
    std::array<Clock::duration, kRecentAnswers> recent_{};
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

// Sends requests on the packet socket opened at start and hands each reply to the callers waiting
// for its sender. The socket is bound to no interface: each request names its interface, and a
// reply counts only when it came in on that interface. So the engine needs no new socket (and no
// privilege) when links go down and up or interfaces come and go.
class ArpEngine {
public:
    explicit ArpEngine(int fd) : fd_(fd), look_again_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        keep_only_replies_to_us();
    }

    std::optional<MacAddress> resolve(const platform::net::Link& link, int interface_index, std::uint32_t target,
                                      std::uint32_t source) {
        std::call_once(receiving_, [this] {
            std::thread(&ArpEngine::receive, this).detach();  // the engine lives as long as the process
        });
        Waiter waiter{interface_index, link.mac, target, source};
        std::unique_lock lock(mutex_);
        InterfaceTiming& timing =
            timing_.try_emplace(interface_index, platform::net::IsWireless(link.name)).first->second;
        waiters_.emplace(target, &waiter);
        Clock::duration drained_for{};  // spent waiting for the queue to be read (see below)
        for (int attempt = 0; attempt < kAttempts && !waiter.answered; ++attempt) {
            const auto sent = Clock::now();
            if (attempt == 0) waiter.first_sent = sent;
            lock.unlock();
            send_request(waiter);
            lock.lock();
            // An answer on the interface that shortens its wait wakes every caller on it, and the
            // wait is read again at each wake-up.
            while (!waiter.answered && Clock::now() < sent + timing.wait())
                waiter.wake.wait_until(lock, sent + timing.wait());
            if (waiter.answered) break;
            // On a busy machine an answer that came in in time may still lie in the socket's queue:
            // the host is asked again, or given up, only once everything that came in until now has
            // been read. Otherwise a loaded machine asks answering hosts twice.
            const auto waited = Clock::now();
            waiter.draining = true;
            ++draining_;
            ask_to_look_again();  // the receiving thread may be asleep on a quiet link
            waiter.wake.wait_until(lock, waited + (kLongestDrain - drained_for),
                                   [&] { return waiter.answered || read_up_to_ >= waited || stopped_.load(); });
            --draining_;
            waiter.draining = false;
            drained_for = std::min<Clock::duration>(drained_for + (Clock::now() - waited), kLongestDrain);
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
        Clock::time_point first_sent{};
        bool answered = false;
        bool draining = false;  // waiting for the queue to be read before it goes on
        MacAddress mac{};
        // Answered, the interface's wait shortened, the queue read while it drains, or the engine
        // stopped. Each caller has its own, so that an answer wakes only the caller it is for.
        std::condition_variable wake;
    };

    // The kernel passes on only what can be an answer: an IPv4-over-Ethernet ARP reply of full
    // length, sent to this machine's own address rather than broadcast. A flood of anything else
    // (gratuitous announcements, cut or malformed frames) then never reaches the queue in which
    // the real answers wait. The strict matching below stays: this only spares it work.
    void keep_only_replies_to_us() {
        sock_filter program[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(SKF_AD_OFF + SKF_AD_PKTTYPE)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, PACKET_HOST, 0, 12),
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 0),  // hardware type
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 1, 0, 10),
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 2),  // protocol type
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 0x0800, 0, 8),
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 4),  // hardware length
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 6, 0, 6),
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 5),  // protocol length
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 4, 0, 4),
            BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),  // operation
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ArpPacket::kReply, 0, 2),
            BPF_STMT(BPF_LD | BPF_B | BPF_ABS, ArpPacket::kWireSize - 1),  // a shorter frame ends here, refused
            BPF_STMT(BPF_RET | BPF_K, 0xFFFF),
            BPF_STMT(BPF_RET | BPF_K, 0),
        };
        const sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
        // Without the filter the engine works the same, only with more to read.
        setsockopt(fd_, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter);
    }

    void send_request(const Waiter& waiter) {
        ArpPacket request;
        request.operation = ArpPacket::kRequest;
        request.sender_mac = waiter.own_mac;
        request.sender_ip = waiter.source;
        request.target_ip = waiter.target;
        std::uint8_t frame[ArpPacket::kWireSize];
        request.write(frame);
        constexpr MacAddress kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const sockaddr_ll to = platform::net::LinkDestination(waiter.interface_index, ETH_P_ARP, kBroadcast);
        sendto(fd_, frame, sizeof frame, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }

    void receive() {
        pthread_setname_np(pthread_self(), "arp-replies");  // for ps, gdb and the tests
        std::uint8_t buffer[256];
        for (;;) {
            sockaddr_ll from{};
            socklen_t from_length = sizeof from;
            const auto asked = Clock::now();
            const ssize_t length = recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &from_length);
            if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                // The queue is empty: everything that came in before `asked` has been read.
                {
                    std::lock_guard lock(mutex_);
                    read_up_to_ = asked;
                    if (draining_ > 0)
                        for (auto& [address, waiter] : waiters_)
                            if (waiter->draining) waiter->wake.notify_one();
                }
                pollfd readable[] = {{fd_, POLLIN, 0}, {look_again_.get(), POLLIN, 0}};
                if (poll(readable, look_again_ ? 2 : 1, -1) < 0 && errno != EINTR) {
                    stop();
                    return;
                }
                take_requests_to_look_again();
                continue;
            }
            if (length < 0) {
                // A link that goes down says so once; the socket receives again when it is back.
                if (errno == EINTR || errno == ENETDOWN || errno == ENOBUFS || errno == ENOMEM) continue;
                stop();
                return;
            }
            if (from.sll_pkttype == PACKET_OUTGOING) continue;
            const std::optional<ArpPacket> read = ArpPacket::read(buffer, static_cast<std::size_t>(length));
            if (!read || read->operation != ArpPacket::kReply) continue;
            const ArpPacket& reply = *read;
            // Only the callers concerned are woken: with hundreds waiting (or draining), waking them
            // all at each answer kept this thread from the lock for milliseconds an answer, on a slow
            // machine until answers came too late.
            std::lock_guard lock(mutex_);
            for (auto [it, end] = waiters_.equal_range(reply.sender_ip); it != end; ++it) {
                Waiter& waiter = *it->second;
                if (waiter.answered || waiter.interface_index != from.sll_ifindex || waiter.source != reply.target_ip ||
                    waiter.own_mac != reply.target_mac)
                    continue;
                waiter.mac = reply.sender_mac;
                waiter.answered = true;
                waiter.wake.notify_one();
                platform::arp_answers::Remember(
                    reply.sender_ip, {waiter.interface_index, waiter.source, waiter.own_mac, reply.sender_mac});
                const auto timing = timing_.find(waiter.interface_index);
                if (timing == timing_.end()) continue;
                const Clock::duration before = timing->second.wait();
                timing->second.answered(Clock::now() - waiter.first_sent);
                if (timing->second.wait() < before)
                    for (auto& [address, other] : waiters_)
                        if (other->interface_index == waiter.interface_index) other->wake.notify_one();
            }
        }
    }

    // A write to the eventfd wakes the receiving thread, which then reads the queue until it is
    // empty and says so. (A full count fails the write, and then it is awake already.)
    void ask_to_look_again() {
        if (!look_again_) return;
        const std::uint64_t once = 1;
        const ssize_t written = write(look_again_.get(), &once, sizeof once);
        (void)written;
    }
    void take_requests_to_look_again() {
        if (!look_again_) return;
        std::uint64_t count = 0;
        // Nothing to take when an answer woke it.
        const ssize_t read_count = read(look_again_.get(), &count, sizeof count);
        (void)read_count;
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopped_.store(true);
        for (auto& [address, waiter] : waiters_) waiter->wake.notify_one();
    }

    const int fd_;  // owned by the privileged sockets, open for the life of the process
    std::once_flag receiving_;
    std::mutex mutex_;
    std::multimap<std::uint32_t, Waiter*> waiters_;
    std::map<int, InterfaceTiming> timing_;  // by interface index
    Clock::time_point read_up_to_{};         // everything that came in before it has been read
    int draining_ = 0;                       // callers waiting for the queue to be read before they go on
    platform::UniqueFd look_again_;          // how they wake the receiving thread (an eventfd)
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
// With the kernel's events the table is read again when the entry changes, and at least this
// often in case an event was lost; without them (no subscription) it is read this often.
constexpr auto kRecheckWithEvents = std::chrono::milliseconds(250);
constexpr auto kRecheckWithoutEvents = std::chrono::milliseconds(20);

bool confirmed(platform::net::Neighbour state) {
    return state == platform::net::Neighbour::Reachable || state == platform::net::Neighbour::Permanent;
}

// Wakes the callers waiting for the kernel's resolution of an address when the neighbour table
// says something about it, so that no caller has to read the table over and over.
class NeighbourEvents {
public:
    // Null when the kernel takes no subscription.
    static NeighbourEvents* instance() {
        static NeighbourEvents* const events = [] {
            platform::UniqueFd fd = platform::net::SubscribeNeighbourEvents();
            if (!fd) return static_cast<NeighbourEvents*>(nullptr);
            auto* made = new NeighbourEvents(std::move(fd));  // lives as long as the process
            std::thread(&NeighbourEvents::receive, made).detach();
            return made;
        }();
        return events && !events->stopped_.load() ? events : nullptr;
    }

    // Counts the events about (interface, address); registered before the kernel is asked, so
    // that none is missed.
    struct Watch {
        int interface_index;
        std::uint32_t destination;
        std::uint64_t seen = 0;
    };

    void add(Watch* watch) {
        std::lock_guard lock(mutex_);
        watches_.emplace(watch->destination, watch);
    }
    void remove(Watch* watch) {
        std::lock_guard lock(mutex_);
        for (auto [it, end] = watches_.equal_range(watch->destination); it != end; ++it)
            if (it->second == watch) {
                watches_.erase(it);
                break;
            }
    }
    // Waits until an event about the watched entry comes after `seen` events, or until `until`.
    void wait(Watch* watch, std::uint64_t seen, Clock::time_point until) {
        std::unique_lock lock(mutex_);
        changed_.wait_until(lock, until, [&] { return watch->seen != seen || stopped_.load(); });
    }
    std::uint64_t seen(Watch* watch) {
        std::lock_guard lock(mutex_);
        return watch->seen;
    }

private:
    explicit NeighbourEvents(platform::UniqueFd fd) : fd_(std::move(fd)) {}

    void receive() {
        for (;;) {
            std::vector<std::pair<int, std::uint32_t>> about;
            const platform::net::Events read = platform::net::ReadNeighbourEvents(
                fd_.get(), [&](int interface_index, std::uint32_t destination) { about.emplace_back(interface_index, destination); });
            std::lock_guard lock(mutex_);
            if (read == platform::net::Events::Failed) stopped_.store(true);
            if (read != platform::net::Events::Read) {  // any entry may have changed
                for (auto& [destination, watch] : watches_) ++watch->seen;
            } else {
                for (const auto& [interface_index, destination] : about)
                    for (auto [it, end] = watches_.equal_range(destination); it != end; ++it)
                        if (it->second->interface_index == interface_index) ++it->second->seen;
            }
            changed_.notify_all();
            if (stopped_.load()) return;
        }
    }

    platform::UniqueFd fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<std::uint32_t, Watch*> watches_;
    std::atomic<bool> stopped_{false};
};

// Lets the kernel resolve the address: a datagram to the discard port starts (or refreshes) its
// resolution, and its neighbour table gives the answer, read again whenever the kernel says the
// entry changed.
std::optional<MacAddress> resolve_with_kernel(int interface_index, std::uint32_t target) {
    using platform::net::Neighbour;
    NeighbourEvents* events = NeighbourEvents::instance();
    NeighbourEvents::Watch watch{interface_index, target};
    if (events) events->add(&watch);
    struct Unwatch {
        NeighbourEvents* events;
        NeighbourEvents::Watch* watch;
        ~Unwatch() {
            if (events) events->remove(watch);
        }
    } unwatch{events, &watch};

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
    std::uint64_t seen = events ? events->seen(&watch) : 0;
    // The datagram has started the resolution by now (the kernel does so while sending it).
    for (bool first = true; Clock::now() < deadline; first = false) {
        if (!first) {
            if (events) {
                events->wait(&watch, seen, std::min(deadline, Clock::now() + kRecheckWithEvents));
                seen = events->seen(&watch);
            } else {
                std::this_thread::sleep_for(kRecheckWithoutEvents);
            }
        }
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
                answer = arp->resolve(target.link, target.route.interface_index, destination, from);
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
