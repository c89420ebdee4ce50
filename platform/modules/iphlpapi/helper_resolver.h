// ARP through the raw-socket helper, for SendARP.
//
// A sweep's resolutions, asked of the raw-socket helper (which sends the requests and matches the
// replies) and handed to the workers' calls. Many are in flight at once over the one pair, each under
// an id of its own; a worker's call waits only for its own address.
//
// Should the helper die mid-sweep, every call of that sweep whose outcome it has not given (in
// flight, asked ahead, or still to come) hears that it is gone and goes the kernel's way at once;
// the sweep's next first call starts a new helper, once.
//
// Late answers. Each address is asked to be listened for late (helper_protocol.h, kListenLate):
// its call still hears "no answer" at the usual time, so that no worker waits longer, and an answer
// that comes after that, within the sweep's late listening, starts its host's probes and waits for
// the sweep's late-answer call (TakeLateARP), which lists it as any other row.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/modules/iphlpapi/sweep_ahead.h"
#include "platform/net/helper_protocol.h"
#include "platform/net/ipv4.h"
#include "platform/net/netlink.h"
#include "platform/net/sweeps.h"
#include "platform/net/wire.h"

namespace platform::arp {

using net::MacAddress;
using net::Sweeps;

// What the resolver reaches beyond itself: the helper, the sweep's addresses ahead, the rows' early
// probes and the interfaces' kind. Functions, so that a test can stand in for each.
struct HelperLink {
    // An outcome; none when the helper went away before it gave one.
    using Done = std::function<void(const std::optional<net::helper::Reply>&)>;
    // Sends a request; `done` hears its outcome, on another thread or before `send` returns. False,
    // and `done` is never called, when no helper serves.
    std::function<bool(const net::helper::Request&, Done)> send;
    // At the first call of every sweep (and at each call of none): true when a helper serves, a new
    // one started if the last is gone.
    std::function<bool()> start_again;
    std::function<std::vector<net::Ipv4>(const Sweeps::Range& range, int interface_index, net::Ipv4 target,
                                         net::Ipv4 source)>
        addresses_ahead;
    std::function<void(net::Ipv4 address)> answered;  // the host's row may start its probes
    std::function<bool(const std::string& interface_name)> wireless;
};

// The link of the program: the client of its helper, sweep_ahead.h, early_probes.h, sysfs.
HelperLink TheHelperLink();

class HelperResolver {
public:
    // A call gives up on a helper that has not answered within `longest_wait` (kLongestWait; a test
    // may wait less).
    explicit HelperResolver(HelperLink link, std::chrono::milliseconds longest_wait = kLongestWait)
        : link_(std::move(link)), longest_wait_(longest_wait) {}

    struct Resolved {
        enum class Way { Answered, NoAnswer, HelperGone } way;
        MacAddress mac{};  // Answered
    };
    // The MAC address of `target` behind the interface `link`, asked from `source`; NoAnswer when no
    // answer came in its listening time; HelperGone when the helper is gone (the kernel's way is
    // left). The first call of a sweep asks the sweep's addresses ahead (sweep_ahead.h), and a call
    // for one of them takes its outcome.
    Resolved resolve(const platform::net::Link& link, int interface_index, net::Ipv4 target, net::Ipv4 source);

    // The sweep that begins (its range as the program told it): the one before it is over, and
    // so is its late listening. Never waits for a call under way (the window's thread tells it):
    // the resolver takes the range at its next step.
    void begin(const Sweeps::Range& range);
    // The call for `target` has returned, whatever its way: the sweep's hand-out is over once every
    // address of its range has.
    void returned(net::Ipv4 target);
    // An answer that came after its call had heard "no answer".
    struct Late {
        net::Ipv4 target;
        MacAddress mac;
    };
    // Waits for the next late answer of the sweep `sweep`; none once its late listening is over
    // (its hand-out is over and nothing of it is listened for), or a newer sweep began.
    std::optional<Late> take_late(std::uint64_t sweep);

