// One pace for the frames of every helper on the machine's links, whoever started it: a turn
// taken under an exclusive flock on the helper's network namespace (/proc/self/ns/net), held for
// the slot of the frame that was sent under it.
//
// Anyone may start the helper, as often as they like, and each has a pacer of its own
// (frame_pacer.h); without this, n helpers would send n frames a millisecond. Every helper
// whose frames reach the same links is in the same network namespace, whose file each process may
// open to read, which is all flock needs; the lock is the namespace's, whoever opens it. So those
// helpers take their frames' turns from one lock, and none sends a frame within a slot of
// another's. A namespace of a user's own (in a user namespace) holds no link to the LAN: a helper
// there reaches nobody else's access point. The lock needs no file that anyone can write, and none
// that anyone must create first.
//
// Whoever holds the lock keeps it for the slot after its frame, and for the next frame at the end
// of that slot too, but gives it back for a short gap after a few turns in a row, or as soon as it
// has nothing to send: the others, which ask again every 100 us while they wait, then take it in
// turn. A holder that stops (stopped, or a user holding the lock from a shell) holds everyone
// else's frames back: a helper refused every turn for a second ends (starved), and its client
// resolves the kernel's way, at the kernel's pace.
#pragma once

#include <chrono>
#include <optional>

namespace platform::raw_helper {

class MachinePace {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kAskAgainEvery = std::chrono::microseconds(100);
    static constexpr int kTurnsInARow = 8;
    static constexpr auto kGap = std::chrono::microseconds(150);
    static constexpr auto kStarvedAfter = std::chrono::seconds(1);

    // `lock`: the helper's network namespace, open to read (its caller's to close); -1 paces this helper
    // alone.
    explicit MachinePace(int lock) : lock_(lock) {}
    MachinePace(const MachinePace&) = delete;
    MachinePace& operator=(const MachinePace&) = delete;

    // Whether one frame may leave now; if so, the machine's turn is this helper's until
    // `now + slot`.
    bool take(Clock::time_point now, Clock::duration slot);
    // Gives the turn back once its slot is over and no frame took the next: called every time round
    // the serving loop, after the senders' turns.
    void give_back_over(Clock::time_point now);
    // When a refused or waiting sender may ask again (in the past: now).
    Clock::time_point next_try() const { return next_try_; }
    // When the held turn ends; none when none is held.
    std::optional<Clock::time_point> held_until() const;
    // Refused every turn asked for a second: someone holds the lock and does not give it back.
    bool starved(Clock::time_point now) const { return refused_since_ && now - *refused_since_ >= kStarvedAfter; }

private:
    void give_back();

    int lock_;  // -1 once the file system refused to lock it at all
    bool held_ = false;
    Clock::time_point held_until_{};
    int turns_in_a_row_ = 0;
    Clock::time_point next_try_{};
    std::optional<Clock::time_point> refused_since_;
    Clock::time_point last_refused_{};
};

}  // namespace platform::raw_helper
