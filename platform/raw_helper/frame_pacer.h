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
// A frame to one host that has just answered (an echo or a name query) takes its slot of the same
// pace: a link shaped as such an access point carries about a thousand frames a second of every
// kind, not of each, and a host in power save has its unicast frames queued too. Sent in the
// broadcasts' gaps (two thousand frames a second), a dense sweep's echoes would overrun such a
// link's queue, and hosts that had just answered would read "No". So the helper sends at most a
// thousand frames a second (five hundred on a wireless link), whatever they are; the senders take
// the slots in turn (the server's fair turns), so that none starves another.
//
// Every frame keeps one pace for the whole machine besides: each also takes a turn of MachinePace,
// which every helper shares, whoever started it.
//
// Use: before sending, `take(now, medium)`; true means the slot is yours and the frame goes now (a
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
    // `machine`: the turns every helper of the machine takes its frames in (none: this one's pace
    // alone, as in tests).
    explicit FramePacer(MachinePace* machine = nullptr) : machine_(machine) {}

    using Clock = std::chrono::steady_clock;
    enum class Medium { Wired, Wireless };  // the kind of link the frame leaves this machine on

    static constexpr auto kSlot = std::chrono::milliseconds(1);
    static constexpr auto kWirelessSlot = std::chrono::milliseconds(2);

    // Whether one frame may go out now; if so, the slot is taken. A frame that goes less than a
    // quarter slot after its slot (the serving loop woke a little late) does not push the slots
    // after it back: the next is a slot after this one's, so that a long run keeps its pace exactly.
    bool take(Clock::time_point now, Medium medium = Medium::Wired) {
        if (now < next_) return false;
        const Clock::duration slot = medium == Medium::Wireless ? kWirelessSlot : kSlot;  // halved exactly
        if (machine_ && !machine_->take(now, slot)) return false;
        next_ = now - next_ < slot / 4 ? next_ + slot : now + slot;
        return true;
    }
    // The earliest moment at which the next frame may go out (in the past: now).
    Clock::time_point next_slot() const { return machine_ ? std::max(next_, machine_->next_try()) : next_; }

private:
    MachinePace* const machine_;
    Clock::time_point next_{};
};

}  // namespace platform::raw_helper
