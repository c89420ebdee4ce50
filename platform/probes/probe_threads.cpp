// The probes' threads (probe_threads.h), named "probe" for ps -L and gdb.
#include "platform/probes/probe_threads.h"

#include "platform/thread.h"

namespace platform::early {

bool ProbeThreads::run(std::function<void()> job) {
    std::lock_guard lock(mutex_);
    if (waiting_ > jobs_.size()) {
        jobs_.push_back(std::move(job));
        work_.notify_one();
        return true;
    }
    // At the bound, or refused a thread while others run, the job waits for the next one free.
    if (threads_ < kMostThreads && StartThread("probe", [this] { serve(); })) ++threads_;
    else if (threads_ == 0) return false;
    jobs_.push_back(std::move(job));
    return true;
}

void ProbeThreads::serve() {
    std::unique_lock lock(mutex_);
    for (;;) {
        ++waiting_;
        const bool got = work_.wait_for(lock, kIdleFor, [&] { return !jobs_.empty(); });
        --waiting_;
        if (!got) {
            --threads_;
            return;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace platform::early
