// IP Helper stand-in: SendARP over real ARP.
//
// A sweep asks its network's addresses in rising order, one call each, from many workers. So the
// first call of a sweep tells what the sweep will still ask: the addresses above it in its /24 that
// are on the same directly connected subnet. Those are asked at once, ahead of the workers, and each
// address is listened for as long as a slow host needs (a phone in power save answers at the next
// beacon, a host behind a slow link after up to a second); a worker's call takes its address's
// outcome as soon as it is known. The listening of different addresses thus overlaps instead of
// adding up along each worker, and what the sweep sends stays what it would send anyway: one
// resolution per address it hands out.
//
// With the packet socket opened at start (while CAP_NET_RAW was held) one engine sends the ARP
// requests on it, matches replies strictly and records the answers for the echo that follows;
// without it the kernel resolves the addresses (a datagram to each starts its resolution) and the
// answers are read from its neighbour table, woken by the kernel's neighbour events. Either way a
// destination that is not a unicast host on a directly connected subnet is refused before anything
// is sent. Each answer starts the host's echo and reverse lookup (early_probes.h).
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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/arp_answers.h"
#include "platform/early_probes.h"
#include "platform/exports.h"
#include "platform/iphlpapi.h"
#include "platform/net/netlink.h"
#include "platform/net/sweeps.h"
#include "platform/net/unique_fd.h"
#include "platform/net/wire.h"
#include "platform/net/wireless.h"
#include "platform/privilege.h"

namespace {

using platform::net::ArpPacket;
using platform::net::MacAddress;
using Clock = std::chrono::steady_clock;

// Three requests to each address, 400 ms apart, and an answer taken until 1.25 s after the first:
// a host whose round trip is up to a second answers the first request in time, and one that missed
// the first two (a lossy link, a sleeping client) still has the third.
constexpr int kAttempts = 3;
constexpr auto kRequestEvery = std::chrono::milliseconds(400);
constexpr auto kListenFor = std::chrono::milliseconds(1250);
// On a wireless link the first requests of a sweep go out this far apart (the pace of 256 kbit/s
// for a minimum Ethernet frame), since a burst of 255 broadcasts can overrun an access point's
// buffers; on a wired one they go out at once, as from 255 workers.
constexpr auto kWirelessPace = std::chrono::milliseconds(2);
// How long a caller waits at most, past its address's listening time, for the answers already
// queued to be read: a receiving thread that cannot keep up for that long does not hold the sweep up.
constexpr auto kLongestDrain = std::chrono::milliseconds(500);
// An outcome that no call has taken is dropped after this (the window closed mid-sweep).
constexpr auto kKeepUntaken = std::chrono::seconds(30);

using platform::net::Sweeps;

std::uint32_t host_order(std::uint32_t address) { return ntohl(address); }
std::uint32_t network_order(std::uint32_t address) { return htonl(address); }

// The machine's own addresses whose rows' probes a sweep started ahead: the call for the address
// itself then starts none (a second echo and lookup).
class OwnAddressesAhead {
public:
    static OwnAddressesAhead& instance() {
        static OwnAddressesAhead* const ahead = new OwnAddressesAhead;  // lives as long as the process
        return *ahead;
    }
    void started(std::uint32_t address) {
        platform::early::HostAnswered(address);
        std::lock_guard lock(mutex_);
        started_[address] = Clock::now();
    }
    // Starts the probes unless a sweep did moments ago.
    void answered(std::uint32_t address) {
        {
            std::lock_guard lock(mutex_);
            const auto found = started_.find(address);
            const bool ahead = found != started_.end() && Clock::now() - found->second < kKeepUntaken;
            if (found != started_.end()) started_.erase(found);
            if (ahead) return;
        }
        platform::early::HostAnswered(address);
    }

private:
    std::mutex mutex_;
    std::map<std::uint32_t, Clock::time_point> started_;
};

// The addresses of the sweep that follow `target` in its /24 and that the kernel would reach
// directly over the same interface from the same source: the sweep will ask each of them.
// (The machine's own address among them needs no asking.)
std::vector<std::uint32_t> addresses_ahead(int interface_index, std::uint32_t target, std::uint32_t source) {
    std::vector<std::uint32_t> ahead;
    for (std::uint32_t octet = (host_order(target) & 0xFFu) + 1; octet <= 255; ++octet) {
        const std::uint32_t address = network_order((host_order(target) & 0xFFFFFF00u) | octet);
        const platform::net::Target next = platform::net::Classify(address);
        if (next.reach == platform::net::Reach::Ok && next.route.interface_index == interface_index &&
            next.route.source == source)
            ahead.push_back(address);
        // The machine's own address answers at once, and its row's probes can start now too.
        if (next.reach == platform::net::Reach::Own) OwnAddressesAhead::instance().started(address);
    }
    return ahead;
}

// Asks addresses on the packet socket opened at start and hands each reply to the address's probe.
// The socket is bound to no interface: each request names its interface, and a reply counts only
// when it came in on that interface. So the engine needs no new socket (and no privilege) when
// links go down and up or interfaces come and go.
//
// One thread sends every request and reads every reply, so an address is asked again only once all
// that came in until then has been read: a loaded machine that reads late never asks an answering
// host twice, and an answer that came in in time counts however late it is read.
class ArpEngine {
public:
    explicit ArpEngine(int fd) : fd_(fd), look_again_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        keep_only_replies_to_us();
    }

