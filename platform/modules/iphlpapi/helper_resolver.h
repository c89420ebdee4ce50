// ARP through the raw-socket helper, for SendARP.
//
// A sweep's resolutions, asked of the raw-socket helper (which sends the requests and matches the
// replies) and handed to the workers' calls. Many are in flight at once over the one pair, each under
// an id of its own; a worker's call waits only for its own address.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

#include "platform/modules/iphlpapi/sweep_ahead.h"
#include "platform/net/netlink.h"
#include "platform/net/sweeps.h"
#include "platform/net/wire.h"

namespace platform::arp {

using net::MacAddress;
using net::Sweeps;

class HelperResolver {
public:
    // The MAC address of `target` behind the interface `link`, asked from `source`; none when no
    // answer came in its listening time or the helper is gone. The first call of a sweep asks the
    // sweep's addresses ahead (sweep_ahead.h), and a call for one of them takes its outcome.
    std::optional<MacAddress> resolve(const platform::net::Link& link, int interface_index, std::uint32_t target,
                                      std::uint32_t source);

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
    Probe* untaken(const Asker& asker, std::uint32_t target, std::uint64_t sweep);

    // Asks the helper for the address, for the call that waits on `wake` or (null) for the call that
    // will come for it; null when no helper serves.
    Probe* add(std::unique_lock<std::mutex>& lock, const Asker& asker, std::uint32_t target, std::uint64_t sweep,
               std::condition_variable* wake);

    void remove(Probe* probe);

    // Outcomes that no call has taken are dropped after a while (the window closed mid-sweep).
    void forget_untaken(Clock::time_point now);

    // The helper's pacer lets out a frame a millisecond (two on a wireless link): with as many
    // requests in flight as it takes, three requests each, that is up to 6 s until the last is out;
    // then 350 ms of listening, the helper's 500 ms for a queue it could not read at once, and a
    // second to spare.
    static constexpr auto kLongestWait = std::chrono::milliseconds(8000);

    std::mutex mutex_;
    std::multimap<std::uint32_t, Probe> probes_;  // by target
    std::map<std::uint64_t, Probe*> by_serial_;   // the probes the helper has still to answer
    std::uint64_t serial_ = 0;
    std::map<int, bool> wireless_;  // by interface: whether it is wireless
    Sweeps sweeps_;
};

// The sweeps' resolutions through the helper; null without one (not installed, no CAP_NET_RAW,
// or gone): then the kernel resolves.
HelperResolver* TheHelperResolver();

}  // namespace platform::arp
