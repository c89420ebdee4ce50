// The main window as the program loads it, and the two ends a fresh start can take.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "app/main_routine.h"
#include "platform/testing/automation.h"
#include "platform/text/gbk.h"
#include "platform/hand_over.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/window.h"
#include "runtime/error_report.h"
#include "runtime/program_end.h"
#include "scan/scan_state.h"
#include "tests/support/gui_test_main.h"
#include "ui/main_window.h"
#include "ui/title.h"
#include "ui/control_names.h"

namespace {

namespace automation = platform::automation;
using testing::HasSubstr;

// Runs the program's main routine here while `drive` uses the window from another thread.
void run_program(const std::function<void()>& drive) {
    // The main routine must return 0 here, so each `drive` passed in ends by closing the window
    // itself.
    test_support::with_driver([] { EXPECT_EQ(主程序(主窗口描述()), 0); },
                              [&] {
                                  // A failed ASSERT returns from this lambda only; `drive` is then
                                  // skipped, as it would have no window to work on.
                                  ASSERT_TRUE(automation::WaitForWindow(10000));
                                  drive();
                              });
}

TEST(MainWindow, FreshStartShowsTheControlsColumnsAndDefaults) {
    // Installed before the program runs, because the drive ends by closing the window, and the
    // close opens a page.
    test_support::install_recording_opener();
    run_program([] {
        const std::vector<std::string> expected_order = {
            控件::标签1,         控件::编辑框1,       控件::标签2,         控件::编辑框2,
            控件::显示_扫描结果, 控件::背景_Top_C,    控件::背景_Top_B,    控件::背景_底边线_B,
            控件::显示_联系方式, 控件::显示_公司名称, 控件::显示_提示信息, 控件::背景_Kestrune软件,
            控件::显示_程序名称, 控件::背景_Top_A,    控件::背景_顶边线,   控件::功能_关闭软件,
            控件::功能_主要功能, 控件::背景_左边线,   控件::背景_右边线,   控件::背景_底边线_A};
        // Compares the order as well as the names, so a control that is moved within the
        // description fails here even if nothing else about it changes.
        EXPECT_EQ(automation::ControlNames(), expected_order);
        EXPECT_EQ(automation::ControlText(控件::编辑框1), "192.168.0.1");
        EXPECT_EQ(automation::ControlText(控件::编辑框2), "50");
        EXPECT_EQ(automation::ControlText(控件::显示_提示信息), "尚未开始扫描");
        EXPECT_EQ(automation::ControlText(控件::标签1), "IP段：");

        const std::vector<automation::ColumnInfo> columns = automation::Columns(控件::显示_扫描结果);
        // ASSERT rather than EXPECT: the loop below indexes four columns and would read past the
        // end of a shorter list.
        ASSERT_EQ(columns.size(), 4u);
        const std::tuple<const char*, int, char> expected_columns[] = {
            {"IP", 120, 'L'}, {"MAC地址", 150, 'C'}, {"机器名称", 100, 'L'}, {"连接速度", 100, 'L'}};
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(columns[i].title, std::get<0>(expected_columns[i]));
            EXPECT_EQ(columns[i].width, std::get<1>(expected_columns[i]));
            EXPECT_EQ(columns[i].alignment, std::get<2>(expected_columns[i]));
        }
        EXPECT_TRUE(automation::Rows(控件::显示_扫描结果).empty());

        // Places: untouched by the layout, and fitted by it to the 508 x 483 client.
        using G = automation::Geometry;
        // The fitted places follow the same margins as in the layout tests, here for 508 x 483:
        // 背景_Top_A is 508 - 4 = 504 wide, 功能_主要功能 stands at 508 - 146 = 362 and 483 - 40 = 443,
        // and 显示_提示信息 is 508 - 310 = 198 wide at 483 - 65 = 418.
        const std::pair<const char*, G> places[] = {
            {控件::标签1, {160, 448, 32, 20}},          {控件::编辑框1, {198, 448, 80, 20}},
            {控件::编辑框2, {327, 448, 24, 20}},        {控件::显示_扫描结果, {4, 72, 500, 340}},
            {控件::背景_Top_A, {2, 0, 504, 69}},        {控件::背景_Top_C, {506, 0, 2, 69}},
            {控件::背景_右边线, {505, 0, 3, 481}},      {控件::背景_底边线_A, {1, 480, 506, 3}},
            {控件::功能_主要功能, {362, 443, 138, 31}}, {控件::功能_关闭软件, {8, 443, 138, 31}},
            {控件::显示_提示信息, {154, 418, 198, 13}}, {控件::显示_公司名称, {216, 2, 288, 16}},
            {控件::显示_程序名称, {16, 13, 190, 40}}};
        for (const auto& [name, g] : places) {
            const std::optional<G> actual = automation::ControlGeometry(name);
            // Must hold before the optional is dereferenced in the comparison.
            ASSERT_TRUE(actual) << name;
            EXPECT_EQ(std::tie(actual->left, actual->top, actual->width, actual->height),
                      std::tie(g.left, g.top, g.width, g.height))
                << platform::GbkToUtf8(name);
        }
        // The brand label: its left after the title, as wide as its whole text (wider than the 104
        // pixels it is described with), and clear of every other label of the header.
        const std::optional<G> brand = automation::ControlGeometry(控件::背景_Kestrune软件);
        ASSERT_TRUE(brand);
        // The width is left out here because it depends on the font that draws the text; the two
        // checks below bound it by the measured text instead.
        EXPECT_EQ(std::make_tuple(brand->left, brand->top, brand->height), std::make_tuple(208, 24, 28));
        EXPECT_GT(automation::TextWidth(控件::背景_Kestrune软件), 104);
        EXPECT_GE(brand->width, automation::TextWidth(控件::背景_Kestrune软件));
        for (const char* other : {控件::显示_联系方式, 控件::显示_公司名称, 控件::显示_程序名称}) {
            const std::optional<G> g = automation::ControlGeometry(other);
            ASSERT_TRUE(g);
            // Two rectangles are clear of each other when they are separated along at least one
            // axis; touching edges count as clear. For the title, 16 + 190 = 206 <= 208 settles it
            // by the first test alone.
            const bool apart = g->left + g->width <= brand->left || brand->left + brand->width <= g->left ||
                               g->top + g->height <= brand->top || brand->top + brand->height <= g->top;
            EXPECT_TRUE(apart) << platform::GbkToUtf8(other);
        }
        for (const char* header_label :
             {控件::显示_联系方式, 控件::显示_公司名称, 控件::背景_Kestrune软件, 控件::显示_程序名称})
            EXPECT_EQ(automation::ControlParent(header_label), 控件::背景_Top_A);
        EXPECT_EQ(automation::ControlParent(控件::标签1), "");

        EXPECT_EQ(automation::ControlText(控件::显示_程序名称), "Ostrevalen");
        EXPECT_EQ(automation::WindowIconSizes(), (std::vector<int>{16, 32, 48, 128}));
        // The address comes from the program's own constant, so only the fixed text before it is
        // spelt out here.
        EXPECT_EQ(automation::WindowCaption(), 连接文本("KestruneOstrevalen - Ver 1.0 - 官方网站: ", 制造商_网址));
        EXPECT_TRUE(automation::CloseMainWindow());
    });
}

