// The state that the window system's files share, private to platform/: the control registry
// (guarded by its mutex, since any thread looks up handles), the main window's widget and the
// events bound to it, the work hand-over's event and its receiver, and the text helpers between
// the program's GBK and Qt. Everything but the registry is touched on the user-interface thread only.
#pragma once

#include <QApplication>
#include <QCloseEvent>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/gbk.h"
#include "platform/window.h"

namespace platform::internal {

inline QString to_qt(const std::string& gbk) { return QString::fromUtf8(GbkToUtf8(gbk)); }
inline std::string from_qt(const QString& text) { return Utf8ToGbk(text.toUtf8().toStdString()); }

inline Qt::Alignment to_qt(Alignment alignment) {
    switch (alignment) {
        case Alignment::Centre: return Qt::AlignHCenter | Qt::AlignVCenter;
        case Alignment::Right: return Qt::AlignRight | Qt::AlignVCenter;
        case Alignment::Left: break;
    }
    return Qt::AlignLeft | Qt::AlignVCenter;
}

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

struct Control {
    ControlKind kind = ControlKind::Label;
    std::string name;
    QPointer<QWidget> widget;
};

class MainWindowWidget;

struct WindowSystem {
    std::mutex mutex;  // guards the registry and `accepting`
    std::unordered_map<std::uintptr_t, Control> controls;
    std::unordered_map<std::string, std::uintptr_t> by_name;
    std::vector<std::string> order;
    std::uintptr_t next_id = 1;
    std::uintptr_t main_id = 0;
    bool accepting = false;

    // User-interface thread only.
    QApplication* application = nullptr;
    Dispatcher* dispatcher = nullptr;
    QPointer<MainWindowWidget> main_window;
    bool session_end_asked = false;  // the can-be-closed event has answered the session manager
    EventBindings events;
    bool ending = false;
    unsigned current_sender = 0;
    std::atomic<bool> shown{false};
};

inline WindowSystem& ws() {
    static WindowSystem instance;
    return instance;
}

inline HWND to_handle(std::uintptr_t id) { return reinterpret_cast<HWND>(id); }
inline std::uintptr_t to_id(HWND handle) { return reinterpret_cast<std::uintptr_t>(handle); }

// The widget of a handle, on the user-interface thread; null when it is gone.
inline QWidget* widget_of(HWND handle) {
    std::lock_guard lock(ws().mutex);
    const auto it = ws().controls.find(to_id(handle));
    return it == ws().controls.end() ? nullptr : it->second.widget.data();
}

inline void forget_all_controls() {
    std::lock_guard lock(ws().mutex);
    ws().controls.clear();
    ws().by_name.clear();
    ws().order.clear();
    ws().main_id = 0;
}

class MainWindowWidget : public QWidget {
public:
    MainWindowWidget() { setAttribute(Qt::WA_DeleteOnClose); }
    ~MainWindowWidget() override { forget_all_controls(); }

protected:
    void closeEvent(QCloseEvent* event) override {
        // The close that ends a session the can-be-closed event has already answered (the
        // session manager's "die" closes the windows) does not ask again; a close by the user does.
        const bool answered = ws().session_end_asked && !event->spontaneous();
        if (!ws().ending && !answered && ws().events.can_be_closed) {
            const std::optional<bool> answer = ws().events.can_be_closed();
            if (answer.has_value() && !*answer) {
                event->ignore();
                return;
            }
        }
        event->accept();
    }
    void resizeEvent(QResizeEvent* event) override {
        QWidget::resizeEvent(event);
        notify_size_changed();
    }
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        if (event->type() == QEvent::WindowStateChange) notify_size_changed();
    }
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        ws().shown.store(true);
    }

private:
    void notify_size_changed() {
        if (!ws().ending && ws().events.size_changed) ws().events.size_changed();
    }
};

}  // namespace platform::internal