    // The helper's pacer lets out a frame a millisecond (two on a wireless link): with as many
    // requests in flight as it takes, three requests each, that is up to 6 s until the last is out;
    // then 350 ms of listening, the helper's 500 ms for a queue it could not read at once, and a
    // second to spare.
    static constexpr auto kLongestWait = std::chrono::milliseconds(8000);

private:
    friend struct HelperResolverCounts;  // the tests' look at what is held (in the tests only)

    struct AskedFrom {
        int interface_index;
        net::Ipv4 source;
        bool wireless;
    };

    // One address of one sweep, asked of the helper: its outcome and the call that takes it.
    struct Resolution {
        AskedFrom asker;
        net::Ipv4 target;
        std::uint64_t sweep;
        Clock::time_point added;
        // Gone: the helper went away (or could not be asked) before it gave the outcome. Silent: no
        // answer in the usual time, listened for late.
        enum class State { Asking, Silent, Answered, Over, Gone } state = State::Asking;
        bool call_gone = false;  // its call heard "no answer" (Silent): an answer now is a late one
        Clock::time_point ended{};
        MacAddress mac{};
        bool taken = false;                       // a call waits for it, or has had it
        std::condition_variable* wake = nullptr;  // that call's, woken when the resolution ends
    };

    // The resolution that no call has taken for the address, asked from the same interface and source:
    // one that the sweep planned, whatever its outcome, or one of an earlier sweep that is still
    // asking (the new sweep adopts it rather than asking again).
    Resolution* untaken(const AskedFrom& asker, net::Ipv4 target, std::uint64_t sweep);

    // A resolution of the address, for the call that waits on `wake` or (null) for the call that will
    // come for it.
    Resolution* make(const AskedFrom& asker, net::Ipv4 target, std::uint64_t sweep, std::condition_variable* wake);
    // Asks the helper for the resolution's address. False when it could not be asked (no helper serves):
    // the resolution is then Gone if a call has taken it (that call removes it), else dropped. Either
    // way the caller may reach the resolution afterwards only if its own call has taken it.
    bool ask(std::unique_lock<std::mutex>& lock, Resolution* resolution);
    // The helper's outcome for the resolution asked under `serial`, if its call still waits for it.
    void ended(std::uint64_t serial, const std::optional<net::helper::Reply>& reply);

    void remove(Resolution* resolution);

    // Outcomes that no call has taken are dropped after a while (the window closed mid-sweep).
    void forget_untaken(Clock::time_point now);
    // Takes the range told last, if it is new (with the lock held).
    void take_told();
    // Whether something of the sweep may still answer late.
    bool listening(std::uint64_t sweep, Clock::time_point now) const;

    HelperLink link_;
    const std::chrono::milliseconds longest_wait_;
    mutable std::mutex mutex_;
    std::multimap<net::Ipv4, Resolution> resolutions_;  // by target
    std::map<std::uint64_t, Resolution*> by_serial_;    // the resolutions the helper has still to answer
    std::uint64_t serial_ = 0;
    std::map<int, bool> wireless_;  // by interface: whether it is wireless
    Sweeps sweeps_;
    std::vector<Late> late_;  // the current sweep's late answers, not taken yet
    std::condition_variable late_changed_;
    std::mutex told_mutex_;  // held alone, for a moment: the window's thread takes it
    Sweeps::Range told_;
    std::atomic<std::uint64_t> told_id_{0};
};

// The sweeps' resolutions through the helper; null where none served at start (not installed, no
// CAP_NET_RAW): then the kernel resolves.
HelperResolver* TheHelperResolver();
// The same resolver whether or not a helper serves: the sweeps told and their late answers. Without
// a helper nothing of a sweep is listened for late, and its late listening ends with its hand-out.
HelperResolver& TheSweepsResolver();

}  // namespace platform::arp
