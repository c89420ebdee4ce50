// The process's slots for datagrams that may start a resolution.
#include "platform/probes/resolution_pace.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace platform::early {
namespace {

using Clock = std::chrono::steady_clock;

class ResolutionPace {
public:
    static ResolutionPace& instance() {
        static ResolutionPace* const pace = new ResolutionPace;  // lives as long as the process
        return *pace;
    }
    Clock::time_point take(int slots) {
        std::lock_guard lock(mutex_);
        const Clock::time_point slot = std::max(Clock::now(), next_);
        next_ = slot + slots * kResolutionSlot;
        return slot;
    }
    void hold(Clock::duration hold) {
        std::lock_guard lock(mutex_);
        next_ = std::max(next_, Clock::now() + hold);
    }

private:
    std::mutex mutex_;
    Clock::time_point next_{};
};

}  // namespace

void HoldResolutionPace(std::chrono::steady_clock::duration hold) { ResolutionPace::instance().hold(hold); }

void WaitForResolutionSlot(int slots) { std::this_thread::sleep_until(ResolutionPace::instance().take(slots)); }

}  // namespace platform::early