    std::optional<MacAddress> resolve(const platform::net::Link& link, int interface_index, std::uint32_t target,
                                      std::uint32_t source) {
        std::call_once(serving_, [this] {
            std::thread(&ArpEngine::serve, this).detach();  // the engine lives as long as the process
        });
        std::unique_lock lock(mutex_);
        // Read from sysfs once per interface, not at every call of a sweep.
        const auto known = wireless_.find(interface_index);
        const bool wireless = known != wireless_.end()
                                  ? known->second
                                  : wireless_.emplace(interface_index, platform::net::IsWireless(link.name)).first->second;
        const Asker asker{interface_index, link.mac, source, wireless};
        const Sweeps::Entered entered = sweeps_.enter(interface_index, target);
        Probe* probe = untaken(asker, target, entered.sweep);
        if (!probe) probe = &add(asker, target, entered.sweep);
        probe->taken = true;
        std::condition_variable wake;
        probe->wake = &wake;
        ask_to_look_again();
        if (entered.first) {
            // Classifying the addresses ahead takes a few netlink round trips each: done unlocked,
            // while this call's own request is already out. Addresses handed out meanwhile have
            // probes of their own.
            lock.unlock();
            const std::vector<std::uint32_t> ahead = addresses_ahead(interface_index, target, source);
            lock.lock();
            for (const std::uint32_t address : ahead) {
                if (!sweeps_.current(interface_index, target, entered.sweep) ||
                    sweeps_.handed_out(interface_index, address, entered.sweep))
                    continue;
                if (!untaken(asker, address, entered.sweep)) add(asker, address, entered.sweep);
            }
            ask_to_look_again();
        }
        // Until the address has answered or its listening time is over; past that only as long as
        // a receiving thread that falls behind is given to catch up.
        while (probe->state == Probe::State::Asking && !stopped_.load()) {
            const Clock::time_point started = probe->sent > 0 ? probe->first_sent : probe->due;
            const Clock::time_point give_up = started + kListenFor + kLongestDrain;
            if (Clock::now() >= give_up) break;
            wake.wait_until(lock, give_up);
        }
        const std::optional<MacAddress> answer =
            probe->state == Probe::State::Answered ? std::optional<MacAddress>(probe->mac) : std::nullopt;
        remove(probe);
        return answer;
    }

    // True once the socket failed for good; sweeps then go the kernel's way.
    bool stopped() const { return stopped_.load(); }

private:
    struct Asker {
        int interface_index;
        MacAddress own_mac;
        std::uint32_t source;
        bool wireless;
    };

    // One address of one sweep.
    struct Probe {
        Asker asker;
        std::uint32_t target;
        std::uint64_t sweep;
        Clock::time_point due;  // when its next request goes out
        Clock::time_point first_sent{};
        int sent = 0;
        enum class State { Asking, Answered, Over } state = State::Asking;
        Clock::time_point ended{};
        MacAddress mac{};
        bool taken = false;                       // a call waits for it, or has had it
        std::condition_variable* wake = nullptr;  // that call's, woken when the probe ends
    };

