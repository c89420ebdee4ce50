// Closing the window and the close button.
#include "app/exit_paths.h"

#include "platform/modules/shell32.h"
#include "runtime/bound_functions.h"
#include "runtime/program_end.h"
#include "ui/main_window.h"

// Sends web addresses to the shell's open verb; the window's close event does just that and
// returns, while the close button then also ends the program.
void 打开网址(const Text& address, const Text& parameters, int show_mode) {
    const int show = show_mode == 1   ? platform::SW_HIDE
                     : show_mode == 2 ? platform::SW_SHOWMINNOACTIVE
                                      : platform::SW_SHOWNORMAL;
    外部函数<platform::ShellExecuteFunction>(外部函数_ShellExecuteA)(
        nullptr, "open", address.empty() ? nullptr : address.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
        "", show);
}

void 主窗口_可否被关闭() { 打开网址(制造商_网址, "", 0); }

void 功能_关闭软件_被单击() {
    打开网址(制造商_第二网址, "", 0);
    // Stays last: this handler is declared noreturn, so no later step would run.
    运行时_结束程序(0);
}
