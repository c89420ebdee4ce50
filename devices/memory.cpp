// The memory's thread: its queue, the network's identity, the verdicts and the sweep's write.
#include "devices/memory.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "platform/error_line.h"
#include "platform/thread.h"

namespace {

// The verdicts wait until the rows stop coming for this long, or the sweep ends: the window's
// thread fills the rows first and marks them after.
constexpr int kVerdictsQuietMs = 150;

}  // namespace

DeviceMemory::DeviceMemory(std::string folder, Deliver deliver, FindGateway find_gateway,
                           std::function<void(const std::string&)> complain, Clock now, ToUtf8 to_utf8, Tally tally,
                           Ended ended)
    : folder_(std::move(folder)),
      deliver_(std::move(deliver)),
      find_gateway_(std::move(find_gateway)),
      complain_([complain = std::move(complain)](const std::string& line) { complain(platform::OneLine(line)); }),
      now_(std::move(now)),
      to_utf8_(to_utf8 ? std::move(to_utf8) : [](const std::string& text) { return text; }),
      tally_(std::move(tally)),
      on_ended_(std::move(ended)) {
    thread_ = platform::StartJoinableThread("known-devices", [this] { run(); });
    if (thread_.joinable()) return;
    // No thread for it: nothing is remembered this run, and the program goes on without.
    stopping_ = true;
    no_thread_ = true;
    complain_("known devices are off for this run: no thread could be had for them");
}

DeviceMemory::~DeviceMemory() { Stop(); }

// The flag is set under the mutex so that run cannot miss it between testing its condition and
// going to sleep. The join happens after the lock is released, because run needs the same mutex to
// finish.
void DeviceMemory::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // A second call finds the thread no longer joinable. The identity test keeps the memory's own
    // thread, which runs the callbacks, from joining itself.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void DeviceMemory::post(Request request) {
    {
        std::lock_guard lock(mutex_);
        // Requests after the stop are dropped, since run takes the queue one last time and leaves.
        if (stopping_) return;
        queue_.push_back(std::move(request));
    }
    wake_.notify_one();
}

// The number is fixed here, before the thread has seen the request, so the caller can compare
// later verdicts with it. The first sweep is 1.
std::uint64_t DeviceMemory::SweepBegun(const std::string& prefix) {
    std::uint64_t sweep;
    {
        std::lock_guard lock(mutex_);
        sweep = ++sweeps_;
    }
    post(Begin{prefix, sweep});
    return sweep;
}

void DeviceMemory::Seen(const Sighting& device, int row) { post(Listed{device, row}); }
void DeviceMemory::Named(const std::string& mac, const std::string& name, const std::string& source) {
    post(Named_{mac, name, source});
}
void DeviceMemory::Served(const std::string& mac, const std::string& services) { post(Served_{mac, services}); }
void DeviceMemory::SweepEnded() {
    // No thread ever ran (none could be had): no verdict will come, and whoever waits for the
    // sweep's last hears at once.
    if (!no_thread_) return post(End{});
    std::uint64_t sweep = 0;
    {
        std::lock_guard lock(mutex_);
        sweep = sweeps_;
    }
    if (on_ended_) on_ended_(sweep);
}
void DeviceMemory::SetNote(const Sighting& device, const std::string& note) { post(Note{device, note}); }
void DeviceMemory::Forget(const std::string& mac) { post(ForgetIt{mac}); }
void DeviceMemory::List(const std::string& prefix, ListAnswer answer) { post(ListIt{prefix, std::move(answer)}); }

