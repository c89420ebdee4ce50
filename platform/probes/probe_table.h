// The table of the hosts that answered ARP lately, each with its echo and its reverse lookup: the
// probes start as the answer comes in, the worker that found the host waits until both are in, and
// the window's thread then takes their results, which are already there.
//
// What the table probes with, the threads it runs the probes on and its clock come in a Probing, so
// that tests can drive it without the network: a probe that never ends, a thread that cannot be
// had, a result that comes after its caller gave up, an entry that nobody takes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/net/ipv4.h"
#include "platform/probes/echo_exchange.h"

namespace platform::early {

using Clock = echo::Clock;

// How long an early echo waits for its reply: the window's thread asks for its echoes with this.
constexpr std::chrono::milliseconds kEchoWait{3000};

// What the table probes with. Functions rather than a class with virtual functions, as the ARP
// engine's PacketLink.
struct Probing {
    // Runs `job` on a thread that runs nothing else meanwhile (an idle one of the process's probe
    // threads, or a new one). False, and the job dropped, when no thread could be had.
    std::function<bool(std::function<void()> job)> run;
    // One echo to `address` that waits `timeout` after its send; `on_sent` hears when it went out
    // (echo::Exchange).
    std::function<std::optional<echo::Reply>(net::Ipv4 address, std::uint16_t identifier,
                                             std::chrono::milliseconds timeout,
                                             const std::function<void(Clock::time_point)>& on_sent)>
        echo;
    // The reverse lookup of `address`: no value when the resolver gives no name.
    std::function<std::optional<std::string>(net::Ipv4 address)> lookup;
    // Whether echoes can go out side by side at all (echo::EchoesOverlap): where not, early echoes
    // would only fail, and the window's thread sends each itself.
    std::function<bool()> echoes_overlap;
    std::function<std::uint16_t()> next_identifier;
    // Hears that a host was adopted: start_adopted() is to run soon, on a thread that may take its
    // time (starting threads), never on the caller's.
    std::function<void()> adopted;
    // The time of answers, for dropping the entries nobody took.
    std::function<Clock::time_point()> now;
};

// What a worker's wait found.
enum class Readiness {
    Complete,  // both results are in: the window's thread takes them without waiting
    NotEarly,  // the host has no early probes, or one of them could not start: the window's thread
               // makes that one itself, as it fills the row
};

class ProbeTable {
public:
    // A result nobody took is dropped after this: longer than any sweep takes to fill its rows,
    // even with a resolver that drops every query (glibc waits 2 x 5 s for each).
    static constexpr std::chrono::seconds kUntakenResultsKept{60};

    explicit ProbeTable(Probing probing);

    // A host (`address`) has just answered ARP: a new entry, whose probes
    // start_adopted starts. What an earlier answer's probes found is of no use now; their outcomes,
    // should they still come, go nowhere.
    void adopt(net::Ipv4 address);
    // Starts the probes of the hosts adopted since the last call, each through `run`.
    void start_adopted();

    // Waits until the probes of the host's latest answer are in.
    Readiness await_complete(net::Ipv4 address);

    // The host's echo: the early one's result if the host has one not taken yet (waiting only until
    // `timeout` has passed since it went out), else one sent now on the calling thread. No value:
    // no reply within `timeout`, or no echo was possible.
    std::optional<echo::Reply> take_echo(net::Ipv4 address, std::uint16_t identifier,
                                         std::chrono::milliseconds timeout);
    // The host's reverse name: the early lookup's result if the host has one not taken yet, else
    // a lookup made now on the calling thread.
    std::optional<std::string> take_name(net::Ipv4 address);

    // Workers inside await_complete now: hosts that answered and are not yet handed over.
    std::size_t awaiting();

private:
    // Where one of a host's two probes (its echo, its lookup) stands.
    struct Progress {
        bool started = false;  // handed to a thread through `run`, or about to be
        bool done = false;
        bool taken = false;
    };
    struct Entry {
        Clock::time_point answered_at;
        bool queued = true;  // adopted, its probes not yet started
        Progress echo;
        Progress name;
        std::optional<Clock::time_point> echo_sent;
        std::optional<echo::Reply> reply;
        std::optional<std::string> found_name;
        // Its probes started, its echo went out, a probe ended. One for each entry: a sweep's
        // hundreds of workers each wait for their own host, and an outcome wakes only its own.
        std::condition_variable changed;

        bool in() const { return !queued && (!echo.started || echo.done) && (!name.started || name.done); }
    };
    using Shared = std::shared_ptr<Entry>;

    // The entry of `address` if it is fresh; a stale one is dropped. Under the mutex.
    Shared fresh(net::Ipv4 address, Clock::time_point now);
    // Forgets the entry once both results have been taken. Under the mutex.
    void forget_if_taken(net::Ipv4 address, const Shared& entry);
    void run_echo(net::Ipv4 address, std::uint16_t identifier, const Shared& entry);
    void run_lookup(net::Ipv4 address, const Shared& entry);

    Probing probing_;
    std::mutex mutex_;
    std::unordered_map<net::Ipv4, Shared> by_address_;
    std::deque<std::pair<net::Ipv4, Shared>> to_start_;
    std::size_t awaiting_ = 0;
};

}  // namespace platform::early
