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
// Where the raw-socket helper serves, it sends the ARP requests, matches replies strictly and keeps
// the answers for the echo that follows (raw_helper/arp_engine.h); without it the kernel resolves
// the addresses (a datagram to each starts its resolution) and the answers are read from its
// neighbour table, woken by the kernel's neighbour events. Either way a
// destination that is not a unicast host on a directly connected subnet is refused before anything
// is sent. Each answer starts the host's echo and reverse lookup (early_probes.h).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "platform/early_probes.h"
#include "platform/exports.h"
#include "platform/iphlpapi.h"
#include "platform/net/netlink.h"
#include "platform/net/sweeps.h"
#include "platform/net/unique_fd.h"
#include "platform/net/wire.h"
#include "platform/net/wireless.h"
#include "platform/raw_helper_client.h"

namespace {

using platform::net::MacAddress;
using Clock = std::chrono::steady_clock;

// An outcome that no call has taken is dropped after this (the window closed mid-sweep).
constexpr auto kKeepUntaken = std::chrono::seconds(30);

using platform::net::Sweeps;

std::uint32_t host_order(std::uint32_t address) { return ntohl(address); }

// Erases the first entry under `key` whose value `matches`: one waiter of several for an address.
template <typename Map, typename Matches>
void erase_one(Map& map, const typename Map::key_type& key, Matches matches) {
    for (auto [it, end] = map.equal_range(key); it != end; ++it)
        if (matches(it->second)) {
            map.erase(it);
            return;
        }
}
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

// A sweep's resolutions, asked of the raw-socket helper (which sends the requests and matches the
// replies) and handed to the workers' calls. Many are in flight at once over the one pair, each under
// an id of its own; a worker's call waits only for its own address.
class ArpRequests {
public:
    std::optional<MacAddress> resolve(const platform::net::Link& link, int interface_index, std::uint32_t target,
                                      std::uint32_t source) {
        std::unique_lock lock(mutex_);
        forget_untaken(Clock::now());
        // Read from sysfs once per interface, not at every call of a sweep.
        const auto known = wireless_.find(interface_index);
        const bool wireless = known != wireless_.end()
                                  ? known->second
                                  : wireless_.emplace(interface_index, platform::net::IsWireless(link.name)).first->second;
        const Asker asker{interface_index, source, wireless};
        const Sweeps::Entered entered = sweeps_.enter(interface_index, target);
        Probe* probe = untaken(asker, target, entered.sweep);
        std::condition_variable wake;
        if (probe) {
            probe->taken = true;
            probe->wake = &wake;
        } else {
            probe = add(lock, asker, target, entered.sweep, &wake);
            if (!probe) return std::nullopt;  // the helper is gone: the next call goes the kernel's way
        }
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
                if (!untaken(asker, address, entered.sweep)) add(lock, asker, address, entered.sweep, nullptr);
            }
        }
        // The helper answers every request once its listening time is over; this only keeps a
        // helper that stops answering from holding the sweep up for good.
        const auto give_up = probe->added + kLongestWait;
        while (probe->state == Probe::State::Asking && Clock::now() < give_up) wake.wait_until(lock, give_up);
        const std::optional<MacAddress> answer =
            probe->state == Probe::State::Answered ? std::optional<MacAddress>(probe->mac) : std::nullopt;
        remove(probe);
        return answer;
    }

private:
    struct Asker {
        int interface_index;
        std::uint32_t source;
        bool wireless;
    };

    // One address of one sweep.
    struct Probe {
        Asker asker;
        std::uint32_t target;
        std::uint64_t sweep;
        Clock::time_point added;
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
                probe.asker.source == asker.source &&
                (probe.sweep == sweep || probe.state == Probe::State::Asking)) {
                probe.sweep = sweep;
                return &probe;
            }
        }
        return nullptr;
    }

    // Asks the helper for the address, for the call that waits on `wake` or (null) for the call that
    // will come for it; null when no helper serves.
    Probe* add(std::unique_lock<std::mutex>& lock, const Asker& asker, std::uint32_t target, std::uint64_t sweep,
               std::condition_variable* wake) {
        Probe* probe = &probes_.emplace(target, Probe{asker, target, sweep, Clock::now()})->second;
        probe->taken = wake != nullptr;  // before the lock is let go: no other call may adopt it
        probe->wake = wake;
        const std::uint64_t serial = ++serial_;
        by_serial_[serial] = probe;
        platform::net::helper::Request request;
        request.kind = platform::net::helper::Kind::Resolve;
        request.interface_index = static_cast<std::uint32_t>(asker.interface_index);
        request.target = target;
        if (asker.wireless) request.flags = platform::net::helper::kWirelessPace;
        // Unlocked: the helper's outcome may come (on the client's reading thread) before Send returns,
        // and Send waits while the helper has as many requests as it takes.
        lock.unlock();
        const bool sent = platform::raw_helper::Send(request, [this, serial](const platform::net::helper::Reply& reply) {
            std::lock_guard locked(mutex_);
            const auto found = by_serial_.find(serial);
            if (found == by_serial_.end()) return;  // its call gave up
            Probe& ended = *found->second;
            by_serial_.erase(found);
            ended.state = reply.outcome == platform::net::helper::Outcome::Answered ? Probe::State::Answered
                                                                                    : Probe::State::Over;
            ended.mac = reply.mac;
            ended.ended = Clock::now();
            // Before the caller hears of the answer: its row must find the probes started.
            if (ended.state == Probe::State::Answered) platform::early::HostAnswered(ended.target);
            if (ended.wake) ended.wake->notify_one();
        });
        lock.lock();
        if (sent) return probe;
        by_serial_.erase(serial);
        erase_one(probes_, target, [&](const Probe& entry) { return &entry == probe; });
        return nullptr;
    }

    void remove(Probe* probe) {
        std::erase_if(by_serial_, [&](const auto& entry) { return entry.second == probe; });
        const std::uint32_t target = probe->target;
        erase_one(probes_, target, [&](const Probe& entry) { return &entry == probe; });
    }

    // Outcomes that no call has taken are dropped after a while (the window closed mid-sweep).
    void forget_untaken(Clock::time_point now) {
        std::erase_if(probes_, [&](const auto& entry) {
            const Probe& probe = entry.second;
            return !probe.taken && probe.state != Probe::State::Asking && now - probe.ended > kKeepUntaken;
        });
    }

    // Three requests over 800 ms, listened until 1.25 s, the helper's 500 ms for a queue it could not
    // read at once, up to half a second of a wireless link's pacing, and a second to spare.
    static constexpr auto kLongestWait = std::chrono::milliseconds(3250);

    std::mutex mutex_;
    std::multimap<std::uint32_t, Probe> probes_;             // by target
    std::map<std::uint64_t, Probe*> by_serial_;              // the probes the helper has still to answer
    std::uint64_t serial_ = 0;
    std::map<int, bool> wireless_;                           // by interface: whether it is wireless
    Sweeps sweeps_;
};

// The sweeps' resolutions through the helper; null without one (not installed, no CAP_NET_RAW,
// or gone): then the kernel resolves.
ArpRequests* engine() {
    static ArpRequests* const instance = new ArpRequests;  // lives as long as the process
    return platform::raw_helper::Resolves() ? instance : nullptr;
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
        erase_one(watches_, watch->destination, [&](const Watch* entry) { return entry == watch; });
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
            if (ArpRequests* arp = engine()) {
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
