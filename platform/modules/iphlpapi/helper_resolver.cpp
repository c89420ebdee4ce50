// The helper's side of a sweep: its probes, asked of the helper and taken by the workers' calls.
#include "platform/modules/iphlpapi/helper_resolver.h"

#include <algorithm>
#include <vector>

#include "platform/probes/early_probes.h"
#include "platform/modules/iphlpapi/sweep_ahead.h"
#include "platform/net/helper_protocol.h"
#include "platform/net/wireless.h"
#include "platform/raw_helper_client/raw_helper_client.h"

namespace platform::arp {

std::optional<MacAddress> HelperResolver::resolve(const net::Link& link, int interface_index, std::uint32_t target,
                                                  std::uint32_t source) {
    std::unique_lock lock(mutex_);
    forget_untaken(Clock::now());
    // Read from sysfs once per interface, not at every call of a sweep.
    const auto known = wireless_.find(interface_index);
    const bool wireless = known != wireless_.end()
                              ? known->second
                              : wireless_.emplace(interface_index, platform::net::IsWireless(link.name)).first->second;
    const Asker asker{interface_index, source, wireless};
    const Sweeps::Entered entered = sweeps_.enter(interface_index, target);
    Probe* probe = untaken(asker, target, entered.sweep);
    std::condition_variable wake;
    if (probe) {
        probe->taken = true;
        probe->wake = &wake;
    } else {
        probe = add(lock, asker, target, entered.sweep, &wake);
        if (!probe) return std::nullopt;  // the helper is gone: the next call goes the kernel's way
    }
    if (entered.first) {
        // Classifying the addresses ahead takes a few netlink round trips each: done unlocked,
        // while this call's own request is already out. Addresses handed out meanwhile have
        // probes of their own.
        lock.unlock();
        const std::vector<std::uint32_t> ahead = AddressesAhead(interface_index, target, source);
        lock.lock();
        for (const std::uint32_t address : ahead) {
            if (!sweeps_.current(interface_index, target, entered.sweep) ||
                sweeps_.handed_out(interface_index, address, entered.sweep))
                continue;
            if (!untaken(asker, address, entered.sweep)) add(lock, asker, address, entered.sweep, nullptr);
        }
    }
    // The helper answers every request once its listening time is over; this only keeps a
    // helper that stops answering from holding the sweep up for good.
    const auto give_up = probe->added + kLongestWait;
    while (probe->state == Probe::State::Asking && Clock::now() < give_up) wake.wait_until(lock, give_up);
    const std::optional<MacAddress> answer =
        probe->state == Probe::State::Answered ? std::optional<MacAddress>(probe->mac) : std::nullopt;
    remove(probe);
    return answer;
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

HelperResolver::Probe* HelperResolver::add(std::unique_lock<std::mutex>& lock, const Asker& asker, std::uint32_t target,
                                           std::uint64_t sweep, std::condition_variable* wake) {
    Probe* probe = &probes_.emplace(target, Probe{asker, target, sweep, Clock::now()})->second;
    probe->taken = wake != nullptr;  // before the lock is let go: no other call may adopt it
    probe->wake = wake;
    const std::uint64_t serial = ++serial_;
    by_serial_[serial] = probe;
    platform::net::helper::Request request;
    request.kind = platform::net::helper::Kind::Resolve;
    request.interface_index = static_cast<std::uint32_t>(asker.interface_index);
    request.target = target;
    if (asker.wireless) request.flags = platform::net::helper::kWirelessPace;
    // Unlocked: the helper's outcome may come (on the client's reading thread) before Send returns,
    // and Send waits while the helper has as many requests as it takes.
    lock.unlock();
    const bool sent = platform::raw_helper::Send(request, [this, serial](const platform::net::helper::Reply& reply) {
        std::lock_guard locked(mutex_);
        const auto found = by_serial_.find(serial);
        if (found == by_serial_.end()) return;  // its call gave up
        Probe& ended = *found->second;
        by_serial_.erase(found);
        ended.state =
            reply.outcome == platform::net::helper::Outcome::Answered ? Probe::State::Answered : Probe::State::Over;
        ended.mac = reply.mac;
        ended.ended = Clock::now();
        // Before the caller hears of the answer: its row must find the probes started.
        if (ended.state == Probe::State::Answered) platform::early::HostAnswered(ended.target);
        if (ended.wake) ended.wake->notify_one();
    });
    lock.lock();
    if (sent) return probe;
    by_serial_.erase(serial);
    EraseOne(probes_, target, [&](const Probe& entry) { return &entry == probe; });
    return nullptr;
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

HelperResolver* TheHelperResolver() {
    static HelperResolver* const instance = new HelperResolver;  // lives as long as the process
    return raw_helper::Resolves() ? instance : nullptr;
}

}  // namespace platform::arp