TEST(MainWindow, TheWorkerCountTakesTypedDigitsAndMinusAndThreeCharactersAtMost) {
    test_support::install_recording_opener();
    run_program([] {
        struct Case {
            const char* typed;
            const char* expected;
        };
        // In "12 3 4" the blanks are dropped and the 4 is refused by the limit, which leaves 123.
        // The full-width ５ in the last case does not count as a digit, so nothing of that text
        // remains.
        for (const Case& c : std::vector<Case>{{"1a2", "12"}, {"12 3 4", "123"}, {"-5", "-5"}, {"x.,５!", ""}}) {
            // Empties the box before each case. Left in place, the default 50 would take up two of
            // the three characters.
            ASSERT_TRUE(automation::PasteText(控件::编辑框2, ""));
            ASSERT_TRUE(automation::TypeText(控件::编辑框2, c.typed));
            EXPECT_EQ(automation::ControlText(控件::编辑框2), c.expected) << c.typed;
        }
        // Pasted text is not filtered, only cut to the limit; the address box takes anything.
        ASSERT_TRUE(automation::PasteText(控件::编辑框2, "ab５x"));
        // The limit counts characters, not bytes: ５ takes two bytes in GBK and still fits as the
        // third character, while the x after it is cut.
        EXPECT_EQ(automation::ControlText(控件::编辑框2), "ab５");
        ASSERT_TRUE(automation::PasteText(控件::编辑框1, ""));
        ASSERT_TRUE(automation::TypeText(控件::编辑框1, "a 1.2-x"));
        EXPECT_EQ(automation::ControlText(控件::编辑框1), "a 1.2-x");
        EXPECT_TRUE(automation::CloseMainWindow());
    });
}

