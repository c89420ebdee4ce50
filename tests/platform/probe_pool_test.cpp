// The probes' pool under a sweep's worth of probes that all hang (a DNS server that drops every
// query): it grows to its bound and no further, and the probes past it wait for a thread, none lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/probes/probe_threads.h"

namespace {

using namespace std::chrono_literals;

TEST(ProbePool, GrowsToItsBoundAndQueuesTheProbesPastIt) {
    constexpr int kProbes = 700;  // more than two for each address of a /24
    struct Hanging {
        std::mutex mutex;
        std::condition_variable changed;
        int running = 0, peak = 0, done = 0;
        bool released = false;
    } state;
    // Its threads outlive the test (they end only after their idle time), as the process's pool does.
    auto* pool = new platform::early::ProbeThreads;
    for (int i = 0; i < kProbes; ++i)
        ASSERT_TRUE(pool->run([&state] {
            std::unique_lock lock(state.mutex);
            state.peak = std::max(state.peak, ++state.running);
            state.changed.notify_all();
            state.changed.wait(lock, [&] { return state.released; });
            --state.running;
            ++state.done;
            state.changed.notify_all();
        }));
    std::unique_lock lock(state.mutex);
    // Below the bound no probe waits for another: a /24's two probes each all run at once.
    EXPECT_TRUE(state.changed.wait_for(lock, 20s, [&] { return state.running >= 2 * 254; })) << state.running;
    EXPECT_FALSE(state.changed.wait_for(lock, 1s, [&] { return state.running == kProbes; }))
        << "a thread for every hanging probe";
    state.released = true;
    state.changed.notify_all();
    EXPECT_TRUE(state.changed.wait_for(lock, 20s, [&] { return state.done == kProbes; })) << state.done;
}

}  // namespace
