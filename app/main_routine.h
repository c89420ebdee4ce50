// Start-up of the program, its global state and the clean-up that releases it.
#pragma once

#include "platform/window.h"

// Steps of the start: run-time services, global state, clean-up registration, the main window, the
// message loop. Returns 0 when the loop has ended.
int 主程序(const platform::WindowDescription& description);

// The registered clean-up routine: releases the scan state and the program's texts.
void 清理全局数据();

// The event bindings of the main window.
platform::EventBindings 主窗口事件();