TEST(MainWindowDeath, ClosingAtOnceEndsWithZeroAfterTheCleanup) {
    // EXPECT_EXIT runs the block in a child process, since the block ends its process, and matches
    // what the child wrote to stderr. The closing thread is started first because the main routine
    // does not return until the window is closed.
    EXPECT_EXIT(
        {
            test_support::install_recording_opener();
            std::thread([] {
                automation::WaitForWindow(10000);
                automation::CloseMainWindow();
            }).detach();
            const int result = 主程序(主窗口描述());
            运行时_登记资源([] {
                // Null tables tell a release from a fresh start-up: 扫描_初始化状态 leaves tables of 0
                // elements, and only 扫描_释放状态 resets the pointers. The answer is worked out when
                // the registered function runs, not when it is registered.
                const bool released = !扫描_IP表 && !扫描_MAC表 && 程序_名称.empty() && 程序_版本.empty();
                std::fputs(released ? "state released\n" : "state kept\n", stderr);
            });
            运行时_结束程序(result);
        },
        testing::ExitedWithCode(0), HasSubstr("state released"));
}

TEST(MainWindowDeath, RunTimeErrorShowsTheBoxAndEndsWithMinusOneWithoutCleanup) {
    // Built in UTF-8 because the child prints the box's text converted from GBK in the same way.
    const std::string expected = platform::GbkToUtf8(运行时_组成错误文本(1, 运行时_错误表(1)));
    // The program ends with -1, of which the parent sees only the low eight bits: 255.
    EXPECT_EXIT(
        {
            std::thread([] {
                automation::WaitForWindow(10000);
                // Before the first start the tables have 0 elements: any slot is out of range.
                std::thread([] { platform::RunOnUserInterfaceThread([] { (void)(*扫描_IP表)[1]; }); }).detach();
                // Looks for the box up to 500 times, 10 ms apart, so for about five seconds,
                // because the failing access runs on another thread and the box appears some time
                // later.
                for (int i = 0; i < 500; ++i) {
                    if (const auto text = automation::MessageBoxText()) {
                        std::fprintf(stderr, "box: %s\n", platform::GbkToUtf8(*text).c_str());
                        // Written out before the box is confirmed, since confirming it lets the
                        // process end.
                        std::fflush(stderr);
                        // Registered while the box still holds the program up; after the
                        // confirmation the process is ending and this could come too late. A name
                        // that is still filled shows that the clean-up did not run.
                        运行时_登记资源(
                            [] { std::fputs(程序_名称.empty() ? "state released\n" : "state kept\n", stderr); });
                        automation::ConfirmMessageBox();
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }).detach();
            运行时_结束程序(主程序(主窗口描述()));
        },
        testing::ExitedWithCode(255), testing::AllOf(HasSubstr("box: " + expected), HasSubstr("state kept")));
}

// A binding to a control the description lacks (a misspelt name) is refused when the window loads,
// as is a click bound to a control that cannot be clicked; nothing is created then.
TEST(MainWindow, ABindingToAControlTheWindowLacksIsRefusedAtLoad) {
    // Each case adds one bad binding to otherwise complete ones. The handlers' bodies do nothing,
    // as only the control's name and kind matter at load.
    const std::pair<const char*, std::function<void(platform::EventBindings&)>> cases[] = {
        {"a misspelt button", [](auto& events) { events.clicked["功能_主要工能"] = [] {}; }},
        {"a click on a label", [](auto& events) { events.clicked[控件::标签1] = [] {}; }},
        {"feedback to a control that is not there",
         [](auto& events) {
             events.feedback["标签3"] = [](std::int32_t, std::int32_t) { return std::optional<std::int32_t>(); };
         }},
    };
    for (const auto& [what, change] : cases) {
        // Fresh bindings for every case, so that the bad entry of one does not make the next one
        // fail for the wrong reason.
        platform::EventBindings events = 主窗口事件();
        change(events);
        EXPECT_EQ(platform::LoadWindow(主窗口描述(), events), nullptr) << what;
        // A null result alone would not show that a half-built window was cleared away.
        EXPECT_FALSE(platform::AnyWindowExists()) << what;
    }
}

TEST(MainWindowDeath, ADescriptionThatCannotBeBuiltIsReported) {
    platform::WindowDescription broken = 主窗口描述();
    // Names a parent that no control has, so the description cannot be built into a window.
    broken.controls[0].parent = "no such parent";
    const std::string message = platform::GbkToUtf8(运行时_组成错误文本(0, "载入启动窗口失败"));
    EXPECT_EXIT(
        {
            std::thread([] {
                // There is no wait for a window first, since none gets loaded here; the box is the
                // first thing to appear, and it is looked for during about five seconds.
                for (int i = 0; i < 500; ++i) {
                    if (const auto text = automation::MessageBoxText()) {
                        std::fprintf(stderr, "box: %s\n", platform::GbkToUtf8(*text).c_str());
                        // The main routine is held up by the box and goes on to its failing result
                        // only once this confirms it.
                        automation::ConfirmMessageBox();
                        return;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                }
            }).detach();
            运行时_结束程序(主程序(broken));
        },
        testing::ExitedWithCode(255), HasSubstr("box: " + message));
}

}  // namespace

namespace {

// On a screen that does not start at (0,0), as a second monitor does, the window opens centred on
// that screen (Qt's offscreen platform given the screen of OSTREVALEN_TEST_SCREEN: x,y,width,height).
TEST(Placement, TheWindowOpensCentredOnItsScreenWhereverThatIs) {
    test_support::install_recording_opener();  // the close opens the maker's page
    const char* screen = std::getenv("OSTREVALEN_TEST_SCREEN");
    // GTEST_SKIP returns from the test, so the parsing below never sees a null pointer.
    if (!screen) GTEST_SKIP() << "needs a screen of its own (app.placement_on_a_second_screen)";
    int x = 0, y = 0, width = 0, height = 0;
    // sscanf returns how many numbers it read; fewer than four would leave some at 0 and give a
    // wrong expected place.
    ASSERT_EQ(std::sscanf(screen, "%d,%d,%d,%d", &x, &y, &width, &height), 4);
    run_program([&] {
        const auto frame = automation::MainWindowFrame();
        ASSERT_TRUE(frame.has_value());
        // The frame is 514 x 511 around the 508 x 483 client. On a screen 800,0,1024,768 the
        // window is expected at 800 + (1024 - 514) / 2 = 1055 and 0 + (768 - 511) / 2 = 128, the
        // half pixel dropped by the integer division.
        EXPECT_EQ(frame->left, x + (width - 514) / 2);
        EXPECT_EQ(frame->top, y + (height - 511) / 2);
        EXPECT_TRUE(automation::CloseMainWindow());
    });
}

}  // namespace

namespace {

// Qt's own texts read Chinese like the rest of the window, whatever the locale: the edit boxes'
// context menu and the message box's button (Qt's zh_CN translation).
TEST(QtTexts, TheContextMenuAndTheBoxButtonAreChinese) {
    test_support::install_recording_opener();
    run_program([] {
        std::vector<std::string> entries;
        for (const std::string& entry : automation::EditBoxContextMenu(控件::编辑框1))
            entries.push_back(entry.substr(0, entry.find_first_of("(\t")));  // without "(&U)" or "\tCtrl+A"
        // qtbase_zh_CN writes 撤消 for Undo.
        for (const char* expected : {"撤消", "重做", "剪切", "复制", "粘贴", "删除", "全选"})
            EXPECT_THAT(entries, testing::Contains(expected)) << platform::GbkToUtf8(expected);
        // The box blocks the thread that shows it until it is answered, so a second thread shows
        // it and this one answers.
        std::thread worker([] { platform::MessageBoxA(nullptr, "text", "caption", 0); });
        for (int i = 0; i < 500 && !automation::MessageBoxText(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Checked with EXPECT, as is the confirmation: an early return here would destroy a thread
        // that was not joined, which terminates the whole test program.
        EXPECT_EQ(automation::MessageBoxButtons(), std::vector<std::string>{"确定"});
        EXPECT_TRUE(automation::ConfirmMessageBox());
        // Only after the confirmation, since the worker cannot finish while its box is open, and
        // before the window is closed.
        worker.join();
        EXPECT_TRUE(automation::CloseMainWindow());
    });
}

}  // namespace
