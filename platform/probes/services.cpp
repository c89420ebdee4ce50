// The look at a host's ports (services.h): its connections side by side, within the process's bound
// of connections in flight, each reset as soon as its outcome is known.
#include "platform/probes/services.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "platform/net/classify.h"
#include "platform/net/retry.h"
#include "platform/net/unique_fd.h"
#include "platform/probes/early_probes.h"
#include "platform/probes/resolution_pace.h"

namespace platform::early {
namespace {

using Clock = std::chrono::steady_clock;

// The process's connections in flight: a look takes all it needs at once, so that two looks that
// each hold part of what they need never wait for each other; each is given back as it ends.
class ConnectionSlots {
public:
    static ConnectionSlots& instance() {
        static ConnectionSlots* const slots = new ConnectionSlots;  // probe threads may use it at the end
        return *slots;
    }
    void take(std::size_t count) {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return free_ >= count; });
        free_ -= count;
    }
    void give_back(std::size_t count = 1) {
        {
            std::lock_guard lock(mutex_);
            free_ += count;
        }
        freed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable freed_;
    std::size_t free_ = kServiceConnectionsAtOnce;
};

// One port's connection: in flight while its socket is open.
struct Attempt {
    UniqueFd socket;
    Clock::time_point started, until;
};

// The look's answers so far, and what their times say of a queue on the way.
class AnswerTimes {
public:
    // The host answered `attempt` now. An answer that took longer than the look's quickest by more
    // than kQueued (a LAN's round trip is well under a millisecond, a slow link's the same for every
    // port) waited in a queue on the way, of frames the link carries slower than they come: an
    // access point toward its sleeping clients, with what this machine's kernel sends them besides.
    // The looks then send nothing for that long, so that the queue drains before it overflows.
    void answered(const Attempt& attempt, Clock::time_point now) {
        const Clock::duration took = now - attempt.started;
        quickest_ = std::min(quickest_, took);
        if (took - quickest_ > kQueued) HoldResolutionPace(took - quickest_);
    }

private:
    static constexpr std::chrono::milliseconds kQueued{10};
    Clock::duration quickest_ = Clock::duration::max();
};

// Ends the connection at once with a reset: no farewell handshake, no socket left waiting in the
// kernel for the host's last word.
void end(Attempt& attempt) {
    const linger at_once{1, 0};
    setsockopt(attempt.socket.get(), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
    attempt.socket.reset();
    ConnectionSlots::instance().give_back();
}

// Starts the connection to `port`; true when the host accepted it at once.
bool start(Attempt& attempt, net::Ipv4 address, std::uint16_t port, std::chrono::milliseconds wait) {
    attempt.socket = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!attempt.socket) return false;
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = address.NetworkOrder();
    attempt.started = Clock::now();
    attempt.until = attempt.started + wait;
    const int result = RetryOnInterrupt(
        [&] { return ::connect(attempt.socket.get(), reinterpret_cast<sockaddr*>(&peer), sizeof peer); });
    return result == 0;
}

}  // namespace

std::chrono::milliseconds ServiceWait(std::int32_t round_trip_ms) {
    constexpr std::chrono::milliseconds base{500}, most{3000};
    if (round_trip_ms <= 0) return base;
    return std::min(most, base + 4 * std::chrono::milliseconds(round_trip_ms));
}

OpenPorts LookAtServices(net::Ipv4 address, std::chrono::milliseconds wait) {
    if (net::Classify(address).reach != net::Reach::Ok) return 0;
    ConnectionSlots::instance().take(kServicePortCount);
    OpenPorts open = 0;
    AnswerTimes times;
    Attempt attempts[kServicePortCount];
    std::size_t in_flight = 0;
    for (std::size_t i = 0; i < kServicePortCount; ++i) {
        // Where the helper answered the host's ARP, the kernel may have no entry for it, and the
        // first connect makes it resolve the host (the others wait on the same entry).
        WaitForResolutionSlot(kSlotsOfAConnect);
        const bool accepted = start(attempts[i], address, kServicePorts[i].port, wait);
        if (accepted) open |= static_cast<OpenPorts>(1u << i);
        if (accepted || !attempts[i].socket || errno != EINPROGRESS) {
            if (attempts[i].socket) end(attempts[i]);
            else ConnectionSlots::instance().give_back();
            continue;
        }
        ++in_flight;
    }
    while (in_flight > 0) {
        pollfd waiting[kServicePortCount];
        Clock::time_point soonest = Clock::time_point::max();
        for (std::size_t i = 0; i < kServicePortCount; ++i) {
            waiting[i] = {attempts[i].socket ? attempts[i].socket.get() : -1, POLLOUT, 0};
            if (attempts[i].socket) soonest = std::min(soonest, attempts[i].until);
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(soonest - Clock::now()).count();
        const int ready = poll(waiting, kServicePortCount, static_cast<int>(std::max<decltype(left)>(left, 0)));
        if (ready < 0 && !Interrupted(ready)) break;
        const auto now = Clock::now();
        for (std::size_t i = 0; i < kServicePortCount; ++i) {
            Attempt& attempt = attempts[i];
            if (!attempt.socket) continue;
            if (waiting[i].revents) {
                times.answered(attempt, now);
                int error = 0;
                socklen_t length = sizeof error;
                if (getsockopt(attempt.socket.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
                    open |= static_cast<OpenPorts>(1u << i);
            } else if (now < attempt.until) {
                continue;
            }
            end(attempt);
            --in_flight;
        }
    }
    for (Attempt& attempt : attempts)
        if (attempt.socket) end(attempt);
    return open;
}

void LookAtServicesLater(net::Ipv4 address, std::chrono::milliseconds wait, std::function<void(OpenPorts)> deliver) {
    RunProbeLater([address, wait, deliver = std::move(deliver)] { deliver(LookAtServices(address, wait)); });
}

}  // namespace platform::early
