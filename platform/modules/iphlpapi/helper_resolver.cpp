// The helper's side of a sweep: its probes, asked of the helper and taken by the workers' calls.
#include "platform/modules/iphlpapi/helper_resolver.h"

#include <algorithm>
#include <vector>

#include "platform/net/wireless.h"
#include "platform/probes/early_probes.h"
#include "platform/raw_helper_client/raw_helper_client.h"

namespace platform::arp {

using net::helper::Outcome;

HelperResolver::Resolved HelperResolver::resolve(const net::Link& link, int interface_index, std::uint32_t target,
                                                 std::uint32_t source) {
    std::unique_lock lock(mutex_);
    forget_untaken(Clock::now());
    const Sweeps::Entered entered = sweeps_.enter(interface_index, target);
    // A helper that died in an earlier sweep is replaced here, once per sweep. (Held locked: the
    // sweep's other calls wait the few milliseconds it takes rather than go the kernel's way.)
    if (entered.first && !link_.start_again()) return {Resolved::Way::HelperGone};
    // Read from sysfs once per interface, not at every call of a sweep.
    const auto known = wireless_.find(interface_index);
    const bool wireless = known != wireless_.end()
                              ? known->second
                              : wireless_.emplace(interface_index, link_.wireless(link.name)).first->second;
    const Asker asker{interface_index, source, wireless};
    Probe* probe = untaken(asker, target, entered.sweep);
    std::condition_variable wake;
    if (probe) {
        probe->taken = true;
        probe->wake = &wake;
    } else {
        probe = make(asker, target, entered.sweep, &wake);
        ask(lock, probe);  // taken by this call: still there whatever happens meanwhile
    }
    if (entered.first && probe->state != Probe::State::Gone) {
        // Classifying the addresses ahead takes a few netlink round trips each: done unlocked,
        // while this call's own request is already out. Addresses handed out meanwhile have
        // probes of their own.
        lock.unlock();
        const std::vector<std::uint32_t> ahead = link_.addresses_ahead(interface_index, target, source);
        lock.lock();
        for (const std::uint32_t address : ahead) {
            if (!sweeps_.current(interface_index, target, entered.sweep) ||
                sweeps_.handed_out(interface_index, address, entered.sweep))
                continue;
            if (untaken(asker, address, entered.sweep)) continue;
            // A helper gone meanwhile is asked no more: their calls go the kernel's way.
            if (!ask(lock, make(asker, address, entered.sweep, nullptr))) break;
        }
    }
    // The helper answers every request once its listening time is over; this only keeps a
    // helper that stops answering from holding the sweep up for good.
    const auto give_up = probe->added + longest_wait_;
    while (probe->state == Probe::State::Asking && Clock::now() < give_up) wake.wait_until(lock, give_up);
    Resolved resolved{Resolved::Way::NoAnswer};
    if (probe->state == Probe::State::Answered) resolved = {Resolved::Way::Answered, probe->mac};
    if (probe->state == Probe::State::Gone) resolved = {Resolved::Way::HelperGone};
    remove(probe);
    return resolved;
}

HelperResolver::Probe* HelperResolver::untaken(const Asker& asker, std::uint32_t target, std::uint64_t sweep) {
    for (auto [it, end] = probes_.equal_range(target); it != end; ++it) {
        Probe& probe = it->second;
        if (!probe.taken && probe.asker.interface_index == asker.interface_index &&
            probe.asker.source == asker.source && (probe.sweep == sweep || probe.state == Probe::State::Asking)) {
            probe.sweep = sweep;
            return &probe;
        }
    }
    return nullptr;
}

HelperResolver::Probe* HelperResolver::make(const Asker& asker, std::uint32_t target, std::uint64_t sweep,
                                            std::condition_variable* wake) {
    Probe* probe = &probes_.emplace(target, Probe{asker, target, sweep, Clock::now()})->second;
    probe->taken = wake != nullptr;  // before the lock is let go: no other call may adopt it
    probe->wake = wake;
    return probe;
}

bool HelperResolver::ask(std::unique_lock<std::mutex>& lock, Probe* probe) {
    const std::uint64_t serial = ++serial_;
    by_serial_[serial] = probe;
    net::helper::Request request;
    request.kind = net::helper::Kind::Resolve;
    request.interface_index = static_cast<std::uint32_t>(probe->asker.interface_index);
    request.target = probe->target;
    if (probe->asker.wireless) request.flags = net::helper::kWirelessPace;
    // Unlocked: the helper's outcome may come (on the client's reading thread) before Send returns,
    // and Send waits while the helper has as many requests as it takes. Meanwhile a call may adopt
    // a probe asked ahead, take its outcome and remove it: from here on the probe is reached only
    // through its serial, which tells whether it is still there.
    lock.unlock();
    const bool sent =
        link_.send(request, [this, serial](const std::optional<net::helper::Reply>& reply) { ended(serial, reply); });
    lock.lock();
    if (sent) return true;
    const auto found = by_serial_.find(serial);
    if (found == by_serial_.end()) return false;  // a call that adopted it gave up and removed it
    probe = found->second;
    by_serial_.erase(found);
    if (!probe->taken) {
        // Asked ahead, and no call took it meanwhile: its call will find none and ask itself.
        EraseOne(probes_, probe->target, [&](const Probe& entry) { return &entry == probe; });
        return false;
    }
    // Its call (this one, or one that adopted it while the lock was let go) hears that the helper
    // is gone and removes the probe itself.
    probe->state = Probe::State::Gone;
    probe->ended = Clock::now();
    if (probe->wake) probe->wake->notify_one();
    return false;
}

void HelperResolver::ended(std::uint64_t serial, const std::optional<net::helper::Reply>& reply) {
    std::lock_guard locked(mutex_);
    const auto found = by_serial_.find(serial);
    if (found == by_serial_.end()) return;  // its call gave up, or the outcome came twice
    Probe& probe = *found->second;
    by_serial_.erase(found);
    if (!reply) probe.state = Probe::State::Gone;
    else if (reply->outcome == Outcome::Answered) probe.state = Probe::State::Answered;
    else probe.state = Probe::State::Over;
    if (reply) probe.mac = reply->mac;
    probe.ended = Clock::now();
    // Before the caller hears of the answer: its row must find the probes started.
    if (probe.state == Probe::State::Answered) link_.answered(probe.target);
    if (probe.wake) probe.wake->notify_one();
}

void HelperResolver::remove(Probe* probe) {
    std::erase_if(by_serial_, [&](const auto& entry) { return entry.second == probe; });
    const std::uint32_t target = probe->target;
    EraseOne(probes_, target, [&](const Probe& entry) { return &entry == probe; });
}

void HelperResolver::forget_untaken(Clock::time_point now) {
    std::erase_if(probes_, [&](const auto& entry) {
        const Probe& probe = entry.second;
        return !probe.taken && probe.state != Probe::State::Asking && now - probe.ended > kKeepUntaken;
    });
}

std::size_t HelperResolver::held() const {
    std::lock_guard lock(mutex_);
    return probes_.size() + by_serial_.size();
}

std::size_t HelperResolver::taken() const {
    std::lock_guard lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(probes_.begin(), probes_.end(), [](const auto& entry) { return entry.second.taken; }));
}

HelperLink TheHelperLink() {
    return HelperLink{
        [](const net::helper::Request& request, HelperLink::Done done) {
            return raw_helper::Send(request, std::move(done));
        },
        [] { return raw_helper::StartAgain() && raw_helper::Resolves(); },
        [](int interface_index, std::uint32_t target, std::uint32_t source) {
            return AddressesAhead(interface_index, target, source);
        },
        [](std::uint32_t address) { early::HostAnswered(address); },
        [](const std::string& interface_name) { return net::IsWireless(interface_name); },
    };
}

HelperResolver* TheHelperResolver() {
    static HelperResolver* const instance = new HelperResolver(TheHelperLink());  // lives as long as the process
    return raw_helper::ResolvedAtStart() ? instance : nullptr;
}

}  // namespace platform::arp
