// The input box as a user fills it: its limit counts characters, not UTF-16 units, and never keeps
// half of one.
#include <gtest/gtest.h>

#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "platform/hand_over.h"
#include "platform/input_box.h"
#include "platform/testing/automation.h"
#include "platform/window.h"
#include "tests/support/gui_test_main.h"

namespace {

namespace automation = platform::automation;

std::string times(int count, const std::string& text) {
    std::string repeated;
    for (int i = 0; i < count; ++i) repeated += text;
    return repeated;
}

TEST(InputBox, KeepsUpToItsLimitInCharactersAndNoPartOfOne) {
    const std::string smile = "\xF0\x9F\x99\x82";  // U+1F642, two UTF-16 units
    const std::string zhong = "\xE4\xB8\xAD";      // U+4E2D, one
    struct Case {
        const char* what;
        std::string pasted;
        int most;
        std::string kept;
    };
    const Case cases[] = {
        {"40 emoji under a limit of 63", times(40, smile), 63, times(40, smile)},
        {"70 emoji cut at 63 whole ones", times(70, smile), 63, times(63, smile)},
        {"mixed widths cut at the limit", "ab" + times(5, zhong) + smile, 5, "ab" + times(3, zhong)},
        {"an emoji where only one unit is left", "abcd" + smile, 5, "abcd" + smile},
    };
    const auto answer = [](const Case& c) {
        std::atomic<bool> answered{false};
        std::optional<std::string> typed;
        // Opened by the window's loop, as a menu's command opens it, so that this thread goes on.
        ASSERT_TRUE(platform::RunOnUserInterfaceThread([&] {
            QTimer::singleShot(0, [&] {
                typed = platform::InputBox("note", "prompt", "", c.most);
                answered = true;
            });
        }));
        std::optional<std::string> shown;
        for (int waited = 0; !shown && waited < 5000; waited += 20) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            shown = automation::AnswerInputBox(c.pasted, true);
        }
        ASSERT_TRUE(shown.has_value()) << "no input box came";
        EXPECT_EQ(*shown, c.kept) << "what the box shows";
        for (int waited = 0; !answered && waited < 5000; waited += 20)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_TRUE(answered);
        EXPECT_EQ(typed, c.kept) << "what the box gives";
    };
    test_support::with_driver(
        [] {
            platform::WindowDescription window{"main", 0, 0, 300, 200, {}};
            window.controls.push_back({platform::ControlKind::EditBox, "box", "", 10, 10, 100, 20, "", {}});
            ASSERT_NE(platform::LoadWindow(window, {}), nullptr);
            platform::RunMessageLoop();
        },
        [&] {
            ASSERT_TRUE(automation::WaitForWindow(10000));
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                answer(c);
            }
            automation::CloseMainWindow();
        });
}

}  // namespace
