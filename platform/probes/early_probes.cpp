// Early echoes and lookups: a table of the hosts that answered lately, each with its echo and its
// lookup, which the probe threads fill in and the window's thread takes; the same threads ask the
// hosts that DNS does not name for their own names (host_names.h).
#include "platform/probes/early_probes.h"

#include "platform/probes/host_names.h"

#include <netdb.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace platform::early {
namespace {

using Clock = echo::Clock;

// A result nobody took is dropped after this: longer than any sweep takes to fill its rows, even
// with a resolver that drops every query (glibc waits 2 x 5 s for each).
constexpr auto kKeepUntaken = std::chrono::seconds(60);
// Other probes (a host's own name) at once at most: a sweep of a full /24 without DNS names asks
// hundreds of hosts as their rows come, and that must not take a thread for each while the sweep's
// own answers are still coming in.
constexpr std::size_t kOtherJobsAtOnce = 16;
// The slices in which the window's thread waits, calling the waiting hook between them.
constexpr auto kSlice = std::chrono::milliseconds(20);

struct Probes {
    Clock::time_point answered_at;
    bool echo_started = false;  // false where no ping socket could be had: the window's thread echoes
    bool echo_taken = false;
    bool name_taken = false;
    std::optional<Clock::time_point> echo_sent;
    bool echo_done = false;
    std::optional<echo::Reply> reply;
    bool name_done = false;
    std::optional<std::string> name;

    bool all_taken() const { return name_taken && (echo_taken || !echo_started); }
};

// Threads for the probes. An idle one takes the next probe; when none is idle a new one starts, so a
// probe never waits for another to end (a DNS server that drops every query holds each lookup for
// the resolver's whole timeout). A thread idle for a while ends. Reusing threads matters: a thread
// that ends makes the kernel flush the memory maps of every processor the program runs on, and a
// sweep has hundreds of probes.
class Pool {
public:
    void run(std::function<void()> job) {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (waiting_ >= jobs_.size()) {
            work_.notify_one();
            return;
        }
        std::thread(&Pool::serve, this).detach();
    }

private:
    static constexpr auto kIdleFor = std::chrono::seconds(30);

