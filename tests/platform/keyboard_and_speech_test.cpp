// What a keyboard user and a screen reader get of the window beyond what it shows: the keys that
// press a focused button, Return in an edit box, a window description whose label names no control,
// and what a list row tells a reader: its terse cells after their titles, and on its first cell its
// mark first, the other cells' descriptions, its own description last.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/hand_over.h"
#include "platform/list_view.h"
#include "platform/testing/automation.h"
#include "platform/window.h"
#include "tests/support/gui_test_main.h"

namespace {

namespace automation = platform::automation;

platform::WindowDescription window_with_button_and_list() {
    platform::WindowDescription window{"main", 0, 0, 400, 300, {}};
    window.controls.push_back({platform::ControlKind::ImageButton, "button", "", 0, 0, 60, 20, "b", {}});
    window.controls.push_back({platform::ControlKind::Label, "label", "", 0, 30, 60, 20, "l", {}});
    window.controls.push_back({platform::ControlKind::EditBox, "box", "", 70, 30, 60, 20, "e", {}});
    platform::ControlDescription list{platform::ControlKind::ListView, "list", "", 0, 60, 380, 200, "", {}};
    list.columns = {{"IP", 100},
                    {"MAC", 100},
                    {"Name", 100, platform::Alignment::Left, platform::SpokenCell::TitledWhenEmpty, "none"},
                    {"Speed", 60, platform::Alignment::Left, platform::SpokenCell::Titled}};
    window.controls.push_back(list);
    window.controls[1].speech.label_for = "box";
    return window;
}

// Runs the window with the button's clicks (and Return in the edit box) counted while `drive` uses
// it from another thread.
void with_window(std::atomic<int>& clicks, const std::function<void()>& drive) {
    platform::EventBindings events;
    events.clicked["button"] = [&clicks] { ++clicks; };
    events.returned["box"] = [&clicks] { clicks += 10; };
    test_support::with_driver(
        [&] {
            ASSERT_NE(platform::LoadWindow(window_with_button_and_list(), events), nullptr);
            platform::RunMessageLoop();
        },
        [&] {
            ASSERT_TRUE(automation::WaitForWindow(10000));
            drive();
        });
}

// The clicks that `key` (held for `repeats` more presses) gives, once a pressed button has had the
// time to come up again.
int clicks_of(std::atomic<int>& clicks, const std::string& key, int repeats) {
    const int before = clicks.load();
    EXPECT_TRUE(automation::PressKey("button", key, repeats)) << key;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    automation::ControlText("button");  // whatever the press posted has run
    return clicks.load() - before;
}

TEST(Keyboard, ReturnAndEnterPressAFocusedButtonOnceAsSpaceDoes) {
    std::atomic<int> clicks{0};
    with_window(clicks, [&] {
        const std::tuple<const char*, int, int> cases[] = {
            {"Space", 0, 1},       {"Return", 0, 1},       {"Enter", 0, 1}, {"Return", 3, 1},
            {"Ctrl+Return", 0, 0}, {"Shift+Return", 0, 0}, {"A", 0, 0}};
        for (const auto& [key, repeats, expected] : cases)
            EXPECT_EQ(clicks_of(clicks, key, repeats), expected) << key << " held for " << repeats;
        automation::CloseMainWindow();
    });
}

TEST(Keyboard, ReturnAndEnterInAnEditBoxRunItsHandlerOnce) {
    std::atomic<int> clicks{0};
    with_window(clicks, [&] {
        for (const auto& [key, expected] : {std::pair{"Return", 10}, {"Enter", 10}, {"Space", 0}, {"A", 0}}) {
            const int before = clicks.load();
            EXPECT_TRUE(automation::PressKey("box", key)) << key;
            automation::ControlText("box");
            EXPECT_EQ(clicks.load() - before, expected) << key;
        }
        automation::CloseMainWindow();
    });
}

TEST(Keyboard, AReturnHandlerForAnythingButAnEditBoxIsRefusedAtLoad) {
    platform::EventBindings events;
    events.returned["button"] = [] {};
    test_support::with_driver([&] { EXPECT_EQ(platform::LoadWindow(window_with_button_and_list(), events), nullptr); },
                              [] {});
}

TEST(ScreenReader, ARowsFirstCellSaysWhatItsOtherCellsDescriptionsSay) {
    std::atomic<int> clicks{0};
    with_window(clicks, [&] {
        platform::RunOnUserInterfaceThread([] {
            platform::HWND list = platform::FindControl("list");
            ASSERT_EQ(platform::ListViewInsertItem(list, -1, "192.168.0.2"), 0);
            EXPECT_EQ(platform::ListViewGetItemDescription(list, 0, 0), "");
            platform::ListViewSetItemDescription(list, 0, 1, "Maker");
            EXPECT_EQ(platform::ListViewGetItemDescription(list, 0, 0), "MAC：Maker");
            platform::ListViewSetItemSecondaryText(list, 0, 2, "pc", "NetBIOS");
            EXPECT_EQ(platform::ListViewGetItemDescription(list, 0, 0), "MAC：Maker；Name：NetBIOS");
            // The first cell's own description comes last, its mark first; a name of the column's own
            // has no description.
            platform::ListViewSetItemDescription(list, 0, 0, "Own");
            platform::ListViewSetItemText(list, 0, 2, "pc.example");
            EXPECT_EQ(platform::ListViewGetItemDescription(list, 0, 0), "MAC：Maker；Own");
            platform::ListViewMarkItem(list, 0, 0, "New");
            EXPECT_EQ(platform::ListViewGetItemDescription(list, 0, 0), "New；MAC：Maker；Own");
            EXPECT_EQ(platform::ListViewGetItemDescription(list, 0, 1), "Maker");
            platform::ListViewMarkItem(list, 0, 0, "");
            EXPECT_EQ(platform::ListViewGetItemDescription(list, 0, 0), "MAC：Maker；Own");
        });
        automation::CloseMainWindow();
    });
}

// A reader reads a row's cells by their names: a figure, or a cell with nothing in it, says nothing
// without its column's title, a name or an address says itself.
TEST(ScreenReader, TerseCellsAreHeardAfterTheirColumnsTitle) {
    std::atomic<int> clicks{0};
    with_window(clicks, [&] {
        platform::RunOnUserInterfaceThread([] {
            platform::HWND list = platform::FindControl("list");
            platform::ListViewInsertItem(list, -1, "192.168.0.2");
            platform::ListViewSetItemText(list, 0, 1, "02-00-00-00-00-02");
            platform::ListViewSetItemText(list, 0, 3, "0.01");
            platform::ListViewInsertItem(list, -1, "192.168.0.3");
            platform::ListViewSetItemText(list, 1, 2, "pc.example");
            platform::ListViewSetItemText(list, 1, 3, "No");
            platform::ListViewMarkItem(list, 1, 0, "New");
        });
        using Cell = automation::SpokenCell;
        EXPECT_EQ(automation::SpokenRow("list", 0),
                  (std::vector<Cell>{
                      {"192.168.0.2", ""}, {"02-00-00-00-00-02", ""}, {"Name：none", ""}, {"Speed：0.01", ""}}));
        EXPECT_EQ(automation::SpokenRow("list", 1),
                  (std::vector<Cell>{{"192.168.0.3", "New"}, {"", ""}, {"pc.example", ""}, {"Speed：No", ""}}));
        // What is shown stays as it was.
        EXPECT_EQ(automation::Rows("list"),
                  (std::vector<std::vector<std::string>>{{"192.168.0.2", "02-00-00-00-00-02", "", "0.01"},
                                                         {"192.168.0.3", "", "pc.example", "No"}}));
        automation::CloseMainWindow();
    });
}

TEST(ScreenReader, ALabelForAControlTheWindowLacksIsNoWindow) {
    platform::WindowDescription window = window_with_button_and_list();
    window.controls[1].speech.label_for = "nothing";
    test_support::with_driver([&] { EXPECT_EQ(platform::LoadWindow(window, {}), nullptr); }, [] {});
}

}  // namespace
