// The decor re-fitted to the client area: the values for the client the decor was drawn for
// (700 x 473), for the empty client of a minimised window, for narrow ones, and nothing moved by a
// second run.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/testing/automation.h"
#include "tests/support/program_driver.h"
#include "ui/control_names.h"

namespace {

namespace automation = platform::automation;
using Layout = std::map<std::string, automation::Geometry>;

// Every control's place and size now.
Layout layout() {
    Layout places;
    // Each geometry is dereferenced unchecked, which relies on every name that ControlNames
    // returns belonging to a control of the window.
    for (const std::string& name : automation::ControlNames()) places[name] = *automation::ControlGeometry(name);
    return places;
}

// One expected value: `what` is 'l'eft, 't'op, 'w'idth or 'h'eight of `control`.
struct Value {
    const char* control;
    char what;
    int expected;
};

// Looks each control up with at(), which throws for a name missing from the layout. EXPECT_EQ lets
// the remaining values be compared after a mismatch, and `client` tells in the message which size
// failed.
void expect_values(const Layout& places, const std::vector<Value>& values, const char* client) {
    for (const Value& value : values) {
        const automation::Geometry& g = places.at(value.control);
        // Any letter other than l, t and w reads the height.
        const int actual = value.what == 'l'   ? g.left
                           : value.what == 't' ? g.top
                           : value.what == 'w' ? g.width
                                               : g.height;
        EXPECT_EQ(actual, value.expected) << client << ": " << value.control << " " << value.what;
    }
}

TEST(Layout, TheClientTheDecorWasDrawnFor) {
    test_support::run_program([] {
        ASSERT_TRUE(automation::ResizeClient(700, 473));
        // The fitted numbers are the client's size less a fixed margin: 700 - 4 = 696 for the
        // width of 背景_Top_A, 700 - 292 = 408 for the left of 显示_公司名称, 473 - 40 = 433 for the top
        // of the buttons, 700 - 310 = 390 for the width of the status text.
        expect_values(layout(),
                      {{控件::背景_Top_A, 'w', 696},
                       {控件::背景_Top_C, 'l', 698},
                       {控件::显示_公司名称, 'l', 408},
                       {控件::显示_联系方式, 'l', 408},
                       {控件::背景_左边线, 'h', 471},
                       {控件::背景_右边线, 'h', 471},
                       {控件::背景_底边线_A, 't', 470},
                       {控件::背景_底边线_A, 'w', 698},
                       {控件::背景_右边线, 'l', 697},
                       {控件::背景_底边线_B, 'w', 696},
                       {控件::背景_顶边线, 'w', 696},
                       {控件::背景_底边线_B, 't', 423},
                       {控件::功能_关闭软件, 't', 433},
                       {控件::功能_主要功能, 't', 433},
                       {控件::功能_主要功能, 'l', 554},
                       {控件::显示_提示信息, 'w', 390},
                       {控件::显示_提示信息, 't', 408},
                       // untouched by the event
                       {控件::显示_扫描结果, 'l', 4},
                       {控件::编辑框1, 'l', 198},
                       {控件::背景_Top_B, 'l', 0}},
                      "700 x 473");
    });
}

TEST(Layout, MinimisedTheClientIsEmptyAndRestoringRestoresTheFrame) {
    test_support::run_program([] {
        // Taken before minimising, as the reference for the comparison after Restore.
        const Layout shown = layout();
        ASSERT_TRUE(automation::Minimise());
        // Lengths stop at 0 while positions may go negative: 0 - 292 = -292. The -1 of 背景_右边线 and
        // 背景_底边线_A fits a place counted from the already limited length, 0 - 1, since a plain 0 -
        // 3 would give -3.
        expect_values(layout(),
                      {{控件::背景_Top_A, 'w', 0},
                       {控件::背景_Top_C, 'l', -2},
                       {控件::显示_公司名称, 'l', -292},
                       {控件::显示_联系方式, 'l', -292},
                       {控件::背景_左边线, 'h', 0},
                       {控件::背景_右边线, 'h', 0},
                       {控件::背景_底边线_A, 't', -1},
                       {控件::背景_底边线_A, 'w', 0},
                       {控件::背景_右边线, 'l', -1},
                       {控件::背景_底边线_B, 'w', 0},
                       {控件::背景_顶边线, 'w', 0},
                       {控件::背景_底边线_B, 't', -50},
                       {控件::功能_关闭软件, 't', -40},
                       {控件::功能_主要功能, 't', -40},
                       {控件::功能_主要功能, 'l', -146},
                       {控件::显示_提示信息, 'w', 0},
                       {控件::显示_提示信息, 't', -65}},
                      "minimised");
        ASSERT_TRUE(automation::Restore());
        EXPECT_EQ(layout(), shown);
    });
}

TEST(Layout, NarrowClientsGiveZeroWidthsNeverNegativeOnes) {
    test_support::run_program([] {
        struct Narrow {
            int width;
            std::vector<Value> values;
        };
        // The widths lie just under the limits: 309 - 310 and 3 - 4 give -1, expected as 0, while
        // 3 - 2 still leaves 1 for 背景_底边线_A. At width 1 that length is 0 too, and 背景_右边线 stands at
        // 0 - 1 = -1.
        const std::vector<Narrow> cases = {
            {309, {{控件::显示_提示信息, 'w', 0}, {控件::背景_Top_A, 'w', 305}}},
            {3,
             {{控件::背景_Top_A, 'w', 0},
              {控件::背景_顶边线, 'w', 0},
              {控件::背景_底边线_B, 'w', 0},
              {控件::背景_底边线_A, 'w', 1}}},
            {1, {{控件::背景_Top_A, 'w', 0}, {控件::背景_底边线_A, 'w', 0}, {控件::背景_右边线, 'l', -1}}},
        };
        for (const Narrow& narrow : cases) {
            // The height stays at the 483 the window opens with, so only the width varies.
            ASSERT_TRUE(automation::ResizeClient(narrow.width, 483));
            expect_values(layout(), narrow.values, std::to_string(narrow.width).c_str());
        }
    });
}

TEST(Layout, RunningTheEventAgainMovesNothing) {
    test_support::run_program([] {
        for (const auto& [width, height] : {std::pair{508, 483}, std::pair{700, 473}}) {
            ASSERT_TRUE(automation::ResizeClient(width, height));
            const Layout first = layout();
            // The size has not changed, so the event is raised by hand. A handler that moved
            // controls relative to their present places would shift them again here.
            ASSERT_TRUE(automation::RaiseSizeChanged());
            EXPECT_EQ(layout(), first) << width << " x " << height;
        }
    });
}

}  // namespace
