// The one pace of everything the helper sends: every frame it puts on a wire (ARP requests, echoes,
// whatever comes later) first takes a slot here, one pacer for every client and every interface.
//
// An access point sends broadcasts at its slowest basic rate, about a thousand minimum frames a
// second at 1 Mbit/s, and holds only a bounded number of them for its sleeping clients (mac80211
// keeps 128); a burst faster than that is cut off at its tail. So the helper sends at most one frame
// per slot, the slots 1 ms apart, never two at once, and a frame on a wireless interface of this
// machine takes a slot twice as long (the pace of 256 kbit/s for a minimum frame), as the radio's
// own queue shares the air with everyone else's.
//
// A frame to one host that has just answered (an echo or a name query) is not one that the access point sends at its
// basic rate or holds for its sleeping clients: such frames take slots of a lane of their own, at
// the same pace, in the gaps between broadcasts, so that a sweep's echoes do not hold its requests
// back (a sweep sends both, each at most one a millisecond); and none goes within half a slot after
// a broadcast or after another frame of its own lane. So the helper sends at most two thousand
// frames a second, as a sweep does, never more than two within a slot.
//
// Broadcasts keep one pace for the whole machine besides: each also takes a turn of MachinePace,
// which every helper shares, whoever started it.
//
// Use: before sending, `take(now, kind)`; true means the slot is yours and the frame goes now (a
// frame that then fails to leave has used its slot all the same). False: nothing may go yet; ask
// again at `next_slot()`, which the serving loop also waits for. The pacer never queues: each sender
// keeps its own frames in the order it wants them to go, and takes a slot for the head.
#pragma once

#include <algorithm>
#include <chrono>

#include "platform/raw_helper/machine_pace.h"

namespace platform::raw_helper {

class FramePacer {
public:
    // `machine`: the turns every helper of the machine takes its broadcasts in (none: this one's
    // pace alone, as in tests).
    explicit FramePacer(MachinePace* machine = nullptr) : machine_(machine) {}

    using Clock = std::chrono::steady_clock;
    enum class Medium { Wired, Wireless };      // the kind of link the frame leaves this machine on
    enum class Cast { Broadcast, ToAnswered };  // to everyone on the link, or to one MAC that answered

    static constexpr auto kSlot = std::chrono::milliseconds(1);
    static constexpr auto kWirelessSlot = std::chrono::milliseconds(2);

    // Whether one frame may go out now; if so, the slot is taken. A frame that goes less than a
    // quarter slot after its lane's slot (the serving loop woke a little late) does not push the
    // slots after it back: the next is a slot after this one's, so that a long run keeps its pace
    // exactly.
    bool take(Clock::time_point now, Medium medium = Medium::Wired, Cast cast = Cast::Broadcast) {
        Clock::time_point& lane = cast == Cast::Broadcast ? next_ : next_to_answered_;
        if (now < lane || now < next_of_any_) return false;
        const Clock::duration slot = medium == Medium::Wireless ? kWirelessSlot : kSlot;  // halved exactly
        if (cast == Cast::Broadcast && machine_ && !machine_->take(now, slot)) return false;
        lane = now - lane < slot / 4 ? lane + slot : now + slot;
        // A frame to an answered host never holds the next broadcast back: it goes in the gaps.
        next_of_any_ = cast == Cast::Broadcast ? now + slot / 2 : std::min(now + slot / 2, std::max(now, next_));
        return true;
    }
    // The earliest moment at which the next frame of the lane may go out (in the past: now).
    Clock::time_point next_slot(Cast cast = Cast::Broadcast) const {
        const Clock::time_point next = std::max(cast == Cast::Broadcast ? next_ : next_to_answered_, next_of_any_);
        return cast == Cast::Broadcast && machine_ ? std::max(next, machine_->next_try()) : next;
    }

private:
    MachinePace* const machine_;
    Clock::time_point next_{};  // the broadcasts' lane
    Clock::time_point next_to_answered_{};
    Clock::time_point next_of_any_{};
};

}  // namespace platform::raw_helper
