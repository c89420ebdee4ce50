// The probes' threads (probe_threads.h), named "probe" for ps -L and gdb.
#include "platform/probes/probe_threads.h"

#include <pthread.h>

#include <system_error>
#include <thread>

namespace platform::early {

// Queues a job for an idle thread or starts a detached one, which serves jobs until it has been
// idle for kIdleFor. The threads use this object's mutex and queue, so it must outlive them.
bool ProbeThreads::run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    // A notified thread still counts as waiting until it wakes, so queued jobs are set against it:
    // with 2 waiting and 2 queued, a third job needs a new thread.
    if (waiting_ > jobs_.size()) {
        jobs_.push_back(std::move(job));
        work_.notify_one();
        return true;
    }
    try {
        std::thread(&ProbeThreads::serve, this).detach();
    } catch (const std::system_error&) {
        return false;
    }
    // The new thread cannot look at the queue before this mutex is released, so it finds the job
    // without a notification.
    jobs_.push_back(std::move(job));
    return true;
}

void ProbeThreads::serve() {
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

}  // namespace platform::early
