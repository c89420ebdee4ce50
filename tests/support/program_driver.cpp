// The program driven from a second thread.
#include "tests/support/program_driver.h"

#include <gtest/gtest.h>

#include "app/main_routine.h"
#include "platform/testing/automation.h"
#include "tests/support/gui_test_main.h"
#include "ui/main_window.h"

namespace test_support {

void run_program(const std::function<void()>& drive) {
    install_recording_opener();
    with_driver([] { 主程序(主窗口描述()); },
                [&] {
                    ASSERT_TRUE(platform::automation::WaitForWindow(10000));
                    drive();
                    platform::automation::CloseMainWindow();
                });
}

}  // namespace test_support
