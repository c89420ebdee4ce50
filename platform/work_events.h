// Work handed over to the user-interface thread as Qt events, and the receiver that runs it there:
// private to platform/ (hand_over.cpp posts it, window.cpp makes the receiver).
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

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

private:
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
        static_cast<WorkEvent*>(event)->run();
        return true;
    }
};

}  // namespace platform::internal
