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
    Clock::time_point take() {
        std::lock_guard lock(mutex_);
        const Clock::time_point slot = std::max(Clock::now(), next_);
        next_ = slot + kResolutionSlot;
        return slot;
    }

private:
    std::mutex mutex_;
    Clock::time_point next_{};
};

}  // namespace

void WaitForResolutionSlot() { std::this_thread::sleep_until(ResolutionPace::instance().take()); }

}  // namespace platform::early