    // The probe that no call has taken for the address, asked from the same interface and source:
    // one that the sweep planned, whatever its outcome, or one of an earlier sweep that is still
    // asking (the new sweep adopts it rather than asking again).
    Probe* untaken(const Asker& asker, std::uint32_t target, std::uint64_t sweep) {
        for (auto [it, end] = probes_.equal_range(target); it != end; ++it) {
            Probe& probe = it->second;
            if (!probe.taken && probe.asker.interface_index == asker.interface_index &&
                probe.asker.source == asker.source && probe.asker.own_mac == asker.own_mac &&
                (probe.sweep == sweep || probe.state == Probe::State::Asking)) {
                probe.sweep = sweep;
                return &probe;
            }
        }
        return nullptr;
    }

    Probe& add(const Asker& asker, std::uint32_t target, std::uint64_t sweep) {
        Clock::time_point& next_free = next_first_request_[asker.interface_index];
        const Clock::time_point due = asker.wireless ? std::max(Clock::now(), next_free) : Clock::now();
        if (asker.wireless) next_free = due + kWirelessPace;
        return probes_.emplace(target, Probe{asker, target, sweep, due})->second;
    }

    void remove(Probe* probe) {
        for (auto [it, end] = probes_.equal_range(probe->target); it != end; ++it)
            if (&it->second == probe) {
                probes_.erase(it);
                return;
            }
    }

    void end(Probe& probe, Probe::State state) {
        probe.state = state;
        probe.ended = Clock::now();
        if (probe.wake) probe.wake->notify_one();
    }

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

