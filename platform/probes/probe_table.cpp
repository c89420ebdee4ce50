// The early probes' table: adopting a host's answer, starting its probes, the worker's wait for
// them and the window's thread taking their results.
#include "platform/probes/probe_table.h"

#include <utility>

namespace platform::early {

// Hands each probe's outcome to its taker through a shared Entry, under the one mutex_ that guards
// all of the table's state. adopt puts the entry in the map and the start queue. start_adopted
// then launches its probes and clears queued, which await_complete, take_echo and take_name wait
// for, so it must run on a thread other than theirs. Probes run with the mutex released and store
// their outcome under it. Ownership is shared, so an entry replaced or forgotten in the map lives
// until its last probe or waiter lets go. The jobs capture this, so the table must outlive them.
ProbeTable::ProbeTable(Probing probing) : probing_(std::move(probing)) {}

void ProbeTable::adopt(net::Ipv4 address) {
    auto entry = std::make_shared<Entry>();
    entry->answered_at = probing_.now();
    {
        std::lock_guard lock(mutex_);
        const auto now = entry->answered_at;
        std::erase_if(by_address_,
                      [&](const auto& held) { return now - held.second->answered_at > kUntakenResultsKept; });
        by_address_[address] = entry;
        to_start_.emplace_back(address, entry);
    }
    if (probing_.adopted) probing_.adopted();
}

void ProbeTable::start_adopted() {
    // Asked once for the hosts that answered together (it opens a socket to find out).
    std::optional<bool> echoes_overlap;
    for (;;) {
        std::unique_lock lock(mutex_);
        if (to_start_.empty()) return;
        const net::Ipv4 address = to_start_.front().first;
        const Shared entry = std::move(to_start_.front().second);
        to_start_.pop_front();
        lock.unlock();
        if (!echoes_overlap) echoes_overlap = probing_.echoes_overlap();
        const bool echoes = *echoes_overlap;
        // Marked started before they run, so that an outcome never comes to a probe that is not.
        lock.lock();
        entry->name.started = true;
        entry->echo.started = echoes;
        lock.unlock();
        const bool name_runs = probing_.run([this, address, entry] { run_lookup(address, entry); });
        const bool echo_runs = echoes && probing_.run([this, address, entry, identifier = probing_.next_identifier()] {
            run_echo(address, identifier, entry);
        });
        lock.lock();
        entry->name.started = name_runs;
        entry->echo.started = echo_runs;
        entry->queued = false;
        forget_if_taken(address, entry);  // nothing started: nothing to keep
        entry->changed.notify_all();
    }
}

void ProbeTable::run_echo(net::Ipv4 address, std::uint16_t identifier, const Shared& entry) {
    std::optional<echo::Reply> reply = probing_.echo(address, identifier, kEchoWait, [&](Clock::time_point sent) {
        std::lock_guard lock(mutex_);
        entry->echo_sent = sent;
        if (entry->echo.taken) entry->changed.notify_all();  // only the window's thread waits for this
    });
    std::lock_guard lock(mutex_);
    entry->reply = std::move(reply);
    entry->echo.done = true;
    entry->changed.notify_all();
}

void ProbeTable::run_lookup(net::Ipv4 address, const Shared& entry) {
    std::optional<std::string> name = probing_.lookup(address);
    std::lock_guard lock(mutex_);
    entry->found_name = std::move(name);
    entry->name.done = true;
    entry->changed.notify_all();
}

ProbeTable::Shared ProbeTable::fresh(net::Ipv4 address, Clock::time_point now) {
    const auto found = by_address_.find(address);
    if (found == by_address_.end()) return nullptr;
    if (now - found->second->answered_at <= kUntakenResultsKept) return found->second;
    by_address_.erase(found);
    return nullptr;
}

void ProbeTable::forget_if_taken(net::Ipv4 address, const Shared& entry) {
    if (entry->queued || (entry->echo.started && !entry->echo.taken) || (entry->name.started && !entry->name.taken))
        return;
    const auto found = by_address_.find(address);
    if (found != by_address_.end() && found->second == entry) by_address_.erase(found);
}

Readiness ProbeTable::await_complete(net::Ipv4 address) {
    const auto now = probing_.now();
    std::unique_lock lock(mutex_);
    const Shared entry = fresh(address, now);
    if (!entry) return Readiness::NotEarly;
    ++awaiting_;
    entry->changed.wait(lock, [&] { return entry->in(); });
    --awaiting_;
    return entry->echo.started && entry->name.started ? Readiness::Complete : Readiness::NotEarly;
}

std::optional<echo::Reply> ProbeTable::take_echo(net::Ipv4 address, std::uint16_t identifier,
                                                 std::chrono::milliseconds timeout) {
    const auto now = probing_.now();
    std::unique_lock lock(mutex_);
    if (const Shared entry = fresh(address, now)) {
        entry->changed.wait(lock, [&] { return !entry->queued; });
        if (entry->echo.started && !entry->echo.taken && timeout <= kEchoWait) {
            entry->echo.taken = true;
            forget_if_taken(address, entry);
            // Until the reply is in, or the caller's timeout has passed since the echo went out: a
            // reply that comes later is too late for the caller.
            entry->changed.wait(lock, [&] { return entry->echo.done || entry->echo_sent; });
            if (!entry->echo.done)
                entry->changed.wait_until(lock, *entry->echo_sent + timeout, [&] { return entry->echo.done; });
            if (!entry->echo.done || !entry->reply || entry->reply->round_trip > timeout) return std::nullopt;
            return entry->reply;
        }
    }
    lock.unlock();
    return probing_.echo(address, identifier, timeout, {});
}

std::optional<std::string> ProbeTable::take_name(net::Ipv4 address) {
    const auto now = probing_.now();
    std::unique_lock lock(mutex_);
    if (const Shared entry = fresh(address, now)) {
        entry->changed.wait(lock, [&] { return !entry->queued; });
        if (entry->name.started && !entry->name.taken) {
            entry->name.taken = true;
            forget_if_taken(address, entry);
            entry->changed.wait(lock, [&] { return entry->name.done; });
            return entry->found_name;
        }
    }
    lock.unlock();
    return probing_.lookup(address);
}

std::size_t ProbeTable::awaiting() {
    std::lock_guard lock(mutex_);
    return awaiting_;
}

}  // namespace platform::early
