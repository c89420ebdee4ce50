// The kernel's resolution of a sweep's addresses, woken by its neighbour events.
#include "platform/modules/iphlpapi/kernel_resolver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/probes/early_probes.h"
#include "platform/probes/resolution_pace.h"
#include "platform/modules/iphlpapi/sweep_ahead.h"
#include "platform/net/netlink.h"
#include "platform/net/sweeps.h"
#include "platform/net/unique_fd.h"
#include "platform/thread.h"

namespace platform::arp {
namespace {

using net::MacAddress;
using net::Sweeps;

// Long enough for a fresh resolution (three requests a second apart) and for the kernel's unicast
// re-probing of an entry it holds but has not confirmed lately.
constexpr auto kKernelDeadline = std::chrono::milliseconds(9500);
// With the kernel's events the table is read again when the entry changes, and at least this
// often in case an event was lost; without them (no subscription) it is read this often.
constexpr auto kRecheckWithEvents = std::chrono::milliseconds(250);
constexpr auto kRecheckWithoutEvents = std::chrono::milliseconds(20);
// One probe's wait (the kernel's time between two requests): how long an address is given once its
// entry has taken a MAC that did not answer the kernel's request (a gratuitous announcement, or
// anyone's request naming it, true or made up, which a busy network carries by the thousand): the
// kernel would only probe that MAC by unicast after its 5 s delay, and a made-up one never answers.
constexpr auto kOneProbe = std::chrono::milliseconds(1000);

bool confirmed_state(platform::net::Neighbour state) {
    return state == platform::net::Neighbour::Reachable || state == platform::net::Neighbour::Permanent;
}

// An entry that answers: confirmed, with a MAC that names one host. A host can make the kernel hold
// a group or all-zero MAC for its address (its ARP reply names one); that is no answer, and no row.
bool confirmed(const platform::net::NeighbourEntry& entry) {
    return confirmed_state(entry.state) && net::IsUnicast(entry.mac);
}
bool confirmed_to_no_host(const platform::net::NeighbourEntry& entry) {
    return confirmed_state(entry.state) && !net::IsUnicast(entry.mac);
}

// An entry that holds a MAC the kernel has not confirmed: it goes on to unicast probes of that MAC.
bool unconfirmed_mac(platform::net::Neighbour state) {
    using platform::net::Neighbour;
    return state == Neighbour::Stale || state == Neighbour::Delay || state == Neighbour::Probe;
}

// A datagram to the discard port starts (or refreshes) the kernel's resolution of the address. It
// waits for the process's next slot: it may put a broadcast on the wire.
void send_trigger(net::Ipv4 target) {
    platform::UniqueFd fd(socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!fd) return;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(9);
    to.sin_addr.s_addr = target.NetworkOrder();
    const char nothing = 0;
    sendto(fd.get(), &nothing, 0, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

void start_kernel_resolution(net::Ipv4 target) {
    early::WaitForResolutionSlot();
    send_trigger(target);
}

// The kernel's side of a sweep: the first call of a sweep starts the resolution of the addresses
// ahead (the kernel resolves many addresses side by side), paced on a thread of their own, and a
// later call for one of them waits for that resolution instead of starting its own. An address ahead that answers (the
// kernel's neighbour events tell) has its row's probes started then, not when its worker gets to it.
class KernelSweeps {
public:
    struct Ahead {
        bool started = false;   // the kernel is resolving the address for this sweep already
        bool answered = false;  // and it has answered: its probes are under way
        MacAddress mac{};       // the MAC the kernel confirmed then
        bool had_mac = false;   // its entry held an unconfirmed MAC before the sweep asked
        Clock::time_point asked{};
    };

    // The sweep that begins, as the program told it.
    void begin(const Sweeps::Range& range) {
        std::lock_guard lock(mutex_);
        sweeps_.begin(range);
    }

    // What the sweep did ahead for `target`; plans the sweep's addresses ahead when this is its
    // first call.
    Ahead enter(int interface_index, net::Ipv4 target, net::Ipv4 source) {
        std::unique_lock lock(mutex_);
        const Sweeps::Entered entered = sweeps_.enter(interface_index, target);
        Ahead ahead;
        const auto found = started_.find({interface_index, target});
        if (found != started_.end() && found->second.sweep == entered.sweep)
            ahead = {true, found->second.answered, found->second.mac, found->second.had_mac, found->second.asked};
        if (found != started_.end()) started_.erase(found);
        if (!entered.first) return ahead;
        std::erase_if(started_, [&](const auto& entry) { return entry.second.sweep != entered.sweep; });
        lock.unlock();
        // Paced, the resolutions ahead take a while to start: not on this call's time. Without a
        // thread for them nothing is asked ahead, and each worker asks for its own address.
        StartThread("arp-ahead", [this, range = sweeps_.range(), interface_index, target, source] {
            ask_ahead(range, interface_index, target, source);
        });
        return ahead;
    }

    // The kernel's neighbour table says something about (interface, address): an address ahead
    // whose entry is now confirmed has answered.
    void noticed(int interface_index, net::Ipv4 address) {
        {
            std::lock_guard lock(mutex_);
            const auto found = started_.find({interface_index, address});
            if (found == started_.end() || found->second.answered) return;
        }
        const platform::net::NeighbourEntry entry = platform::net::LookupNeighbour(interface_index, address);
        if (!confirmed(entry)) return;
        {
            std::lock_guard lock(mutex_);
            const auto found = started_.find({interface_index, address});
            if (found == started_.end() || found->second.answered) return;  // its worker got there first
            found->second.answered = true;
            found->second.mac = entry.mac;
            platform::early::HostAnswered(address);
        }
    }

    // Every address ahead that is still waiting (the kernel dropped events: any entry may have changed).
    std::vector<std::pair<int, net::Ipv4>> waiting() {
        std::lock_guard lock(mutex_);
        std::vector<std::pair<int, net::Ipv4>> addresses;
        for (const auto& [key, started] : started_)
            if (!started.answered) addresses.push_back(key);
        return addresses;
    }

private:
    void ask_ahead(const Sweeps::Range& range, int interface_index, net::Ipv4 target, net::Ipv4 source) {
        const std::uint64_t sweep = range.id;
        for (const net::Ipv4 address : AddressesAhead(range, interface_index, target, source)) {
            // A worker that got there first asks for itself; its slot is taken only now.
            {
                std::lock_guard lock(mutex_);
                if (!sweeps_.current(sweep)) return;
                if (sweeps_.handed_out(address, sweep)) continue;
            }
            early::WaitForResolutionSlot();
            // An entry the kernel confirmed lately is an answer already (see resolve_with_kernel).
            const platform::net::NeighbourEntry entry = platform::net::LookupNeighbour(interface_index, address);
            const bool known = confirmed(entry);
            {
                std::lock_guard lock(mutex_);
                if (!sweeps_.current(sweep)) return;
                if (sweeps_.handed_out(address, sweep)) continue;
                started_[{interface_index, address}] = {sweep, known, entry.mac, unconfirmed_mac(entry.state),
                                                        Clock::now()};
                // Under the lock: a worker that finds the address answered finds its probes too.
                if (known) platform::early::HostAnswered(address);
            }
            if (!known) send_trigger(address);
        }
    }

    struct Started {
        std::uint64_t sweep;
        bool answered;
        MacAddress mac;
        bool had_mac;
        Clock::time_point asked;
    };
    std::mutex mutex_;
    Sweeps sweeps_;
    std::map<std::pair<int, net::Ipv4>, Started> started_;  // by (interface, address)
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
            if (StartThread("neigh-events", [made] { made->receive(); })) return made;
            delete made;  // no thread to read them: the table is read over and over instead
            return static_cast<NeighbourEvents*>(nullptr);
        }();
        return events && !events->stopped_.load() ? events : nullptr;
    }

    // Counts the events about (interface, address); registered before the kernel is asked, so
    // that none is missed.
    struct Watch {
        int interface_index;
        net::Ipv4 destination;
        std::uint64_t seen = 0;
    };

    void add(Watch* watch) {
        std::lock_guard lock(mutex_);
        watches_.emplace(watch->destination, watch);
    }
    void remove(Watch* watch) {
        std::lock_guard lock(mutex_);
        EraseOne(watches_, watch->destination, [&](const Watch* entry) { return entry == watch; });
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
            std::vector<std::pair<int, net::Ipv4>> about;
            const platform::net::Events read = platform::net::ReadNeighbourEvents(
                fd_.get(),
                [&](int interface_index, net::Ipv4 destination) { about.emplace_back(interface_index, destination); });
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
            for (const auto& [interface_index, destination] : about)
                kernel_sweeps().noticed(interface_index, destination);
        }
    }