    // False when the request did not leave: the device's queue is full for a moment.
    bool send_request(const Probe& probe) {
        ArpPacket request;
        request.operation = ArpPacket::kRequest;
        request.sender_mac = probe.asker.own_mac;
        request.sender_ip = probe.asker.source;
        request.target_ip = probe.target;
        std::uint8_t frame[ArpPacket::kWireSize];
        request.write(frame);
        constexpr MacAddress kBroadcast = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        const sockaddr_ll to = platform::net::LinkDestination(probe.asker.interface_index, ETH_P_ARP, kBroadcast);
        if (sendto(fd_, frame, sizeof frame, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0) return true;
        return errno != ENOBUFS && errno != EAGAIN;  // anything else (the link is down) counts as asked
    }

    enum class Requests { First, Again };

    // Sends the requests that are due; returns when the next one is.
    void send_due(Requests which) {
        const auto now = Clock::now();
        for (auto& [target, probe] : probes_) {
            if (probe.state != Probe::State::Asking || probe.sent >= kAttempts || probe.due > now) continue;
            if ((which == Requests::First) != (probe.sent == 0)) continue;
            if (!send_request(probe)) {
                probe.due = now + std::chrono::milliseconds(1);
                continue;
            }
            if (probe.sent == 0) probe.first_sent = now;
            ++probe.sent;
            probe.due = probe.first_sent + probe.sent * kRequestEvery;
        }
    }

    // Ends the probes whose listening time is over, drops outcomes nobody took; returns when the
    // next request or end is due.
    std::optional<Clock::time_point> end_over() {
        const auto now = Clock::now();
        std::optional<Clock::time_point> next;
        const auto at = [&](Clock::time_point when) { next = next ? std::min(*next, when) : when; };
        for (auto it = probes_.begin(); it != probes_.end();) {
            Probe& probe = it->second;
            if (probe.state == Probe::State::Asking && probe.sent >= kAttempts && now >= probe.first_sent + kListenFor)
                end(probe, Probe::State::Over);
            if (probe.state != Probe::State::Asking) {
                if (!probe.taken && now - probe.ended > kKeepUntaken) {
                    it = probes_.erase(it);
                    continue;
                }
                if (!probe.taken) at(probe.ended + kKeepUntaken);
            } else {
                at(probe.sent >= kAttempts ? probe.first_sent + kListenFor : probe.due);
            }
            ++it;
        }
        return next;
    }

    // Reads everything queued; false when the socket failed for good.
    bool drain() {
        std::uint8_t buffer[256];
        for (;;) {
            sockaddr_ll from{};
            socklen_t from_length = sizeof from;
            const ssize_t length = recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT,
                                            reinterpret_cast<sockaddr*>(&from), &from_length);
            if (length < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK) break;
                // A link that goes down says so once; the socket receives again when it is back.
                if (errno == EINTR || errno == ENETDOWN || errno == ENOBUFS || errno == ENOMEM) continue;
                return false;
            }
            if (from.sll_pkttype == PACKET_OUTGOING) continue;
            const std::optional<ArpPacket> read = ArpPacket::read(buffer, static_cast<std::size_t>(length));
            if (!read || read->operation != ArpPacket::kReply) continue;
            const ArpPacket& reply = *read;
            std::lock_guard lock(mutex_);
            for (auto [it, end_of] = probes_.equal_range(reply.sender_ip); it != end_of; ++it) {
                Probe& probe = it->second;
                if (probe.state != Probe::State::Asking || probe.sent == 0 ||
                    probe.asker.interface_index != from.sll_ifindex || probe.asker.source != reply.target_ip ||
                    probe.asker.own_mac != reply.target_mac)
                    continue;
                probe.mac = reply.sender_mac;
                platform::arp_answers::Remember(
                    reply.sender_ip, {probe.asker.interface_index, probe.asker.source, probe.asker.own_mac, reply.sender_mac});
                // Before the caller hears of the answer: its row must find the probes started.
                platform::early::HostAnswered(reply.sender_ip);
                end(probe, Probe::State::Answered);
            }
        }
        return true;
    }

    void serve() {
        pthread_setname_np(pthread_self(), "arp-replies");  // for ps, gdb and the tests
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                send_due(Requests::First);
            }
            // A host is asked again only once what came in until now has been read.
            if (!drain()) return stop();
            std::optional<Clock::time_point> next;
            {
                std::lock_guard lock(mutex_);
                send_due(Requests::Again);
                next = end_over();
            }
            int timeout = -1;
            if (next) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*next - Clock::now()).count();
                timeout = static_cast<int>(std::clamp<long long>(left, 0, 60'000));
            }
            pollfd readable[] = {{fd_, POLLIN, 0}, {look_again_.get(), POLLIN, 0}};
            if (poll(readable, look_again_ ? 2 : 1, timeout) < 0 && errno != EINTR) return stop();
            take_requests_to_look_again();
        }
    }

    // A write to the eventfd wakes the serving thread: there are new probes to ask. (A full count
    // fails the write, and then it is awake already.)
    void ask_to_look_again() {
        if (!look_again_) return;
        const std::uint64_t once = 1;
        const ssize_t written = write(look_again_.get(), &once, sizeof once);
        (void)written;
    }
    void take_requests_to_look_again() {
        if (!look_again_) return;
        std::uint64_t count = 0;
        const ssize_t read_count = read(look_again_.get(), &count, sizeof count);  // none when an answer woke it
        (void)read_count;
    }

    void stop() {
        std::lock_guard lock(mutex_);
        stopped_.store(true);
        for (auto& [target, probe] : probes_)
            if (probe.wake) probe.wake->notify_one();
    }

    const int fd_;  // owned by the privileged sockets, open for the life of the process
    std::once_flag serving_;
    std::mutex mutex_;
    std::multimap<std::uint32_t, Probe> probes_;  // by target
    std::map<int, Clock::time_point> next_first_request_;  // by wireless interface: its pace
    std::map<int, bool> wireless_;                          // by interface: whether it is wireless
    Sweeps sweeps_;
    platform::UniqueFd look_again_;  // how callers wake the serving thread (an eventfd)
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

