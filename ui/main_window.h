// The main window as data: its twenty controls, the list's columns, and the maker's texts.
#pragma once

#include "platform/window_description.h"
#include "runtime/text.h"

// The description of the one window the program loads.
platform::WindowDescription 主窗口描述();

// The program icon's images (PNG, 16, 32, 48 and 128 pixels), compiled in from ui/icons/.
const std::vector<std::string_view>& 程序图标();
// The decor pictures (JPEG), compiled in from ui/decor/: the header band, its left and right end
// caps, the horizontal and the vertical groove line, the buttons' normal, hover and disabled looks.
const std::vector<std::string_view>& 装饰图片();

// The maker's texts.
inline constexpr const char* 制造商_公司名称 = "Kestrune 网络软件工作室";
inline constexpr const char* 制造商_服务热线 = "010-5550-0100";
inline constexpr const char* 制造商_网址 = "http://www.example.com";
inline constexpr const char* 制造商_第二网址 = "http://www.example.org";
