// The size-changed event of the main window: fits the decor, the buttons and the status line to the
// real client area.
#pragma once

void 主窗口_尺寸被改变();