// A datagram to the discard port starts (or refreshes) the kernel's resolution of the address.
void start_kernel_resolution(std::uint32_t target) {
    platform::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = target;
    const char nothing = 0;
    sendto(fd.get(), &nothing, 0, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// The kernel's side of a sweep: the first call of a sweep starts the resolution of the addresses
// ahead, all at once (the kernel resolves many addresses side by side), and a later call for one of
// them waits for that resolution instead of starting its own. An address ahead that answers (the
// kernel's neighbour events tell) has its row's probes started then, not when its worker gets to it.
class KernelSweeps {
public:
    struct Ahead {
        bool started = false;   // the kernel is resolving the address for this sweep already
        bool answered = false;  // and it has answered: its probes are under way
    };

    // What the sweep did ahead for `target`; plans the sweep's addresses ahead when this is its
    // first call.
    Ahead enter(int interface_index, std::uint32_t target, std::uint32_t source) {
        std::unique_lock lock(mutex_);
        const Sweeps::Entered entered = sweeps_.enter(interface_index, target);
        Ahead ahead;
        const auto found = started_.find({interface_index, target});
        if (found != started_.end() && found->second.sweep == entered.sweep)
            ahead = {true, found->second.answered};
        if (found != started_.end()) started_.erase(found);
        if (!entered.first) return ahead;
        std::erase_if(started_, [&](const auto& entry) { return entry.second.sweep != entered.sweep; });
        lock.unlock();
        for (const std::uint32_t address : addresses_ahead(interface_index, target, source)) {
            // An entry the kernel confirmed lately is an answer already (see resolve_with_kernel).
            const bool known = confirmed(platform::net::LookupNeighbour(interface_index, address).state);
            {
                std::lock_guard again(mutex_);
                if (!sweeps_.current(interface_index, target, entered.sweep)) return ahead;
                if (sweeps_.handed_out(interface_index, address, entered.sweep)) continue;
                started_[{interface_index, address}] = {entered.sweep, known};
                // Under the lock: a worker that finds the address answered finds its probes too.
                if (known) platform::early::HostAnswered(address);
            }
            if (!known) start_kernel_resolution(address);
        }
        return ahead;
    }

    // The kernel's neighbour table says something about (interface, address): an address ahead
    // whose entry is now confirmed has answered.
    void noticed(int interface_index, std::uint32_t address) {
        {
            std::lock_guard lock(mutex_);
            const auto found = started_.find({interface_index, address});
            if (found == started_.end() || found->second.answered) return;
        }
        if (!confirmed(platform::net::LookupNeighbour(interface_index, address).state)) return;
        {
            std::lock_guard lock(mutex_);
            const auto found = started_.find({interface_index, address});
            if (found == started_.end() || found->second.answered) return;  // its worker got there first
            found->second.answered = true;
            platform::early::HostAnswered(address);
        }
    }

    // Every address ahead that is still waiting (the kernel dropped events: any entry may have changed).
    std::vector<std::pair<int, std::uint32_t>> waiting() {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<int, std::uint32_t>> addresses;
        for (const auto& [key, started] : started_)
            if (!started.answered) addresses.push_back(key);
        return addresses;
    }

private:
    struct Started {
        std::uint64_t sweep;
        bool answered;
    };
    std::mutex mutex_;
    Sweeps sweeps_;
    std::map<std::pair<int, std::uint32_t>, Started> started_;  // by (interface, address)
};

KernelSweeps& kernel_sweeps() {
    static KernelSweeps* const sweeps = new KernelSweeps;  // lives as long as the process
    return *sweeps;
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
            {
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
            if (read == platform::net::Events::Lost) about = kernel_sweeps().waiting();
            for (const auto& [interface_index, destination] : about) kernel_sweeps().noticed(interface_index, destination);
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
// `started`: the kernel is resolving the address already (the sweep started it ahead).
std::optional<MacAddress> resolve_with_kernel(int interface_index, std::uint32_t target, bool started) {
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
    // A resolution the sweep started ahead is still under way, or has failed: its outcome holds.
    // An entry that has gone unconfirmed since (or gone) is resolved afresh.
    if (!started || (entry.state != Neighbour::Incomplete && entry.state != Neighbour::Failed))
        start_kernel_resolution(target);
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
        case platform::net::Reach::Own:
            answer = target.link.mac;  // the machine itself answers
            OwnAddressesAhead::instance().answered(destination);
            break;
        case platform::net::Reach::Ok: {
            const std::uint32_t from = source ? source : target.route.source;
            if (ArpEngine* arp = engine()) {
                answer = arp->resolve(target.link, target.route.interface_index, destination, from);
            } else {
                const int interface_index = target.route.interface_index;
                NeighbourEvents::instance();  // listening before the sweep asks ahead, to hear every answer
                const KernelSweeps::Ahead ahead = kernel_sweeps().enter(interface_index, destination, from);
                answer = resolve_with_kernel(interface_index, destination, ahead.started);
                if (answer && !ahead.answered) platform::early::HostAnswered(destination);
            }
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
