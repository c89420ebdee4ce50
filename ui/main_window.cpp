// The main window's description: kinds, names, parents, places, sizes and texts of its controls, in
// the order in which the window system creates them, and how each looks.
#include "ui/main_window.h"
#include "ui/control_names.h"

#include <map>

using platform::Alignment;
using platform::ControlKind;
using platform::Drawing;
using platform::Look;
using platform::SpokenCell;
using platform::Typing;

namespace {

enum 装饰 { 顶部_A, 顶部_B, 顶部_C, 横线, 竖线, 按钮_正常, 按钮_悬停, 按钮_禁用 };

std::string_view 图片(装饰 which) { return 装饰图片()[static_cast<std::size_t>(which)]; }

constexpr std::uint32_t 客户区颜色 = 0x4D4D4D;

// The looks of the controls, by name; a control not named here keeps the default look.
std::map<std::string, Look> 外观() {
    const Look plain_label{0xFFFFFF, 客户区颜色, Alignment::Left};
    const Look edit_box{0xFF8000, 0xFFFFFF, Alignment::Left};
    const Look header_label{0xFFFFFF, std::nullopt, Alignment::Left};
    const Look line_h{0, 0x606060, Alignment::Left, "", 0, Drawing::Stretched, {图片(横线)}};
    const Look line_v{0, 0x606060, Alignment::Left, "", 0, Drawing::Stretched, {图片(竖线)}};
    const Look button{0xFFFFFF,
                      0xFFFFFF,
                      Alignment::Centre,
                      "",
                      0,
                      Drawing::AsIs,
                      {图片(按钮_正常), 图片(按钮_悬停), 图片(按钮_禁用)}};
    // A name that a host gave itself is drawn dimmer than the list's own names.
    Look list{0xFFFFFF, 客户区颜色};
    list.secondary_text_colour = 0xB4B4B4;
    // What stands out in the list is drawn in the edit boxes' orange.
    list.marked_text_colour = edit_box.text_colour;
    Look centred_edit = edit_box;
    centred_edit.alignment = Alignment::Centre;
    Look status = plain_label;
    status.text_colour = 0x95CA1A;
    status.alignment = Alignment::Centre;
    status.font_pixels = 13;
    Look title = header_label, brand = header_label, contact = header_label;
    title.font_face = brand.font_face = "微软雅黑";
    title.font_pixels = 37;
    brand.font_pixels = 24;
    contact.alignment = Alignment::Right;
    return {
        {控件::标签1, plain_label},
        {控件::标签2, plain_label},
        {控件::显示_提示信息, status},
        {控件::编辑框1, edit_box},
        {控件::编辑框2, centred_edit},
        {控件::显示_扫描结果, list},
        {控件::显示_程序名称, title},
        {控件::背景_Kestrune软件, brand},
        {控件::显示_公司名称, header_label},
        {控件::显示_联系方式, contact},
        {控件::背景_Top_A, Look{0, std::nullopt, Alignment::Left, "", 0, Drawing::Stretched, {图片(顶部_A)}}},
        {控件::背景_Top_B, Look{0, std::nullopt, Alignment::Left, "", 0, Drawing::AsIs, {图片(顶部_B)}}},
        {控件::背景_Top_C, Look{0, std::nullopt, Alignment::Left, "", 0, Drawing::AsIs, {图片(顶部_C)}}},
        {控件::背景_顶边线, line_h},
        {控件::背景_底边线_A, line_h},
        {控件::背景_底边线_B, line_h},
        {控件::背景_左边线, line_v},
        {控件::背景_右边线, line_v},
        {控件::功能_主要功能, button},
        {控件::功能_关闭软件, button},
    };
}

}  // namespace

