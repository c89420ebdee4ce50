// The program's name and version, and the header title and caption made from them when the main
// window has been created.
#pragma once

#include "runtime/text.h"

extern Text 程序_名称;
extern Text 程序_版本;

// The created event of the main window.
void 主窗口_创建完毕();
// Sizes the title label to the name, puts the brand label after it, composes the caption.
void 调整标题();