void DeviceMemory::run() {
    using std::chrono::steady_clock;
    int busy_writes = 0;
    // Verdicts go to the window's thread together, once the sweep's rows are in: marking a row
    // costs the thread that fills them, and a mark is never worth a row's delay.
    std::vector<Verdict> verdicts;
    std::optional<steady_clock::time_point> deliver_at;
    for (;;) {
        std::deque<Request> taken;
        bool stopping = false;
        {
            std::unique_lock lock(mutex_);
            const auto ready = [this] { return stopping_ || !queue_.empty(); };
            std::optional<steady_clock::time_point> until = write_at_;
            for (const auto& at : {deliver_at, changes_at_})
                if (at && (!until || *at < *until)) until = at;
            if (until) wake_.wait_until(lock, *until, ready);
            else wake_.wait(lock, ready);
            taken.swap(queue_);
            stopping = stopping_;
        }
        const std::size_t had = verdicts.size();
        std::vector<std::uint64_t> ended;  // the sweeps that the Ends of this batch ended
        for (Request& request : taken) {
            if (std::holds_alternative<End>(request)) ended.push_back(sweep_);
            handle(request, verdicts);
        }
        if (verdicts.size() > had) deliver_at = steady_clock::now() + std::chrono::milliseconds(kVerdictsQuietMs);
        if (!ended.empty() && !verdicts.empty()) deliver_at = steady_clock::now();
        if (deliver_at && (stopping || steady_clock::now() >= *deliver_at)) {
            deliver_(std::exchange(verdicts, {}));
            deliver_at.reset();
        }
        // Its verdicts are all out (an End releases those held for the network): a summary that
        // waits for them counts them whole.
        if (on_ended_ && !stopping)
            for (const std::uint64_t sweep : ended) on_ended_(sweep);
        if (write_at_ && (stopping || std::chrono::steady_clock::now() >= *write_at_)) {
            const std::size_t pending = batch_.size();
            write_batch();
            // Kept waiting by another window: the batch is still there; try again in a second.
            if (!batch_.empty() && batch_.size() == pending && !off_ && !stopping && ++busy_writes <= kBusyRetries)
                write_at_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            else busy_writes = 0;
        }
        if (changes_at_ && !stopping && steady_clock::now() >= *changes_at_) write_changes();
        if (stopping) {
            write_batch();
            write_changes();
            store_.reset();  // the last connection's close writes the WAL back and removes it
            return;
        }
    }
}

bool DeviceMemory::open_store() {
    if (opened_) return store_ != nullptr;
    opened_ = true;
    std::string aside;
    platform::Fault fault;
    store_ = DeviceStore::Open(folder_, &aside, &fault);
    if (!aside.empty())
        complain_("the known devices' store could not be read (" + fault.text() + "); kept aside as " + aside +
                  (store_ ? ", and a fresh one made" : ""));
    if (!store_) off(fault);
    return store_ != nullptr;
}

void DeviceMemory::off(const platform::Fault& fault) {
    if (!off_) complain_("known devices are off for this run: " + fault.text());
    off_ = true;
    store_.reset();
    network_.reset();
    held_.clear();
    batch_.clear();
    write_at_.reset();
    changes_.clear();
    changes_at_.reset();
}

// The gateway's MAC tells apart networks that share a prefix, such as two that both use 192.168.1.
// An empty MAC stands for a gateway that could not be identified.
void DeviceMemory::identify(const std::string& gateway_mac, std::vector<Verdict>& verdicts) {
    network_ = NetworkKey{prefix_, gateway_mac};
    std::optional<NetworkDevices> read = store_->Read(*network_);
    if (!read) {
        off(store_->fault());
        return;
    }
    known_ = std::move(*read);
    // Replayed from a local vector in arrival order: a held note or forget may call off, which
    // clears held_ and would invalidate a loop over it.
    std::vector<Request> held = std::move(held_);
    held_.clear();
    for (Request& request : held) handle(request, verdicts);
}

void DeviceMemory::list(ListIt& request, std::vector<Verdict>& verdicts) {
    if (off_ || !open_store()) return request.answer(std::nullopt);
    if (sweep_ == 0 && (request.prefix != prefix_ || !network_)) {
        // No sweep yet: the network beside the kernel's gateway, as far as it knows its MAC.
        prefix_ = request.prefix;
        const std::optional<GatewayFound> gateway = find_gateway_(prefix_);
        identify(gateway ? gateway->mac : std::string(), verdicts);
        if (off_) return request.answer(std::nullopt);
    }
    if (!network_) return held_.push_back(std::move(request));  // the gateway's row names it
    if (request.prefix == prefix_) return request.answer(known_.devices);
    // Another /24 than the latest sweep's: read as it is stored, without a gateway.
    std::optional<NetworkDevices> read = store_->Read({request.prefix, ""});
    if (!read) off(store_->fault());
    request.answer(read ? std::optional(std::move(read->devices)) : std::nullopt);
}

void DeviceMemory::write_batch() {
    // Cleared first so that a past deadline does not fire again; run sets a new one if the store
    // is busy.
    write_at_.reset();
    if (!store_ || !network_ || batch_.empty()) return;
    switch (store_->Record(*network_, swept_at_, batch_)) {
        case StoreOutcome::Done: batch_.clear(); break;
        case StoreOutcome::Busy: break;
        case StoreOutcome::Off: off(store_->fault()); break;
    }
}