platform::WindowDescription 主窗口描述() {
    platform::WindowDescription window;
    window.name = "窗口_主窗口";
    window.left = 50;
    window.top = 50;
    window.width = 514;
    window.height = 511;
    window.icon_images = 程序图标();
    window.background = 客户区颜色;
    const Text contact = 连接文本("服务热线: ", 制造商_服务热线, " (服务时间 10:00-20:00)");
    window.controls = {
        {ControlKind::Label, 控件::标签1, "", 160, 448, 32, 20, "IP段：", {}},
        {ControlKind::EditBox, 控件::编辑框1, "", 198, 448, 80, 20, "192.168.0.1", {}},
        {ControlKind::Label, 控件::标签2, "", 294, 448, 34, 20, "线程：", {}},
        {ControlKind::EditBox, 控件::编辑框2, "", 327, 448, 24, 20, "50", {}, {3, Typing::DigitsAndMinus}},
        {ControlKind::ListView,
         控件::显示_扫描结果,
         "",
         4,
         72,
         500,
         340,
         "",
         {{"IP", 120, Alignment::Left},
          {"MAC地址", 150, Alignment::Centre},
          // A screen reader hears an empty name and every speed figure after its column's title.
          {"机器名称", 100, Alignment::Left, SpokenCell::TitledWhenEmpty, "无"},
          {"连接速度", 100, Alignment::Left, SpokenCell::Titled}},
         {},
         {},
         {{"复制IP地址", ListColumn::Address}, {"复制MAC地址", ListColumn::Mac}, {"复制整行", ListColumn::WholeRow}},
         {{"打开网页", ListCommand::OpenPage},
          {"打开共享", ListCommand::OpenShare},
          {"SSH连接", ListCommand::OpenShell},
          {"保存列表…", ListCommand::SaveList, true, "Ctrl+S"},
          {"备注…", ListCommand::Note, false, "F2"},
          {"忘记此设备", ListCommand::Forget},
          {"检测服务", ListCommand::LookAtServices, false, "", false, true},
          {"已知设备…", ListCommand::KnownDevices, false, "Ctrl+K", true}}},
        {ControlKind::PictureBox, 控件::背景_Top_C, "", 698, 0, 2, 69, "", {}},
        {ControlKind::PictureBox, 控件::背景_Top_B, "", 0, 0, 2, 69, "", {}},
        {ControlKind::PictureBox, 控件::背景_底边线_B, "", 2, 424, 696, 3, "", {}},
        {ControlKind::TransparentLabel, 控件::显示_联系方式, 控件::背景_Top_A, 409, 52, 288, 16, contact, {}},
        {ControlKind::TransparentLabel, 控件::显示_公司名称, 控件::背景_Top_A, 409, 2, 288, 16, 制造商_公司名称, {}},
        {ControlKind::Label, 控件::显示_提示信息, "", 154, 409, 384, 13, "尚未开始扫描", {}},
        {ControlKind::TransparentLabel,
         控件::背景_Kestrune软件,
         控件::背景_Top_A,
         166,
         24,
         104,
         28,
         "Kestrune软件",
         {},
         {},
         {},
         {},
         {},
         true},
        {ControlKind::TransparentLabel, 控件::显示_程序名称, 控件::背景_Top_A, 16, 13, 152, 40, "软件标题", {}},
        {ControlKind::PictureBox, 控件::背景_Top_A, "", 2, 0, 696, 69, "", {}},
        {ControlKind::PictureBox, 控件::背景_顶边线, "", 2, 68, 696, 3, "", {}},
        {ControlKind::ImageButton, 控件::功能_关闭软件, "", 8, 432, 138, 31, "取消", {}},
        {ControlKind::ImageButton, 控件::功能_主要功能, "", 552, 432, 138, 31, "开始扫描", {}},
        {ControlKind::PictureBox, 控件::背景_左边线, "", 0, 0, 3, 471, "", {}},
        {ControlKind::PictureBox, 控件::背景_右边线, "", 697, 0, 3, 471, "", {}},
        {ControlKind::PictureBox, 控件::背景_底边线_A, "", 1, 470, 698, 3, "", {}},
    };
    const auto looks = 外观();
    for (auto& control : window.controls)
        if (const auto look = looks.find(control.name); look != looks.end()) control.look = look->second;
    // What a screen reader says of them: the labels name the boxes after them, the status line
    // speaks its progress and its result, the list has a name.
    const std::map<std::string, platform::Speech> speech = {
        {控件::标签1, {"", 控件::编辑框1}},
        {控件::标签2, {"", 控件::编辑框2}},
        {控件::显示_提示信息, {"", "", platform::SpokenRole::StatusLine}},
        {控件::显示_扫描结果, {"扫描结果"}},
    };
    for (auto& control : window.controls)
        if (const auto said = speech.find(control.name); said != speech.end()) control.speech = said->second;
    return window;
}
