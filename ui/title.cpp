// The created event: the program's name in the header and in the caption.
#include "ui/title.h"

#include "platform/window.h"
#include "ui/control_names.h"
#include "ui/main_window.h"

Text 程序_名称;
Text 程序_版本;

void 主窗口_创建完毕() {
    程序_名称 = "Ostrevalen";
    程序_版本 = "Ver 1.0";
    调整标题();
}

void 调整标题() {
    const platform::HWND title = platform::FindControl(控件::显示_程序名称);
    const platform::HWND brand = platform::FindControl(控件::背景_Kestrune软件);
    platform::SetWindowTextA(title, 程序_名称);
    // The width counts bytes, so a double-byte character is two letters wide.
    platform::SetControlWidth(title, static_cast<int>(static_cast<double>(文本长度(程序_名称)) * 19.0));
    const int width = platform::GetControlWidth(title);
    const int left = platform::GetControlLeft(title);
    platform::SetControlLeft(brand, static_cast<int>(static_cast<double>(width) + left + 2));
    const Text caption = 连接文本("Kestrune", 程序_名称, " - ", 程序_版本, " - 官方网站: ", 制造商_网址);
    platform::SetWindowTextA(platform::MainWindow(), caption);
}
