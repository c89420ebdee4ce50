// The names of the main window's controls, each defined once: the window description, its looks,
// the layout, the title, the event bindings and the scan all name controls through these, so a
// misspelt name does not compile. They keep the names of the window description.
#pragma once

namespace 控件 {

inline constexpr const char* 标签1 = "标签1";
inline constexpr const char* 编辑框1 = "编辑框1";
inline constexpr const char* 标签2 = "标签2";
inline constexpr const char* 编辑框2 = "编辑框2";
inline constexpr const char* 显示_扫描结果 = "显示_扫描结果";
inline constexpr const char* 背景_Top_C = "背景_Top_C";
inline constexpr const char* 背景_Top_B = "背景_Top_B";
inline constexpr const char* 背景_底边线_B = "背景_底边线_B";
inline constexpr const char* 显示_联系方式 = "显示_联系方式";
inline constexpr const char* 显示_公司名称 = "显示_公司名称";
inline constexpr const char* 显示_提示信息 = "显示_提示信息";
inline constexpr const char* 背景_Kestrune软件 = "背景_Kestrune软件";
inline constexpr const char* 显示_程序名称 = "显示_程序名称";
inline constexpr const char* 背景_Top_A = "背景_Top_A";
inline constexpr const char* 背景_顶边线 = "背景_顶边线";
inline constexpr const char* 功能_关闭软件 = "功能_关闭软件";
inline constexpr const char* 功能_主要功能 = "功能_主要功能";
inline constexpr const char* 背景_左边线 = "背景_左边线";
inline constexpr const char* 背景_右边线 = "背景_右边线";
inline constexpr const char* 背景_底边线_A = "背景_底边线_A";

}  // namespace 控件

// The result list's columns (显示_扫描结果), in the order the window description gives their titles:
// every cell of the list is reached through these.
namespace ListColumn {

inline constexpr int Address = 0;  // IP
inline constexpr int Mac = 1;      // MAC地址, its maker as the cell's description
inline constexpr int Name = 2;     // 机器名称, a host's own name as a secondary text, a note
inline constexpr int Speed = 3;    // 连接速度, what the host serves as the cell's description
// Not a column: what the copy menu's "复制整行" takes, every cell joined by tabs.
inline constexpr int WholeRow = -1;

}  // namespace ListColumn

// The names of the result list's commands (its context menu's entries that are no copies); English
// names, as the commands are a feature beyond the window's original set.
namespace ListCommand {

inline constexpr const char* OpenPage = "打开网页";
inline constexpr const char* SaveList = "保存列表";
inline constexpr const char* Note = "备注";
inline constexpr const char* Forget = "忘记此设备";
inline constexpr const char* OpenShare = "打开共享";
inline constexpr const char* OpenShell = "SSH连接";
inline constexpr const char* LookAtServices = "检测服务";
inline constexpr const char* KnownDevices = "已知设备";

}  // namespace ListCommand
