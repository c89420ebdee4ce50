// Re-fits the decor that is placed for a 700 x 473 client to the client area the window really has.
// The writes run in a fixed order: two of them read back a size that the write before set.
#include "ui/layout.h"

#include "platform/window.h"
#include "ui/control_names.h"

namespace {

platform::HWND control(const char* name) { return platform::FindControl(name); }

int client_width() {
    platform::RECT rect;
    platform::GetClientRect(platform::MainWindow(), &rect);
    return rect.right - rect.left;
}

int client_height() {
    platform::RECT rect;
    platform::GetClientRect(platform::MainWindow(), &rect);
    return rect.bottom - rect.top;
}

// Computed in double precision and truncated toward zero, as every geometry value is.
int truncated(double value) { return static_cast<int>(value); }

}  // namespace

void 主窗口_尺寸被改变() {
    using namespace platform;
    SetControlWidth(control(控件::背景_Top_A), truncated(client_width() - 4.0));
    SetControlLeft(control(控件::背景_Top_C), truncated(client_width() - 2.0));
    SetControlLeft(control(控件::显示_公司名称),
                   truncated(static_cast<double>(client_width()) - GetControlWidth(control(控件::显示_公司名称)) - 4));
    SetControlLeft(control(控件::显示_联系方式),
                   truncated(static_cast<double>(client_width()) - GetControlWidth(control(控件::显示_联系方式)) - 4));
    SetControlHeight(control(控件::背景_左边线), truncated(client_height() - 2.0));
    SetControlHeight(control(控件::背景_右边线), truncated(client_height() - 2.0));
    SetControlTop(control(控件::背景_底边线_A), truncated(GetControlHeight(control(控件::背景_右边线)) - 1.0));
    SetControlWidth(control(控件::背景_底边线_A), truncated(client_width() - 2.0));
    SetControlLeft(control(控件::背景_右边线), truncated(GetControlWidth(control(控件::背景_底边线_A)) - 1.0));
    SetControlWidth(control(控件::背景_底边线_B), truncated(client_width() - 4.0));
    SetControlWidth(control(控件::背景_顶边线), truncated(client_width() - 4.0));
    SetControlTop(control(控件::背景_底边线_B), truncated(client_height() - 50.0));
    SetControlTop(control(控件::功能_关闭软件), truncated(client_height() - 40.0));
    SetControlTop(control(控件::功能_主要功能), truncated(client_height() - 40.0));
    SetControlLeft(control(控件::功能_主要功能),
                   truncated(static_cast<double>(client_width()) - GetControlWidth(control(控件::功能_主要功能)) - 8));
    SetControlWidth(control(控件::显示_提示信息), truncated(client_width() - 310.0));
    SetControlTop(control(控件::显示_提示信息), truncated(client_height() - 65.0));
}
