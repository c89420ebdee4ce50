// The helper's side of a sweep: its resolutions, asked of the helper and taken by the workers' calls.
#include "platform/modules/iphlpapi/helper_resolver.h"

#include <algorithm>
#include <vector>

#include "platform/net/wireless.h"
#include "platform/probes/early_probes.h"
#include "platform/raw_helper_client/raw_helper_client.h"

namespace platform::arp {

using net::helper::Outcome;

HelperResolver::Resolved HelperResolver::resolve(const net::Link& link, int interface_index, net::Ipv4 target,
                                                 net::Ipv4 source) {
    std::unique_lock lock(mutex_);
    take_told();
    forget_untaken(Clock::now());
    const Sweeps::Entered entered = sweeps_.enter(interface_index, target);
    // A helper that died in an earlier sweep is replaced here, once per sweep (and at a call of no
    // sweep). (Held locked: the sweep's other calls wait the few milliseconds it takes rather than
    // go the kernel's way.)
    if ((entered.first || entered.sweep == 0) && !link_.start_again()) return {Resolved::Way::HelperGone};
    // Read from sysfs once per interface, not at every call of a sweep.
    const auto known = wireless_.find(interface_index);
    const bool wireless = known != wireless_.end()
                              ? known->second
                              : wireless_.emplace(interface_index, link_.wireless(link.name)).first->second;
    const AskedFrom asker{interface_index, source, wireless};
    Resolution* resolution = untaken(asker, target, entered.sweep);
    std::condition_variable wake;
    if (resolution) {
        resolution->taken = true;
        resolution->wake = &wake;
    } else {
        resolution = make(asker, target, entered.sweep, &wake);
        ask(lock, resolution);  // taken by this call: still there whatever happens meanwhile
    }
    if (entered.first && resolution->state != Resolution::State::Gone) {
        // Classifying the addresses ahead takes a few netlink round trips each: done unlocked,
        // while this call's own request is already out. Addresses handed out meanwhile have
        // resolutions of their own.
        const Sweeps::Range range = sweeps_.range();
        lock.unlock();
        const std::vector<net::Ipv4> ahead = link_.addresses_ahead(range, interface_index, target, source);
        lock.lock();
        for (const net::Ipv4 address : ahead) {
            if (!sweeps_.current(entered.sweep) || sweeps_.handed_out(address, entered.sweep)) continue;
            if (untaken(asker, address, entered.sweep)) continue;
            // A helper gone meanwhile is asked no more: their calls go the kernel's way.
            if (!ask(lock, make(asker, address, entered.sweep, nullptr))) break;
        }
    }
    // The helper answers every request once its listening time is over; this only keeps a
    // helper that stops answering from holding the sweep up for good.
    const auto give_up = resolution->added + longest_wait_;
    while (resolution->state == Resolution::State::Asking && Clock::now() < give_up) wake.wait_until(lock, give_up);
    Resolved resolved{Resolved::Way::NoAnswer};
    if (resolution->state == Resolution::State::Answered) resolved = {Resolved::Way::Answered, resolution->mac};
    if (resolution->state == Resolution::State::Gone) resolved = {Resolved::Way::HelperGone};
    if (resolution->state == Resolution::State::Silent) {
        // Listened for on: an answer now is the sweep's late answer, not this call's.
        resolution->call_gone = true;
        resolution->wake = nullptr;
    } else {
        remove(resolution);
    }
    return resolved;
}

void HelperResolver::begin(const Sweeps::Range& range) {
    {
        std::lock_guard lock(told_mutex_);
        told_ = range;
    }
    told_id_.store(range.id);
    late_changed_.notify_all();
}

void HelperResolver::take_told() {
    Sweeps::Range told;
    {
        std::lock_guard lock(told_mutex_);
        told = told_;
    }
    if (told.id == sweeps_.range().id) return;
    sweeps_.begin(told);
    late_.clear();
    // The sweep before is over, and so is its late listening: what comes for it now is nobody's.
    for (auto it = resolutions_.begin(); it != resolutions_.end();) {
        if (!it->second.call_gone) {
            ++it;
            continue;
        }
        Resolution* const resolution = &it->second;
        std::erase_if(by_serial_, [&](const auto& entry) { return entry.second == resolution; });
        it = resolutions_.erase(it);
    }
}

void HelperResolver::returned(net::Ipv4 target) {
    std::lock_guard lock(mutex_);
    take_told();
    sweeps_.returned(target);
    late_changed_.notify_all();
}

bool HelperResolver::listening(std::uint64_t sweep, Clock::time_point now) const {
    // A helper that gives no outcome holds no late listening up for good.
    const auto longest = longest_wait_ + std::chrono::milliseconds(net::helper::kListenLateMs);
    return std::any_of(resolutions_.begin(), resolutions_.end(), [&](const auto& entry) {
        const Resolution& resolution = entry.second;
        return resolution.sweep == sweep && now < resolution.added + longest &&
               (resolution.state == Resolution::State::Asking || resolution.state == Resolution::State::Silent);
    });
}

std::optional<HelperResolver::Late> HelperResolver::take_late(std::uint64_t sweep) {
    std::unique_lock lock(mutex_);
    for (;;) {
        take_told();
        if (!sweeps_.current(sweep)) return std::nullopt;
        if (!late_.empty()) {
            const Late late = late_.front();
            late_.erase(late_.begin());
            return late;
        }
        if (sweeps_.all_returned(sweep) && !listening(sweep, Clock::now())) return std::nullopt;
        // Woken by every outcome, call returned and sweep begun; the wait's bound only ends the
        // listening of a helper that stopped giving outcomes.
        late_changed_.wait_for(lock, std::chrono::milliseconds(250), [&] { return told_id_.load() != sweep; });
    }
}

HelperResolver::Resolution* HelperResolver::untaken(const AskedFrom& asker, net::Ipv4 target, std::uint64_t sweep) {
    for (auto [it, end] = resolutions_.equal_range(target); it != end; ++it) {
        Resolution& resolution = it->second;
        if (!resolution.taken && resolution.asker.interface_index == asker.interface_index &&
            resolution.asker.source == asker.source &&
            (resolution.sweep == sweep || resolution.state == Resolution::State::Asking)) {
            resolution.sweep = sweep;
            return &resolution;
        }
    }
    return nullptr;
}

HelperResolver::Resolution* HelperResolver::make(const AskedFrom& asker, net::Ipv4 target, std::uint64_t sweep,
                                                 std::condition_variable* wake) {
    Resolution* resolution = &resolutions_.emplace(target, Resolution{asker, target, sweep, Clock::now()})->second;
    resolution->taken = wake != nullptr;  // before the lock is let go: no other call may adopt it
    resolution->wake = wake;
    return resolution;
}

bool HelperResolver::ask(std::unique_lock<std::mutex>& lock, Resolution* resolution) {
    const std::uint64_t serial = ++serial_;
    by_serial_[serial] = resolution;
    net::helper::Request request;
    request.kind = net::helper::Kind::Resolve;
    request.interface_index = static_cast<std::uint32_t>(resolution->asker.interface_index);
    request.target = resolution->target;
    request.flags = net::helper::kListenLate;
    if (resolution->asker.wireless) request.flags |= net::helper::kWirelessPace;
    // Unlocked: the helper's outcome may come (on the client's reading thread) before Send returns,
    // and Send waits while the helper has as many requests as it takes. Meanwhile a call may adopt
    // a resolution asked ahead, take its outcome and remove it: from here on the resolution is reached only
    // through its serial, which tells whether it is still there.
    lock.unlock();
    const bool sent =
        link_.send(request, [this, serial](const std::optional<net::helper::Reply>& reply) { ended(serial, reply); });
    lock.lock();
    if (sent) return true;
    const auto found = by_serial_.find(serial);
    if (found == by_serial_.end()) return false;  // a call that adopted it gave up and removed it
    resolution = found->second;
    by_serial_.erase(found);
    if (!resolution->taken) {
        // Asked ahead, and no call took it meanwhile: its call will find none and ask itself.
        EraseOne(resolutions_, resolution->target, [&](const Resolution& entry) { return &entry == resolution; });
        return false;
    }
    // Its call (this one, or one that adopted it while the lock was let go) hears that the helper
    // is gone and removes the resolution itself.
    resolution->state = Resolution::State::Gone;
    resolution->ended = Clock::now();
    if (resolution->wake) resolution->wake->notify_one();
    return false;
}

void HelperResolver::ended(std::uint64_t serial, const std::optional<net::helper::Reply>& reply) {
    std::lock_guard locked(mutex_);
    take_told();  // an outcome of the sweep before that listened late is nobody's
    const auto found = by_serial_.find(serial);
    if (found == by_serial_.end()) return;  // its call gave up, or the outcome came twice
    Resolution& resolution = *found->second;
    late_changed_.notify_all();  // the sweep's late listening may be over
    if (reply && reply->outcome == Outcome::Silent) {
        // The usual time is over: its call hears "no answer", and the helper listens on.
        if (resolution.state != Resolution::State::Asking) return;
        resolution.state = Resolution::State::Silent;
        resolution.ended = Clock::now();
        if (resolution.wake) resolution.wake->notify_one();
        return;
    }
    by_serial_.erase(found);
    if (resolution.call_gone) {
        if (reply && reply->outcome == Outcome::Answered && sweeps_.current(resolution.sweep)) {
            // Its probes first: the late row finds them started.
            link_.answered(resolution.target);
            late_.push_back(Late{resolution.target, reply->mac});
        }
        remove(&resolution);
        return;
    }
    if (!reply) resolution.state = Resolution::State::Gone;
    else if (reply->outcome == Outcome::Answered) resolution.state = Resolution::State::Answered;
    else resolution.state = Resolution::State::Over;
    if (reply) resolution.mac = reply->mac;
    resolution.ended = Clock::now();
    // Before the caller hears of the answer: its row must find the probes started.
    if (resolution.state == Resolution::State::Answered) link_.answered(resolution.target);
    if (resolution.wake) resolution.wake->notify_one();
}

void HelperResolver::remove(Resolution* resolution) {
    std::erase_if(by_serial_, [&](const auto& entry) { return entry.second == resolution; });
    const net::Ipv4 target = resolution->target;
    EraseOne(resolutions_, target, [&](const Resolution& entry) { return &entry == resolution; });
}

void HelperResolver::forget_untaken(Clock::time_point now) {
    std::erase_if(resolutions_, [&](const auto& entry) {
        const Resolution& resolution = entry.second;
        return !resolution.taken && resolution.state != Resolution::State::Asking &&
               resolution.state != Resolution::State::Silent && now - resolution.ended > kUntakenOutcomeKept;
    });
}

HelperLink TheHelperLink() {
    return HelperLink{
        [](const net::helper::Request& request, HelperLink::Done done) {
            return raw_helper::Send(request, std::move(done));
        },
        [] { return raw_helper::StartAgain() && raw_helper::Resolves(); },
        [](const Sweeps::Range& range, int interface_index, net::Ipv4 target, net::Ipv4 source) {
            return AddressesAhead(range, interface_index, target, source);
        },
        [](net::Ipv4 address) { early::HostAnswered(address); },
        [](const std::string& interface_name) { return net::IsWireless(interface_name); },
    };
}

HelperResolver& TheSweepsResolver() {
    static HelperResolver* const instance = new HelperResolver(TheHelperLink());  // lives as long as the process
    return *instance;
}

HelperResolver* TheHelperResolver() { return raw_helper::ResolvedAtStart() ? &TheSweepsResolver() : nullptr; }

}  // namespace platform::arp
