// The watches' threads: ask, wait a second (or the stop), ask again, until the device answers or the
// watch's time is up; the outcome once.
#include "devices/wake_watch.h"

#include <utility>

#include "platform/thread.h"

WakeWatches::WakeWatches(Answers answers, Outcome outcome, std::chrono::milliseconds watched_for,
                         std::chrono::milliseconds every)
    : answers_(std::move(answers)), outcome_(std::move(outcome)), watched_for_(watched_for), every_(every) {}

WakeWatches::~WakeWatches() { Stop(); }

bool WakeWatches::Watch(const std::string& mac, platform::net::Ipv4 address) {
    std::lock_guard lock(mutex_);
    if (stopping_) return false;
    if (!watched_.insert(mac).second) return true;
    std::thread thread = platform::StartJoinableThread(
        "wake-watch", [this, mac, address, since = std::chrono::steady_clock::now()] { watch(mac, address, since); });
    if (!thread.joinable()) {
        watched_.erase(mac);  // no thread to be had: this device is not watched
        return false;
    }
    threads_.push_back(std::move(thread));
    return true;
}

void WakeWatches::Stop() {
    std::list<std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    for (std::thread& thread : threads)
        if (thread.joinable()) thread.join();
}

void WakeWatches::watch(std::string mac, platform::net::Ipv4 address, std::chrono::steady_clock::time_point sent) {
    using std::chrono::steady_clock;
    std::optional<double> seconds;
    for (;;) {
        const steady_clock::time_point asked = steady_clock::now();
        if (answers_(address, mac)) {
            seconds = std::chrono::duration<double>(steady_clock::now() - sent).count();
            break;
        }
        std::unique_lock lock(mutex_);
        const steady_clock::time_point next = asked + every_;
        if (next >= sent + watched_for_) break;
        if (wake_.wait_until(lock, next, [this] { return stopping_; })) return;
    }
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
    }
    outcome_(mac, seconds);
    std::lock_guard lock(mutex_);
    watched_.erase(mac);
}
