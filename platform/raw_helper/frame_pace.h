// The pace of the helper's echo frames: at most one a millisecond, never two together, however many
// its clients ask for. (A sweep's frames go out near this pace: no client makes the helper send
// faster than a sweep does.)
#pragma once

#include <algorithm>
#include <chrono>

#include "platform/raw_helper/arp_engine.h"

namespace platform::raw_helper {

class FramePace {
public:
    static constexpr auto kEvery = std::chrono::milliseconds(1);

    // Whether a frame may leave now; true takes its place.
    bool take(Clock::time_point now) {
        if (now < next_) return false;
        // A turn a little late keeps the pace; one long after an idle spell starts it afresh.
        next_ = (now - next_ < kEvery ? next_ : now) + kEvery;
        return true;
    }
    // When the next frame may leave.
    Clock::time_point next_free() const { return next_; }

private:
    Clock::time_point next_{};
};

}  // namespace platform::raw_helper
