// Early echoes and lookups: the process's one probe table (probe_table.h) on the probes' threads
// (probe_threads.h), the real resolver and real echoes; the same threads run other probes, such as
// a host's own name (host_names.h), started by the same thread.
#include "platform/probes/early_probes.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/probes/probe_threads.h"
#include "platform/thread.h"

namespace platform::early {
namespace {

// Other probes (a host's own name) at once at most: a sweep of a full /24 without DNS names asks
// hundreds of hosts as their rows come, and that must not take a thread for each while the sweep's
// own answers are still coming in.
constexpr std::size_t kOtherJobsAtOnce = 16;

// The thread that starts the probes' threads, so that neither the ARP engine that reports an answer
// (more answers wait to be read) nor the window's thread spends its time starting threads.
struct Starter {
    std::mutex mutex;
    std::condition_variable wake;
    bool running = false;
    bool adopted = false;                    // the table has hosts whose probes wait to start
    std::deque<std::function<void()>> jobs;  // other probes, such as a host's own name
    std::size_t jobs_running = 0;            // of those, on their threads now
    ProbeThreads threads;
};

Starter& starter() {
    static Starter* const instance = new Starter;  // threads may still use it while the process ends
    return *instance;
}

// The host's name from the system's resolver (getnameinfo, a name required), as a reverse lookup
// gives it.
std::optional<std::string> reverse_name(net::Ipv4 address) {
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_addr.s_addr = address.NetworkOrder();
    char name[NI_MAXHOST];
    if (getnameinfo(reinterpret_cast<sockaddr*>(&peer), sizeof peer, name, sizeof name, nullptr, 0, NI_NAMEREQD) != 0)
        return std::nullopt;
    return std::string(name);
}

bool wake_starter();

ProbeTable& probes() {
    static ProbeTable* const instance = new ProbeTable(Probing{
        .run = [](std::function<void()> job) { return starter().threads.run(std::move(job)); },
        .echo = &echo::Exchange,
        .lookup = &reverse_name,
        .echoes_overlap = &echo::EchoesOverlap,
        .next_identifier = &echo::NextIdentifier,
        .adopted =
            [] {
                Starter& s = starter();
                std::unique_lock lock(s.mutex);
                s.adopted = true;
                if (wake_starter()) return;
                // No thread to start them: started here, where the threads they need fail too, so
                // that the window's thread makes the probes itself.
                s.adopted = false;
                lock.unlock();
                probes().start_adopted();
            },
        .now = [] { return Clock::now(); },
    });
    return *instance;
}

void start_probes() {
    Starter& s = starter();
    std::unique_lock lock(s.mutex);
    for (;;) {
        s.wake.wait(lock, [&] { return s.adopted || (!s.jobs.empty() && s.jobs_running < kOtherJobsAtOnce); });
        // The probes of hosts that have just answered come first: their workers wait for them.
        if (s.adopted) {
            s.adopted = false;
            lock.unlock();
            probes().start_adopted();
            lock.lock();
            continue;
        }
        std::function<void()> job = std::move(s.jobs.front());
        s.jobs.pop_front();
        ++s.jobs_running;
        lock.unlock();
        const bool runs = s.threads.run([job = std::move(job)] {
            job();
            Starter& s = starter();
            std::lock_guard done(s.mutex);
            --s.jobs_running;
            s.wake.notify_one();
        });
        lock.lock();
        if (!runs) --s.jobs_running;  // no thread: the host's own name is not asked
    }
}

// Wakes the thread that starts the probes' threads, starting it first if need be. Under the
// starter's mutex. False when there is no such thread and none could be had.
bool wake_starter() {
    Starter& s = starter();
    if (!s.running) {
        if (!StartThread("early-start", start_probes)) return false;
        s.running = true;
    }
    s.wake.notify_one();
    return true;
}

}  // namespace

void HostAnswered(net::Ipv4 address) { probes().adopt(address); }

Readiness AwaitProbes(net::Ipv4 address) { return probes().await_complete(address); }

std::optional<echo::Reply> Echo(net::Ipv4 address, std::uint16_t identifier, std::chrono::milliseconds timeout) {
    return probes().take_echo(address, identifier, timeout);
}

std::optional<std::string> Name(net::Ipv4 address) { return probes().take_name(address); }

void RunProbeLater(std::function<void()> job) {
    Starter& s = starter();
    std::lock_guard lock(s.mutex);
    s.jobs.push_back(std::move(job));
    wake_starter();
}

}  // namespace platform::early

// How many workers wait in AwaitProbes now, under a plain C name: only the tests ask it, through
// their seam (platform/testing/probe_seams.h), which finds it by name.
extern "C" std::size_t ostrevalen_hosts_awaiting_probes() { return platform::early::probes().awaiting(); }
