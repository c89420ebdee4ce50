// Drives the real window through sweeps of the lab.
#include "tests/e2e/sweep_driver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

#include "platform/testing/automation.h"
#include "platform/testing/probe_seams.h"
#include "tests/e2e/lab_support.h"
#include "tests/support/program_driver.h"
#include "ui/control_names.h"

namespace lab::driver {

namespace automation = platform::automation;

std::chrono::milliseconds settle_time() {
    const char* value = std::getenv("OSTREVALEN_SETTLE_MS");
    return std::chrono::milliseconds(value ? std::atoi(value) : 2500);
}

bool summarised(const std::optional<std::string>& status) { return status && status->rfind("扫描完毕! ", 0) == 0; }

int hosts_found(const std::optional<std::string>& status) {
    if (!summarised(status)) return -1;
    if (*status == "扫描完毕! 未找到主机" || status->rfind("扫描完毕! 无主机", 0) == 0) return 0;
    const std::string found = "扫描完毕! 共";
    return status->rfind(found, 0) == 0 ? std::atoi(status->c_str() + found.size()) : -1;
}

void run_program(const std::function<void()>& drive) { test_support::run_program(drive); }

void start(const std::string& address, const std::string& workers) {
    ASSERT_TRUE(automation::PasteText(控件::编辑框1, address));
    ASSERT_TRUE(automation::PasteText(控件::编辑框2, workers));
    ASSERT_TRUE(automation::Click(控件::功能_主要功能));
}

Rows wait_for_sweep(std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!summarised(automation::ControlText(控件::显示_提示信息)) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A host's row comes once its probes are in, which may be well after the last address went out
    // (a host that ignores echo, a DNS server that drops queries): its worker waits for them, and a
    // sweep is over only once no worker does.
    Rows rows = automation::Rows(控件::显示_扫描结果);
    auto stable_since = Clock::now();
    auto last_awaiting = Clock::time_point{};
    while ((Clock::now() - stable_since < settle_time() ||
            Clock::now() - last_awaiting < std::chrono::milliseconds(300)) &&
           Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (platform::early::HostsAwaitingProbes() > 0) last_awaiting = Clock::now();
        Rows now = automation::Rows(控件::显示_扫描结果);
        if (now != rows) {
            rows = std::move(now);
            stable_since = Clock::now();
        }
    }
    return rows;
}

void expect_exactly_the_lab_hosts(const Rows& rows) {
    std::map<std::string, std::string> listed;
    for (const auto& row : rows) {
        ASSERT_EQ(row.size(), 4u);
        EXPECT_EQ(row[1].size(), 17u) << row[1];
        EXPECT_TRUE(listed.emplace(row[0], row[1]).second) << "listed twice: " << row[0];
    }
    EXPECT_EQ(listed, lab::hosts());
}

}  // namespace lab::driver
