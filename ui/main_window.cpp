// The main window's description: kinds, names, parents, places, sizes and texts of its controls, in
// the order in which the window system creates them.
#include "ui/main_window.h"

using platform::Alignment;
using platform::ControlKind;
using platform::Typing;

platform::WindowDescription 主窗口描述() {
    platform::WindowDescription window;
    window.name = "窗口_主窗口";
    window.left = 50;
    window.top = 50;
    window.width = 514;
    window.height = 511;
    window.icon_images = 程序图标();
    const Text contact = 连接文本("服务热线: ", 制造商_服务热线, " (服务时间 10:00-20:00)");
    window.controls = {
        {ControlKind::Label, "标签1", "", 160, 448, 32, 20, "IP段：", {}},
        {ControlKind::EditBox, "编辑框1", "", 198, 448, 80, 20, "192.168.0.1", {}},
        {ControlKind::Label, "标签2", "", 294, 448, 34, 20, "线程：", {}},
        {ControlKind::EditBox, "编辑框2", "", 327, 448, 24, 20, "50", {}, {Alignment::Centre, 3, Typing::DigitsAndMinus}},
        {ControlKind::ListView, "显示_扫描结果", "", 4, 72, 500, 340, "",
         {{"IP", 120, Alignment::Left},
          {"MAC地址", 150, Alignment::Centre},
          {"机器名称", 100, Alignment::Left},
          {"连接速度", 100, Alignment::Left}}},
        {ControlKind::PictureBox, "背景_Top_C", "", 698, 0, 2, 69, "", {}},
        {ControlKind::PictureBox, "背景_Top_B", "", 0, 0, 2, 69, "", {}},
        {ControlKind::PictureBox, "背景_底边线_B", "", 2, 424, 696, 3, "", {}},
        {ControlKind::TransparentLabel, "显示_联系方式", "背景_Top_A", 409, 52, 288, 16, contact, {}},
        {ControlKind::TransparentLabel, "显示_公司名称", "背景_Top_A", 409, 2, 288, 16, 制造商_公司名称, {}},
        {ControlKind::Label, "显示_提示信息", "", 154, 409, 384, 13, "尚未开始扫描", {}},
        {ControlKind::TransparentLabel, "背景_Kestrune软件", "背景_Top_A", 166, 24, 104, 28, "Kestrune软件", {}},
        {ControlKind::TransparentLabel, "显示_程序名称", "背景_Top_A", 16, 13, 152, 40, "软件标题", {}},
        {ControlKind::PictureBox, "背景_Top_A", "", 2, 0, 696, 69, "", {}},
        {ControlKind::PictureBox, "背景_顶边线", "", 2, 68, 696, 3, "", {}},
        {ControlKind::ImageButton, "功能_关闭软件", "", 8, 432, 138, 31, "取消", {}},
        {ControlKind::ImageButton, "功能_主要功能", "", 552, 432, 138, 31, "开始扫描", {}},
        {ControlKind::PictureBox, "背景_左边线", "", 0, 0, 3, 471, "", {}},
        {ControlKind::PictureBox, "背景_右边线", "", 697, 0, 3, 471, "", {}},
        {ControlKind::PictureBox, "背景_底边线_A", "", 1, 470, 698, 3, "", {}},
    };
    return window;
}
