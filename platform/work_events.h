// Work handed over to the user-interface thread as Qt events, and the receiver that runs it there or
// sets it aside while a row waits for its probes: private to platform/ (hand_over.cpp posts it,
// window.cpp makes the receiver).
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <deque>
#include <functional>
#include <future>
#include <mutex>

namespace platform::internal {

// One unit of work for the user-interface thread. Returns whether it could be done there.
class WorkEvent : public QEvent {
public:
    static QEvent::Type type() {
        static const auto registered = static_cast<QEvent::Type>(QEvent::registerEventType());
        return registered;
    }
    explicit WorkEvent(std::function<bool()> work) : QEvent(type()), work_(std::move(work)) {}
    std::future<bool> result() { return promise_.get_future(); }
    void run() {
        const bool done = work_();
        promise_.set_value(done);
    }
    // The same work and promise in a new event, for later; this one is left empty (Qt deletes it
    // after delivery, and its sender still waits on the promise the new event carries).
    WorkEvent* take() { return new WorkEvent(std::move(work_), std::move(promise_)); }

private:
    WorkEvent(std::function<bool()> work, std::promise<bool> promise)
        : QEvent(type()), work_(std::move(work)), promise_(std::move(promise)) {}
    std::function<bool()> work_;
    std::promise<bool> promise_;  // broken when the event is discarded undelivered
};

class Dispatcher : public QObject {
public:
    // Senders post while holding this lock, and the user-interface thread takes it before it looks
    // at an event: what a sender wrote into its event is visible by our own ordering, not only by
    // the event queue's internal one.
    std::mutex posting;

    bool event(QEvent* event) override {
        { std::lock_guard handed_over(posting); }
        if (event->type() != WorkEvent::type()) return QObject::event(event);
        auto* work = static_cast<WorkEvent*>(event);
        // While a row waits for its probes the window answers its desktop (keep_answering); the
        // work handed over meanwhile waits until the row is done, as it would have without that.
        if (waiting > 0) {
            deferred.push_back(work->take());
            return true;
        }
        ++running;
        work->run();
        --running;
        if (running == 0) hand_back_deferred();
        return true;
    }

    // Runs `work` now, or once the row that waits is done.
    void run_or_defer(std::function<void()> work) {
        if (waiting == 0) return work();
        deferred.push_back(new WorkEvent([work = std::move(work)] {
            work();
            return true;
        }));
    }

    // Posted back ahead of everything posted since, in the order they came.
    void hand_back_deferred() {
        while (!deferred.empty()) {
            QCoreApplication::postEvent(this, deferred.front(), Qt::HighEventPriority);
            deferred.pop_front();
        }
    }

    int running = 0;  // work items being run (one, or more while a modal box serves requests)
    int waiting = 0;  // inside keep_answering
    std::deque<WorkEvent*> deferred;
};

// Called while the window's thread waits for a row's echo or lookup: the window answers the
// desktop's "are you alive" pings and repaints, and nothing else happens. User input, the session
// manager (a socket), timers, and the work and clicks that come some other way (the accessibility
// bus) wait until the row is done.
void keep_answering();

}  // namespace platform::internal
