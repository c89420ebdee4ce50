// The probes' threads: a probe never waits for another to end, and an idle thread takes the next.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "platform/probes/probe_threads.h"

namespace {

using namespace std::chrono_literals;

TEST(ProbeThreads, AProbeNeverWaitsForOneThatHasNotEndedAndAnIdleThreadTakesTheNext) {
    // Its threads wait for work for a while after the test: the pool outlives them.
    static auto* const threads = new platform::early::ProbeThreads;
    for (int round = 0; round < 2; ++round) {
        // Three probes held at once, each on a thread of its own: none may wait for another. In the
        // second round the threads of the first are idle and take them.
        std::promise<void> release;
        std::shared_future<void> released = release.get_future().share();
        std::promise<void> started[3];
        for (std::promise<void>& each : started)
            ASSERT_TRUE(threads->run([&each, released] {
                each.set_value();
                released.wait();
            }));
        for (std::promise<void>& each : started)
            EXPECT_EQ(each.get_future().wait_for(2s), std::future_status::ready) << "round " << round;
        release.set_value();
        std::this_thread::sleep_for(50ms);  // the three are idle again
    }
}

}  // namespace
