// Watching the devices that were sent a magic packet: each asked for once a second through the
// resolution a sweep uses, until it answers or a minute has passed. One thread per device watched,
// each with its stop (the flag, the wake, the join). (English names: beyond the original set.)
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "platform/net/ipv4.h"

class WakeWatches {
public:
    // Whether the device at `address` answers now, with the MAC `mac`; may take
    // a second or so (a resolution's own wait).
    using Answers = std::function<bool(platform::net::Ipv4 address, const std::string& mac)>;
    // On the watching thread: the device answered this many seconds after the packet, or (none) not
    // within the watch.
    using Outcome = std::function<void(const std::string& mac, std::optional<double> seconds)>;
    static constexpr std::chrono::seconds kWatchedFor{60};
    static constexpr std::chrono::seconds kEvery{1};

    explicit WakeWatches(Answers answers, Outcome outcome, std::chrono::milliseconds watched_for = kWatchedFor,
                         std::chrono::milliseconds every = kEvery);
    ~WakeWatches();  // Stop()
    WakeWatches(const WakeWatches&) = delete;
    WakeWatches& operator=(const WakeWatches&) = delete;

    // Starts watching `mac` at `address` from now; a device already watched is not watched twice.
    // False when no thread could be started (or the watches are stopped).
    bool Watch(const std::string& mac, platform::net::Ipv4 address);
    void Stop();

private:
    void watch(std::string mac, platform::net::Ipv4 address, std::chrono::steady_clock::time_point sent);

    const Answers answers_;
    const Outcome outcome_;
    const std::chrono::milliseconds watched_for_, every_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::set<std::string> watched_;
    std::list<std::thread> threads_;
};