    void serve() {
        pthread_setname_np(pthread_self(), "probe");
        std::unique_lock lock(mutex_);
        for (;;) {
            ++waiting_;
            const bool got = work_.wait_for(lock, kIdleFor, [&] { return !jobs_.empty(); });
            --waiting_;
            if (!got) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::function<void()>> jobs_;
    std::size_t waiting_ = 0;  // threads waiting for a job
};

struct Table {
    std::mutex mutex;
    std::condition_variable changed;  // a probe went out or ended
    std::unordered_map<std::uint32_t, std::shared_ptr<Probes>> by_address;
    std::deque<std::pair<std::uint32_t, std::shared_ptr<Probes>>> to_start;
    std::deque<std::function<void()>> jobs_to_start;  // other probes, such as a host's own name
    std::size_t jobs_running = 0;                     // of those, on their threads now
    std::condition_variable start;                    // wakes the thread that starts the probes' threads
    bool starter_running = false;
    std::atomic<void (*)()> hook{nullptr};
    Pool threads;
};

Table& table() {
    static Table* const instance = new Table;  // threads may still use it while the process ends
    return *instance;
}

// The host's name from the system's resolver (getnameinfo, a name required), as a reverse lookup
// gives it.
std::optional<std::string> reverse_name(std::uint32_t address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address;
    char name[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), sizeof peer, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return std::string(name);
}

void run_echo(std::uint32_t address, std::uint16_t identifier, std::chrono::milliseconds timeout,
              std::shared_ptr<Probes> probes) {
    Table& t = table();
    const std::optional<echo::Reply> reply = echo::Exchange(address, identifier, timeout, [&](Clock::time_point sent) {
        std::lock_guard lock(t.mutex);
        probes->echo_sent = sent;
        t.changed.notify_all();
    });
    std::lock_guard lock(t.mutex);
    probes->reply = reply;
    probes->echo_done = true;
    t.changed.notify_all();
}

void run_lookup(std::uint32_t address, std::shared_ptr<Probes> probes) {
    std::optional<std::string> name = reverse_name(address);
    Table& t = table();
    std::lock_guard lock(t.mutex);
    probes->name = std::move(name);
    probes->name_done = true;
    t.changed.notify_all();
}

// Hands the probes to their threads, so that the ARP engine that reports an answer does not spend
// its time starting threads while more answers wait to be read.
void start_probes() {
    pthread_setname_np(pthread_self(), "early-start");
    Table& t = table();
    std::unique_lock lock(t.mutex);
    for (;;) {
        t.start.wait(lock, [&] {
            return !t.to_start.empty() || (!t.jobs_to_start.empty() && t.jobs_running < kOtherJobsAtOnce);
        });
        // The probes of hosts that have just answered come first: their rows wait for them.
        if (t.to_start.empty()) {
            std::function<void()> job = std::move(t.jobs_to_start.front());
            t.jobs_to_start.pop_front();
            ++t.jobs_running;
            lock.unlock();
            t.threads.run([job = std::move(job)] {
                job();
                Table& t = table();
                std::lock_guard done(t.mutex);
                --t.jobs_running;
                t.start.notify_one();
            });
            lock.lock();
            continue;
        }
        const std::uint32_t address = t.to_start.front().first;
        const std::shared_ptr<Probes> probes = std::move(t.to_start.front().second);
        t.to_start.pop_front();
        lock.unlock();
        t.threads.run([address, probes] { run_lookup(address, probes); });
        if (probes->echo_started)
            t.threads.run([address, probes] { run_echo(address, echo::NextIdentifier(), kEchoWait, probes); });
        lock.lock();
    }
}

// Waits on the table's condition until `done`, or until the time `until` gives when it gives one,
// in slices between which the waiting hook runs.
template <typename Done>
void wait(std::unique_lock<std::mutex>& lock, Done done,
          const std::function<std::optional<Clock::time_point>()>& until) {
    Table& t = table();
    while (!done()) {
        const std::optional<Clock::time_point> limit = until();
        const auto now = Clock::now();
        if (limit && now >= *limit) return;
        void (*hook)() = t.hook.load();
        if (!hook) {
            if (limit) t.changed.wait_until(lock, *limit, done);
            else t.changed.wait(lock, done);
            continue;
        }
        t.changed.wait_until(lock, limit ? std::min(*limit, now + kSlice) : now + kSlice, done);
        if (done()) return;
        lock.unlock();
        hook();
        lock.lock();
    }
}

// Wakes the thread that starts the probes' threads, starting it first if need be. Under the mutex.
void wake_starter(Table& t) {
    if (!t.starter_running) {
        t.starter_running = true;
        std::thread(start_probes).detach();
    }
    t.start.notify_one();
}

// Forgets the host's probes once both results have been taken.
void forget_if_taken(Table& t, std::uint32_t address, const std::shared_ptr<Probes>& probes) {
    const auto found = t.by_address.find(address);
    if (found != t.by_address.end() && found->second == probes && probes->all_taken()) t.by_address.erase(found);
}

}  // namespace

void HostAnswered(std::uint32_t address) {
    Table& t = table();
    auto probes = std::make_shared<Probes>();
    probes->answered_at = Clock::now();
    // Where no echo is possible early echoes would only fail: the window's thread then asks for each
    // itself, as it comes to the row.
    probes->echo_started = echo::EchoesOverlap();
    std::lock_guard lock(t.mutex);
    const auto now = probes->answered_at;
    std::erase_if(t.by_address, [&](const auto& entry) { return now - entry.second->answered_at > kKeepUntaken; });
    t.by_address[address] = probes;  // a new answer: what an earlier one found is of no use now
    t.to_start.emplace_back(address, probes);
    wake_starter(t);
}

std::optional<echo::Reply> Echo(std::uint32_t address, std::uint16_t identifier, std::chrono::milliseconds timeout) {
    Table& t = table();
    std::unique_lock lock(t.mutex);
    const auto found = t.by_address.find(address);
    std::shared_ptr<Probes> probes;
    if (found != t.by_address.end() && found->second->echo_started && !found->second->echo_taken &&
        timeout <= kEchoWait) {
        probes = found->second;
        probes->echo_taken = true;
        forget_if_taken(t, address, probes);
    } else {
        probes = std::make_shared<Probes>();
        probes->echo_started = probes->echo_taken = true;
        t.threads.run([=] { run_echo(address, identifier, timeout, probes); });
    }
    // Until the reply is in, or the caller's timeout has passed since the echo went out: a reply
    // that comes later is too late for the caller.
    wait(
        lock, [&] { return probes->echo_done; },
        [&]() -> std::optional<Clock::time_point> {
            if (!probes->echo_sent) return std::nullopt;
            return *probes->echo_sent + timeout;
        });
    if (!probes->echo_done || !probes->reply || probes->reply->round_trip > timeout) return std::nullopt;
    return probes->reply;
}

std::optional<std::string> Name(std::uint32_t address) {
    Table& t = table();
    std::unique_lock lock(t.mutex);
    const auto found = t.by_address.find(address);
    std::shared_ptr<Probes> probes;
    if (found != t.by_address.end() && !found->second->name_taken) {
        probes = found->second;
        probes->name_taken = true;
        forget_if_taken(t, address, probes);
    } else {
        probes = std::make_shared<Probes>();
        probes->name_taken = true;
        t.threads.run([=] { run_lookup(address, probes); });
    }
    wait(
        lock, [&] { return probes->name_done; }, [] { return std::optional<Clock::time_point>{}; });
    return probes->name;
}

void SetWaitingHook(void (*hook)()) { table().hook.store(hook); }

// Through the thread that starts probes: the caller is the window's thread, which must not spend
// its time starting threads either.
void AskHostNameLater(std::uint32_t address, std::function<void(std::optional<HostName>)> deliver) {
    Table& t = table();
    std::lock_guard lock(t.mutex);
    t.jobs_to_start.emplace_back([address, deliver = std::move(deliver)] { deliver(AskHostName(address)); });
    wake_starter(t);
}

}  // namespace platform::early
