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
// A frame to one host that has just answered (an echo or a name query) is not one that the access
// point sends at its basic rate or holds for its sleeping clients: on a link that keeps up, such
// frames take slots of a lane of their own, at the same pace, in the gaps between broadcasts (none
// within half a slot after a broadcast or after another of its lane), so that a sweep's echoes do not
// hold its requests back: at most two thousand frames a second, never two within half a slot. But
// a link shaped as such an access point carries about a thousand frames a second of every kind, not
// of each, and a host in power save has its unicast frames queued too: in the gaps, a dense sweep's
// echoes would overrun its queue, and hosts that had just answered would read "No". Such a link
// shows itself by its answers: those to requests that waited in its queue come back late. So once
// an ARP answer comes back more than kQueued later than the quickest this helper has had (a LAN's
// round trip is well under a millisecond; a queue of frames a millisecond each is as long as it
// is), and for a second after each such answer, and on a wireless interface of this machine always,
// frames to answered hosts take the broadcasts' slots: the helper then sends at most a thousand
// frames a second (five hundred on a wireless link), whatever they are. The senders take the slots
// in turn (the server's fair turns), so that none starves another.
//
// The broadcasts' slots keep one pace for the whole machine besides: each frame that takes one also
// takes a turn of MachinePace, which every helper shares, whoever started it.
//
// Use: before sending, `take(now, medium, cast)`; true means the slot is yours and the frame goes
// now (a frame that then fails to leave has used its slot all the same). False: nothing may go yet;
// ask again at `next_slot(cast, medium)`, which the serving loop also waits for. The pacer never
// queues: each sender keeps its own frames in the order it wants them to go, and takes a slot for
// the head. The ARP engine tells `answered` each answer's time since its request.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>

#include "platform/raw_helper/machine_pace.h"

namespace platform::raw_helper {

class FramePacer {
public:
    // `machine`: the turns every helper of the machine takes its broadcasts' slots in (none: this
    // one's pace alone, as in tests).
    explicit FramePacer(MachinePace* machine = nullptr) : machine_(machine) {}

    using Clock = std::chrono::steady_clock;
    enum class Medium { Wired, Wireless };      // the kind of link the frame leaves this machine on
    enum class Cast { Broadcast, ToAnswered };  // to everyone on the link, or to one MAC that answered

    static constexpr auto kSlot = std::chrono::milliseconds(1);
    static constexpr auto kWirelessSlot = std::chrono::milliseconds(2);
    static constexpr auto kQueued = std::chrono::milliseconds(5);
    static constexpr auto kQueuedFor = std::chrono::seconds(1);

    // Whether one frame may go out now; if so, the slot is taken. A frame that goes less than a
    // quarter slot after its lane's slot (the serving loop woke a little late) does not push the
    // slots after it back: the next is a slot after this one's, so that a long run keeps its pace
    // exactly.
    bool take(Clock::time_point now, Medium medium = Medium::Wired, Cast cast = Cast::Broadcast) {
        const bool in_the_gaps = cast == Cast::ToAnswered && gaps_open(now, medium);
        Clock::time_point& lane = in_the_gaps ? next_to_answered_ : next_;
        if (now < lane || now < next_of_any_) return false;
        const Clock::duration slot = medium == Medium::Wireless ? kWirelessSlot : kSlot;  // halved exactly
        if (!in_the_gaps && machine_ && !machine_->take(now, slot)) return false;
        lane = now - lane < slot / 4 ? lane + slot : now + slot;
        // A frame in the gaps never holds the next broadcast back.
        next_of_any_ = in_the_gaps ? std::min(now + slot / 2, std::max(now, next_)) : now + slot / 2;
        ++taken_;
        return true;
    }
    // The earliest moment at which the next frame of the kind may go out (in the past: now).
    Clock::time_point next_slot(Cast cast = Cast::Broadcast, Medium medium = Medium::Wired) const {
        const Clock::time_point broadcast =
            std::max(std::max(next_, next_of_any_), machine_ ? machine_->next_try() : Clock::time_point{});
        if (cast == Cast::Broadcast || medium == Medium::Wireless) return broadcast;
        // In the gaps once they are open again, or in the broadcasts' slots if one comes first.
        return std::min(broadcast, std::max(std::max(next_to_answered_, next_of_any_), queued_until_));
    }
    // An ARP answer came in `took` after its request.
    void answered(Clock::duration took, Clock::time_point now) {
        quickest_ = std::min(quickest_, took);
        if (took - quickest_ > kQueued) queued_until_ = now + kQueuedFor;
    }
    // How many slots have been taken: whether a sender took one.
    std::uint64_t taken() const { return taken_; }

private:
    // Whether a frame to an answered host on `medium` may go in the broadcasts' gaps.
    bool gaps_open(Clock::time_point now, Medium medium) const {
        return medium == Medium::Wired && now >= queued_until_;
    }

    MachinePace* const machine_;
    Clock::time_point next_{};  // the broadcasts' lane
    Clock::time_point next_to_answered_{};
    Clock::time_point next_of_any_{};
    Clock::duration quickest_ = Clock::duration::max();
    Clock::time_point queued_until_{};  // frames to answered hosts take the broadcasts' slots until then
    std::uint64_t taken_ = 0;
};

}  // namespace platform::raw_helper
