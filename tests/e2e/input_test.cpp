// Bad input, typed and pasted, into both edit boxes: each case either sweeps the lab (the typed
// text still names its network) or sends nothing at all (an address the status line says why of),
// and none of them crashes or blocks the window. Return in either box sweeps as the button does,
// and does nothing while a sweep runs.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/testing/automation.h"
#include "tests/e2e/lab_support.h"
#include "tests/e2e/sweep_driver.h"
#include "ui/control_names.h"

namespace {

namespace automation = platform::automation;
using namespace lab::driver;

enum class Entry { Typed, Pasted };
enum class Outcome { SweepsTheLab, SendsNothing };

struct Case {
    const char* what;
    const char* box;  // 编辑框1 (the address) or 编辑框2 (the worker count); the other keeps its default
    std::string text;
    Entry entry;
    Outcome outcome;
};

const std::string kLongJunk(99988, 'x');
const std::string kInvalidGbk = "\x81\x20\xff\xfe\x80";

std::vector<Case> cases() {
    const auto A = 控件::编辑框1, W = 控件::编辑框2;
    const auto T = Entry::Typed, P = Entry::Pasted;
    const auto sweeps = Outcome::SweepsTheLab, nothing = Outcome::SendsNothing;
    return {
        {"empty address", A, "", P, nothing},
        {"letters", A, "letters", T, nothing},
        {"octet above 255", A, "999.1.1.1", T, nothing},
        {"three parts: 1.2.0.3, not attached", A, "1.2.3", P, nothing},
        {"leading blank", A, " 192.168.0.1", T, nothing},
        {"trailing junk after a blank", A, "192.168.0.1 junk", T, sweeps},
        {"full-width digits", A, "１９２.１６８.０.１", P, nothing},
        {"-5 as an address", A, "-5", T, nothing},
        {"0: the zero network", A, "0", T, nothing},
        {"999: 0.0.3.231, not attached", A, "999", T, nothing},
        {"a 100 000-byte paste", A, "192.168.0.1 " + kLongJunk, P, sweeps},
        {"invalid GBK", A, kInvalidGbk, P, nothing},
        {"no worker count", W, "", P, nothing},
        {"letters typed are dropped", W, "abc", T, nothing},
        {"letters pasted count 0", W, "abc", P, nothing},
        {"digits among letters typed", W, "1a2", T, sweeps},
        {"-5 workers", W, "-5", T, nothing},
        {"0 workers", W, "0", T, nothing},
        {"999 workers", W, "999", T, sweeps},
        {"full-width digits pasted", W, "５０", P, sweeps},
        {"a 100 000-byte paste keeps 3 characters", W, "100" + kLongJunk, P, sweeps},
        {"invalid GBK pasted", W, kInvalidGbk, P, nothing},
    };
}

TEST(BadInput, EachTextSweepsItsNetworkOrSendsNothingAndTheWindowStaysResponsive) {
    REQUIRE_LAB();
    run_program([] {
        lab::OutgoingFrames sent;
        ASSERT_TRUE(sent.ok()) << "a packet socket needs CAP_NET_RAW";
        for (const Case& c : cases()) {
            SCOPED_TRACE(c.what);
            ASSERT_TRUE(automation::PasteText(控件::编辑框1, "192.168.0.1"));
            ASSERT_TRUE(automation::PasteText(控件::编辑框2, "50"));
            ASSERT_TRUE(automation::PasteText(c.box, ""));
            ASSERT_TRUE(c.entry == Entry::Typed ? automation::TypeText(c.box, c.text)
                                                : automation::PasteText(c.box, c.text));
            const long before = sent.count();
            const auto status_before = automation::ControlText(控件::显示_提示信息);
            ASSERT_TRUE(automation::Click(控件::功能_主要功能));
            if (c.outcome == Outcome::SweepsTheLab) {
                expect_exactly_the_lab_hosts(wait_for_sweep());
                EXPECT_GT(sent.count(), before);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                EXPECT_TRUE(automation::Rows(控件::显示_扫描结果).empty());
                EXPECT_EQ(sent.count(), before) << "frames sent";
                // An address that names no network to sweep says so; no workers change nothing.
                const std::string status = automation::ControlText(控件::显示_提示信息).value_or("");
                const bool refused =
                    status.find("IP地址") != std::string::npos || status.find("无连接，未发送") != std::string::npos;
                if (c.box == 控件::编辑框1) EXPECT_TRUE(refused) << status;
                else EXPECT_EQ(status, status_before.value_or("")) << status;
            }
            // The window answers at once: nothing above left it blocked.
            const auto asked = Clock::now();
            EXPECT_TRUE(automation::ControlText(控件::显示_提示信息).has_value());
            EXPECT_LT(Clock::now() - asked, std::chrono::seconds(1));
        }
    });
}

TEST(KeyboardSweep, ReturnInEitherBoxSweepsAndDoesNothingWhileASweepRuns) {
    REQUIRE_LAB();
    run_program([] {
        ASSERT_TRUE(automation::PasteText(控件::编辑框1, "192.168.0.1"));
        ASSERT_TRUE(automation::PressKey(控件::编辑框1, "Return"));
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (automation::RowsWithCell(控件::显示_扫描结果, 0) < 3 && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::size_t listed = automation::RowsWithCell(控件::显示_扫描结果, 0);
        ASSERT_GE(listed, 3u);
        // Mid-sweep: a new start would empty the list.
        ASSERT_TRUE(automation::PressKey(控件::编辑框2, "Enter"));
        EXPECT_GE(automation::RowsWithCell(控件::显示_扫描结果, 0), listed);
        expect_exactly_the_lab_hosts(wait_for_sweep());
        // Once the sweep is whole, Return sweeps again.
        ASSERT_TRUE(automation::PressKey(控件::编辑框2, "Return"));
        EXPECT_LT(automation::RowsWithCell(控件::显示_扫描结果, 0), listed);
        expect_exactly_the_lab_hosts(wait_for_sweep());
    });
}

}  // namespace

namespace {

// The list's context menu: an entry is enabled only with something to act on, on the empty list,
// with a row selected (whose host, looked at, serves nothing: the lab's hosts refuse every port, so
// there is no page, share or shell to open), and with rows but none selected. The switch 检测服务 is
// always enabled, and so is 已知设备…, which acts on the network.
TEST(ListMenu, EntriesAreEnabledOnlyWithSomethingToActOn) {
    REQUIRE_LAB();
    const auto menu = [](std::vector<bool> enabled) {
        const char* texts[] = {"复制IP地址", "复制MAC地址", "复制整行",   "打开网页", "打开共享", "SSH连接",
                               "保存列表…",  "备注…",       "忘记此设备", "检测服务", "已知设备…"};
        std::vector<automation::MenuEntry> entries;
        for (std::size_t i = 0; i < enabled.size(); ++i) entries.push_back({texts[i], enabled[i]});
        return entries;
    };
    run_program([&] {
        EXPECT_EQ(automation::ListContextMenu(控件::显示_扫描结果, -1),
                  menu({false, false, false, false, false, false, false, false, false, true, true}));
        start("192.168.0.1", "50");
        const Rows rows = wait_for_sweep();
        ASSERT_FALSE(rows.empty());
        // The looks' outcomes: a refused port answers at once.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(automation::ListContextMenu(控件::显示_扫描结果, 0),
                  menu({true, true, true, false, false, false, true, true, true, true, true}));
        EXPECT_EQ(automation::ListContextMenu(控件::显示_扫描结果, -1),
                  menu({false, false, false, false, false, false, true, false, false, true, true}));
    });
}

}  // namespace
