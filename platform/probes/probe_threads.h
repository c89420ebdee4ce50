// The threads that run the probes: an idle one takes the next probe; when none is idle a new one
// starts, so a probe never waits for another to end (a DNS server that drops every query holds each
// lookup for the resolver's whole timeout). A thread idle for a while ends. Their number has a
// bound, a sweep's worth of probes (two for each address of a /24, and the other probes beside):
// past it, or when the system refuses a thread, a probe waits for a thread that is free. Reusing threads
// matters: a thread that ends makes the kernel flush the memory maps of every processor the
// program runs on, and a sweep has hundreds of probes.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

namespace platform::early {

class ProbeThreads {
public:
    // False, and the job dropped, when it needed a new thread, none could be had and no thread runs.
    bool run(std::function<void()> job);

private:
    static constexpr auto kIdleFor = std::chrono::seconds(30);
    static constexpr std::size_t kMostThreads = 2 * 256 + 16;

    void serve();

    std::mutex mutex_;
    std::condition_variable work_;
    std::deque<std::function<void()>> jobs_;
    std::size_t waiting_ = 0;  // threads waiting for a job
    std::size_t threads_ = 0;  // threads running
};

}  // namespace platform::early
