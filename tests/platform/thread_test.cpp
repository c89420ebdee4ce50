// The workers' threads: the id CreateThread gives back is the one each thread calls its own, which
// is how the window tells the current sweep's workers from an earlier sweep's.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "platform/modules/kernel32.h"
#include "platform/library.h"
#include "platform/process.h"

namespace {

struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<platform::DWORD> own_ids;
    int reported = 0;
    bool released = false;
};

struct Job {
    std::shared_ptr<Seen> seen;  // the waiting threads still use it after the test has ended
    std::size_t slot;
    bool waits;  // stays until released, or ends at once (perhaps before CreateThread returns)
};

platform::DWORD report_own_id(void* parameter) {
    const std::unique_ptr<Job> job_owned(static_cast<Job*>(parameter));
    const Job& job = *job_owned;
    std::unique_lock lock(job.seen->mutex);
    job.seen->own_ids[job.slot] = platform::GetCurrentThreadId();
    ++job.seen->reported;
    job.seen->changed.notify_all();
    if (job.waits) job.seen->changed.wait(lock, [&] { return job.seen->released; });
    return 0;
}

TEST(Threads, CreateThreadGivesTheIdThatTheThreadCallsItsOwn) {
    platform::HMODULE kernel32 = platform::LoadLibraryA("kernel32.dll");
    ASSERT_NE(kernel32, nullptr);
    auto* create =
        reinterpret_cast<platform::CreateThreadFunction*>(platform::GetProcAddress(kernel32, "CreateThread"));
    ASSERT_NE(create, nullptr);

    constexpr std::size_t kThreads = 200;
    const auto shared = std::make_shared<Seen>();
    Seen& seen = *shared;
    seen.own_ids.assign(kThreads, 0);
    std::vector<platform::DWORD> given(kThreads, 0);
    for (std::size_t i = 0; i < kThreads; ++i) {
        auto* job = new Job{shared, i, i % 2 == 0};
        ASSERT_NE(create(nullptr, 0, &report_own_id, job, 0, &given[i]), nullptr) << i;
    }
    {
        std::unique_lock lock(seen.mutex);
        seen.changed.wait(lock, [&] { return seen.reported == static_cast<int>(kThreads); });
    }
    std::set<platform::DWORD> waiting;
    for (std::size_t i = 0; i < kThreads; ++i) {
        EXPECT_NE(given[i], 0u) << i;
        EXPECT_EQ(given[i], seen.own_ids[i]) << i;
        if (i % 2 == 0) waiting.insert(given[i]);
    }
    EXPECT_EQ(waiting.size(), kThreads / 2) << "threads alive together have distinct ids";
    {
        std::lock_guard lock(seen.mutex);
        seen.released = true;
    }
    seen.changed.notify_all();  // kernel32 stays loaded: the threads still run in it
}

}  // namespace
