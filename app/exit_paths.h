// The ways out that the user chooses, each opening one of the maker's web pages.
#pragma once

#include "runtime/text.h"

// Opens the address with the shell's "open" verb. Show mode 1: hidden, 2: minimised without
// activation, anything else: a normal window.
void 打开网址(const Text& address, const Text& parameters, int show_mode);

// The can-be-closed event of the main window: opens the maker's web page; the close goes on.
void 主窗口_可否被关闭();
// The close button: opens the maker's second page and ends the program.
[[noreturn]] void 功能_关闭软件_被单击();
