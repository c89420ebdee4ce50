// Messages to a control from a worker and from the user-interface thread, and to a control that
// is gone.
#include <gtest/gtest.h>

#include <future>

#include "platform/testing/automation.h"
#include "platform/hand_over.h"
#include "platform/process.h"
#include "platform/window.h"
#include "tests/support/gui_test_main.h"

namespace {

// Sends feedback messages to a label control from different threads and checks what comes back as
// an optional result. Each test builds the same small window, binds handlers to its control names,
// and gives with_driver two callables: one loads the window and runs the message loop, the other
// waits for the window, acts on it and has to bring about its end so that the loop returns.
// Results land in locals captured by reference and are checked once with_driver is back.
platform::WindowDescription small_window() {
    platform::WindowDescription window{"main", 0, 0, 300, 200, {}};
    window.controls.push_back({platform::ControlKind::Label, "channel", "", 0, 0, 50, 20, "c", {}});
    window.controls.push_back({platform::ControlKind::ImageButton, "button", "", 0, 30, 50, 20, "b", {}});
    return window;
}

// The sender is noted before the zero check, so even a request without a value records it. The
// pointer is copied into the handler and must outlive the bindings.
platform::EventBindings adding_feedback(unsigned* sender = nullptr) {
    platform::EventBindings events;
    events.feedback["channel"] = [sender](std::int32_t a, std::int32_t b) -> std::optional<std::int32_t> {
        if (sender) *sender = platform::MessageSenderThreadId();
        if (a == 0) return std::nullopt;
        return a + b;
    };
    return events;
}

TEST(SendMessage, FromAWorkerReturnsTheHandlersResultAndNamesTheSender) {
    unsigned sender = 0;
    unsigned worker_id = 0;
    std::optional<platform::LRESULT> sum, none;
    test_support::with_driver(
        [&] {
            ASSERT_NE(platform::LoadWindow(small_window(), adding_feedback(&sender)), nullptr);
            platform::RunMessageLoop();
        },
        [&] {
            ASSERT_TRUE(platform::automation::WaitForWindow(5000));
            worker_id = platform::GetCurrentThreadId();
            const platform::HWND channel = platform::FindControl("channel");
            sum = platform::SendMessageChecked(channel, platform::kFeedbackMessage, 40, 2);
            // A first argument of 0 makes the handler return nullopt, yet the message was
            // delivered, so the result is an optional holding 0 and not an empty one.
            none = platform::SendMessageChecked(channel, platform::kFeedbackMessage, 0, 2);
            platform::automation::CloseMainWindow();
        });
    EXPECT_EQ(sum, 42);
    EXPECT_EQ(none, 0);  // a handler without a value answers 0
    EXPECT_EQ(sender, worker_id);
}

TEST(SendMessage, OnTheUserInterfaceThreadRunsTheProcedureDirectly) {
    platform::EventBindings events = adding_feedback();
    std::optional<platform::LRESULT> direct;
    events.clicked["button"] = [&] {
        // Sent from within a click handler: the loop's thread is busy here, so a request queued
        // for that loop and waited on would never be answered. The direct call gives 5 + 6 = 11.
        direct = platform::SendMessageChecked(platform::FindControl("channel"), platform::kFeedbackMessage, 5, 6);
    };
    test_support::with_driver(
        [&] {
            ASSERT_NE(platform::LoadWindow(small_window(), events), nullptr);
            platform::RunMessageLoop();
        },
        [&] {
            ASSERT_TRUE(platform::automation::WaitForWindow(5000));
            platform::automation::Click("button");
            platform::automation::CloseMainWindow();
        });
    EXPECT_EQ(direct, 11);
}

TEST(SendMessage, ToAWindowThatIsGoneWakesTheSenderWithNotDelivered) {
    platform::EventBindings events = adding_feedback();
    std::promise<void> waiting;
    // Both start with a value, so the nullopt checked at the end can only come from the sends
    // themselves.
    std::optional<platform::LRESULT> late = 1, stale = 1;
    // The handler closes the window while a second request is queued behind it.
    events.feedback["channel"] = [&](std::int32_t a, std::int32_t) -> std::optional<std::int32_t> {
        if (a == 1) {
            // Holds the loop's thread until the second sender is about to send. get_future may be
            // called only once per promise, so just one request may carry 1.
            waiting.get_future().wait();
            platform::DestroyAllWindows();
            platform::PostQuitMessage(0);
        }
        return a;
    };
    test_support::with_driver(
        [&] {
            ASSERT_NE(platform::LoadWindow(small_window(), events), nullptr);
            platform::RunMessageLoop();
        },
        [&] {
            ASSERT_TRUE(platform::automation::WaitForWindow(5000));
            // Looked up here, after the window is shown: a handle read from the other thread could
            // still be unset, and a first request to no window would never close it.
            const platform::HWND channel = platform::FindControl("channel");
            if (!channel) {
                ADD_FAILURE() << "no channel control";
                // Closing the window here lets the message loop end; returning alone would leave
                // it running.
                platform::automation::CloseMainWindow();
                return;
            }
            std::thread first([&] { platform::SendMessageChecked(channel, platform::kFeedbackMessage, 1, 0); });
            std::thread second([&] {
                // Gives the first request time to reach the handler. Were request 2 handled before
                // it, the handler would answer 2 and late would not be empty.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                waiting.set_value();
                late = platform::SendMessageChecked(channel, platform::kFeedbackMessage, 2, 0);
            });
            second.join();
            first.join();
            // Both senders are joined by now, so the window was destroyed before this send and the
            // handle is a dead one.
            stale = platform::SendMessageChecked(channel, platform::kFeedbackMessage, 3, 0);
        });
    EXPECT_EQ(late, std::nullopt);
    EXPECT_EQ(stale, std::nullopt);
    EXPECT_EQ(platform::FindControl("channel"), nullptr);
}

}  // namespace
