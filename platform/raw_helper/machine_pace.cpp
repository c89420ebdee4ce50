// The machine's turns for frames, taken and given back with flock.
#include "platform/raw_helper/machine_pace.h"

#include <sys/file.h>

#include <cerrno>

namespace platform::raw_helper {
namespace {

// Refusals further apart than this (the helper had nothing to send between them) begin a new wait.
constexpr auto kOneWait = std::chrono::milliseconds(10);

}  // namespace

bool MachinePace::take(Clock::time_point now, Clock::duration slot) {
    if (lock_ < 0) return true;
    if (now < next_try_) return false;
    if (held_ && now < held_until_) return false;
    if (held_ && turns_in_a_row_ >= kTurnsInARow) {
        give_back();
        next_try_ = now + kGap;  // the others' moment
        return false;
    }
    if (!held_) {
        if (flock(lock_, LOCK_EX | LOCK_NB) != 0) {
            // A file system that keeps no such locks holds nobody back: this helper's own pace.
            if (errno != EWOULDBLOCK) {
                lock_ = -1;
                return true;
            }
            if (!refused_since_ || now - last_refused_ > kOneWait) refused_since_ = now;
            last_refused_ = now;
            next_try_ = now + kAskAgainEvery;
            return false;
        }
        held_ = true;
        turns_in_a_row_ = 0;
    }
    refused_since_.reset();
    held_until_ = now + slot;
    ++turns_in_a_row_;
    return true;
}

void MachinePace::give_back_over(Clock::time_point now) {
    if (held_ && now >= held_until_) give_back();
}

void MachinePace::give_back() {
    flock(lock_, LOCK_UN);
    held_ = false;
}

std::optional<MachinePace::Clock::time_point> MachinePace::held_until() const {
    if (!held_) return std::nullopt;
    return held_until_;
}

}  // namespace platform::raw_helper