    platform::UniqueFd fd_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::multimap<net::Ipv4, Watch*> watches_;
    std::atomic<bool> stopped_{false};
};

// Lets the kernel resolve the address: a datagram to the discard port starts (or refreshes) its
// resolution, and its neighbour table gives the answer, read again whenever the kernel says the
// entry changed.
// `ahead`: what the sweep did ahead for the address (the kernel may be resolving it already).
// An entry that takes a MAC which did not answer the kernel's request (it had none before this
// resolution began) is given one probe's wait from then on, and no row.
std::optional<MacAddress> resolve_with_kernel(int interface_index, net::Ipv4 target, const KernelSweeps::Ahead& ahead) {
    const bool started = ahead.started;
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
    if (confirmed(entry)) return entry.mac;
    // The kernel confirmed the address during this sweep, and its entry has aged since (it stays
    // confirmed for 15 to 45 s, and a loaded machine's workers may come to an address late): the
    // MAC that answered holds, whatever took its place since.
    if (ahead.answered) return ahead.mac;
    // A resolution the sweep started ahead is still under way, or has failed: its outcome holds; so
    // does an entry that took a MAC during it which never answered. An entry that has gone
    // unconfirmed since (or gone) is resolved afresh.
    bool had_mac = started ? ahead.had_mac : unconfirmed_mac(entry.state);
    Clock::time_point asked = ahead.asked;
    const bool under_way = entry.state == Neighbour::Incomplete || entry.state == Neighbour::Failed ||
                           (!had_mac && unconfirmed_mac(entry.state));
    if (!started || !under_way) {
        had_mac = unconfirmed_mac(entry.state);
        start_kernel_resolution(target);
        asked = Clock::now();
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
        if (confirmed(entry)) return entry.mac;
        if (confirmed_to_no_host(entry)) return std::nullopt;
        if (entry.state == Neighbour::Failed || entry.state == Neighbour::Unknown) return std::nullopt;
        if (!had_mac && unconfirmed_mac(entry.state) && Clock::now() >= asked + kOneProbe) return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

void BeginKernelSweep(const net::Sweeps::Range& range) { kernel_sweeps().begin(range); }

std::optional<MacAddress> ResolveWithKernel(int interface_index, net::Ipv4 target, net::Ipv4 source) {
    NeighbourEvents::instance();  // listening before the sweep asks ahead, to hear every answer
    const KernelSweeps::Ahead ahead = kernel_sweeps().enter(interface_index, target, source);
    const std::optional<MacAddress> answer = resolve_with_kernel(interface_index, target, ahead);
    if (answer && !ahead.answered) early::HostAnswered(target);
    return answer;
}

}  // namespace platform::arp
