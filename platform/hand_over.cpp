// The hand-over: work items posted to the user-interface thread's dispatcher, and the feedback
// message's window procedure that they run.
#include "platform/hand_over.h"

#include "platform/process.h"
#include "platform/window_state.h"
#include "platform/work_events.h"

namespace platform {
using namespace internal;
namespace {

// Posts `work` to the user-interface thread and waits. False when it was not done there.
bool post_and_wait(std::function<bool()> work) {
    auto* event = new WorkEvent(std::move(work));
    // Taken before posting: from then on Qt owns the event and may already have run and deleted
    // it.
    std::future<bool> result = event->result();
    {
        std::lock_guard lock(ws().mutex);
        if (!ws().accepting || !ws().dispatcher) {
            delete event;
            return false;
        }
        std::lock_guard handing_over(ws().dispatcher->posting);
        QCoreApplication::postEvent(ws().dispatcher, event);
    }
    try {
        // Waits with the mutex released, because window_procedure locks the same mutex on the
        // user-interface thread and could otherwise never finish.
        return result.get();
    } catch (const std::future_error&) {
        return false;  // discarded undelivered
    }
}

// `delivered` says whether the control still exists and the program is not ending. A known control
// with another message or no handler counts as delivered, with result 0.
LRESULT window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, bool& delivered) {
    std::string name;
    {
        std::lock_guard lock(ws().mutex);
        const auto it = ws().controls.find(to_id(window));
        delivered = it != ws().controls.end() && !ws().ending;
        if (!delivered) return 0;
        // The name is copied so that the handler, which may send messages itself, runs without the
        // mutex held.
        name = it->second.name;
    }
    if (message != kFeedbackMessage) return 0;
    const auto handler = ws().events.feedback.find(name);
    if (handler == ws().events.feedback.end()) return 0;
    const std::optional<std::int32_t> result =
        handler->second(static_cast<std::int32_t>(wparam), static_cast<std::int32_t>(lparam));
    return result.value_or(0);
}

}  // namespace

bool RunOnUserInterfaceThread(std::function<void()> work) {
    // Posting from this thread would wait for an item that only this thread can run.
    if (IsUserInterfaceThread()) {
        work();
        return true;
    }
    return post_and_wait([work = std::move(work)] {
        work();
        return true;
    });
}

std::optional<LRESULT> SendMessageChecked(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    LRESULT result = 0;
    bool delivered = false;
    if (IsUserInterfaceThread()) {
        // Saved and restored because messages nest: if a handler serving thread 41 sends one of
        // its own, the inner handler sees 0 and the outer one sees 41 again afterwards.
        const unsigned outer = std::exchange(ws().current_sender, 0u);
        result = window_procedure(window, message, wparam, lparam, delivered);
        ws().current_sender = outer;
    } else {
        const unsigned sender = GetCurrentThreadId();
        // Capturing locals by reference works because this thread stays blocked until the item has
        // run or been discarded.
        const bool done = post_and_wait([&] {
            const unsigned outer = std::exchange(ws().current_sender, sender);
            result = window_procedure(window, message, wparam, lparam, delivered);
            ws().current_sender = outer;
            // A control that went away while the message waited thus also ends as not done.
            return delivered;
        });
        if (!done) return std::nullopt;
    }
    if (!delivered) return std::nullopt;
    return result;
}

unsigned MessageSenderThreadId() { return ws().current_sender; }

// A handler's own 0 and a failed delivery look alike here; SendMessageChecked tells them apart.
LRESULT SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return SendMessageChecked(window, message, wparam, lparam).value_or(0);
}

}  // namespace platform