void DeviceMemory::write_changes() {
    changes_at_.reset();
    while (store_ && !changes_.empty()) {
        Change& change = changes_.front();
        const auto* note = std::get_if<Note>(&change.what);
        const StoreOutcome outcome = note ? store_->SetNote(change.network, note->device, note->note)
                                          : store_->Forget(change.network, std::get<ForgetIt>(change.what).mac);
        if (outcome == StoreOutcome::Off) return off(store_->fault());
        if (outcome == StoreOutcome::Busy && ++change_tries_ <= kBusyRetries) {
            changes_at_ = std::chrono::steady_clock::now() + std::chrono::seconds(1);
            return;
        }
        if (outcome == StoreOutcome::Busy)
            complain_(std::string(note ? "a note for " : "forgetting ") +
                      (note ? note->device.mac : std::get<ForgetIt>(change.what).mac) +
                      " was not kept: another window held the known devices' store too long");
        change_tries_ = 0;
        changes_.pop_front();
    }
}

void DeviceMemory::handle(Request& request, std::vector<Verdict>& verdicts) {
    if (auto* begin = std::get_if<Begin>(&request)) {
        write_batch();
        prefix_ = begin->prefix;
        sweep_ = begin->sweep;
        swept_at_ = now_();
        network_.reset();
        gateway_ip_.clear();
        held_.clear();
        known_ = {};
        batch_.clear();
        listed_.clear();
        ended_ = false;
        if (off_ || !open_store()) return;
        const std::optional<GatewayFound> gateway = find_gateway_(prefix_);
        // A gateway on this /24 that the kernel has no MAC for: its row in this sweep says it.
        if (gateway && gateway->mac.empty() && gateway->ip.rfind(prefix_ + ".", 0) == 0) gateway_ip_ = gateway->ip;
        else identify(gateway ? gateway->mac : std::string(), verdicts);
        return;
    }
    if (auto* asked = std::get_if<ListIt>(&request)) return list(*asked, verdicts);
    if (off_ || !store_) return;
    if (!network_) {
        held_.push_back(std::move(request));
        const auto* listed = std::get_if<Listed>(&held_.back());
        if (listed && listed->device.ip == gateway_ip_) identify(listed->device.mac, verdicts);
        else if (std::holds_alternative<End>(held_.back())) identify(std::string(), verdicts);
        return;
    }
    if (auto* listed = std::get_if<Listed>(&request)) {
        Sighting* device = &listed->device;
        device->name = to_utf8_(device->name);
        device->name_source = to_utf8_(device->name_source);
        Verdict verdict{Verdict::Kind::FirstSweep, device->mac, device->seen, {}, sweep_, listed->row};
        const auto known = known_.devices.find(device->mac);
        if (known != known_.devices.end()) {
            if (known_.known) verdict.kind = Verdict::Kind::Known;
            verdict.first_seen = known->second.first_seen;
            verdict.note = known->second.note;
        } else {
            if (known_.known) verdict.kind = Verdict::Kind::New;
            known_.devices[device->mac] = {device->seen, device->seen,        device->ip,
                                           device->name, device->name_source, {}};
        }
        verdicts.push_back(verdict);
        listed_.insert(device->mac);
        batch_.push_back(*device);
        // A row after the sweep's end (a device that woke): written after its late name's time too.
        if (ended_ && !write_at_)
            write_at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLateNamesMs);
    } else if (auto* named = std::get_if<Named_>(&request)) {
        for (Sighting& device : batch_)
            if (device.mac == named->mac) {
                device.name = to_utf8_(named->name);
                device.name_source = to_utf8_(named->source);
            }
    } else if (auto* served = std::get_if<Served_>(&request)) {
        for (Sighting& device : batch_)
            if (device.mac == served->mac) device.services = served->services;
    } else if (std::holds_alternative<End>(request)) {
        write_at_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLateNamesMs);
        ended_ = true;
        // Every device listed is among the known ones by now: the rest did not answer.
        if (tally_) tally_(sweep_, static_cast<int>(known_.devices.size() - listed_.size()));
    } else if (auto* note = std::get_if<Note>(&request)) {
        note->device.name = to_utf8_(note->device.name);
        note->device.name_source = to_utf8_(note->device.name_source);
        KnownDevice& kept = known_.devices[note->device.mac];
        if (kept.first_seen == 0) kept.first_seen = note->device.seen;
        kept.note = note->note;
        changes_.push_back({*network_, std::move(*note)});
        if (!changes_at_) write_changes();
    } else if (auto* forget = std::get_if<ForgetIt>(&request)) {
        known_.devices.erase(forget->mac);
        listed_.erase(forget->mac);
        std::erase_if(batch_, [&](const Sighting& device) { return device.mac == forget->mac; });
        changes_.push_back({*network_, std::move(*forget)});
        if (!changes_at_) write_changes();
    }
}
