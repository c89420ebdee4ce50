// Composes and shows the run-time error box, then ends the program with -1.
#include "runtime/error_report.h"

#include <cstdio>

#include "platform/message_box.h"
#include "runtime/program_end.h"

Text 运行时_错误表(int code) {
    switch (code) {
        case 运行时_错误_下标过大: return "数组成员引用下标超出定义范围";
        case 运行时_错误_下标过小: return "数组成员引用下标必须大于等于1";
        default: return {};
    }
}

Text 运行时_组成错误文本(int code, std::string_view message) {
    Text text = "运行时出错!\r\n\r\n";
    if (code != 0) text = 连接文本(text, "错误代码：", 到文本(static_cast<std::int32_t>(code)), "\r\n\r\n");
    if (!message.empty()) text = 连接文本(text, "错误信息：", message, "\r\n");
    return text;
}

void 运行时_报告错误(int code, std::string_view message) {
    const Text text = 运行时_组成错误文本(code, message);
    platform::MessageBoxA(nullptr, text.c_str(), "错误", platform::MB_OK | platform::MB_ICONERROR);
    运行时_丢弃清理例程();
    运行时_结束程序(-1);
}

void 运行时_报告内存不足(long long bytes) {
    // Formatted into a fixed buffer: the heap is what just failed.
    char message[96];
    std::snprintf(message, sizeof message, "分配 %lld 字节内存失败!", bytes);
    运行时_报告错误(0, message);
}
