// The decor re-fitted to the client area: the values for the client the decor was drawn for
// (700 x 473), for the empty client of a minimised window, for narrow ones, and nothing moved by a
// second run.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/testing/automation.h"
#include "tests/support/program_driver.h"

namespace {

namespace automation = platform::automation;
using Layout = std::map<std::string, automation::Geometry>;

// Every control's place and size now.
Layout layout() {
    Layout places;
    for (const std::string& name : automation::ControlNames()) places[name] = *automation::ControlGeometry(name);
    return places;
}

// One expected value: `what` is 'l'eft, 't'op, 'w'idth or 'h'eight of `control`.
struct Value {
    const char* control;
    char what;
    int expected;
};

void expect_values(const Layout& places, const std::vector<Value>& values, const char* client) {
    for (const Value& value : values) {
        const automation::Geometry& g = places.at(value.control);
        const int actual = value.what == 'l' ? g.left : value.what == 't' ? g.top : value.what == 'w' ? g.width : g.height;
        EXPECT_EQ(actual, value.expected) << client << ": " << value.control << " " << value.what;
    }
}

TEST(Layout, TheClientTheDecorWasDrawnFor) {
    test_support::run_program([] {
        ASSERT_TRUE(automation::ResizeClient(700, 473));
        expect_values(layout(),
                      {{"背景_Top_A", 'w', 696}, {"背景_Top_C", 'l', 698}, {"显示_公司名称", 'l', 408},
                       {"显示_联系方式", 'l', 408}, {"背景_左边线", 'h', 471}, {"背景_右边线", 'h', 471},
                       {"背景_底边线_A", 't', 470}, {"背景_底边线_A", 'w', 698}, {"背景_右边线", 'l', 697},
                       {"背景_底边线_B", 'w', 696}, {"背景_顶边线", 'w', 696}, {"背景_底边线_B", 't', 423},
                       {"功能_关闭软件", 't', 433}, {"功能_主要功能", 't', 433}, {"功能_主要功能", 'l', 554},
                       {"显示_提示信息", 'w', 390}, {"显示_提示信息", 't', 408},
                       // untouched by the event
                       {"显示_扫描结果", 'l', 4}, {"编辑框1", 'l', 198}, {"背景_Top_B", 'l', 0}},
                      "700 x 473");
    });
}

TEST(Layout, MinimisedTheClientIsEmptyAndRestoringRestoresTheFrame) {
    test_support::run_program([] {
        const Layout shown = layout();
        ASSERT_TRUE(automation::Minimise());
        expect_values(layout(),
                      {{"背景_Top_A", 'w', 0}, {"背景_Top_C", 'l', -2}, {"显示_公司名称", 'l', -292},
                       {"显示_联系方式", 'l', -292}, {"背景_左边线", 'h', 0}, {"背景_右边线", 'h', 0},
                       {"背景_底边线_A", 't', -1}, {"背景_底边线_A", 'w', 0}, {"背景_右边线", 'l', -1},
                       {"背景_底边线_B", 'w', 0}, {"背景_顶边线", 'w', 0}, {"背景_底边线_B", 't', -50},
                       {"功能_关闭软件", 't', -40}, {"功能_主要功能", 't', -40}, {"功能_主要功能", 'l', -146},
                       {"显示_提示信息", 'w', 0}, {"显示_提示信息", 't', -65}},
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
        const std::vector<Narrow> cases = {
            {309, {{"显示_提示信息", 'w', 0}, {"背景_Top_A", 'w', 305}}},
            {3, {{"背景_Top_A", 'w', 0}, {"背景_顶边线", 'w', 0}, {"背景_底边线_B", 'w', 0}, {"背景_底边线_A", 'w', 1}}},
            {1, {{"背景_Top_A", 'w', 0}, {"背景_底边线_A", 'w', 0}, {"背景_右边线", 'l', -1}}},
        };
        for (const Narrow& narrow : cases) {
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
            ASSERT_TRUE(automation::RaiseSizeChanged());
            EXPECT_EQ(layout(), first) << width << " x " << height;
        }
    });
}

}  // namespace
