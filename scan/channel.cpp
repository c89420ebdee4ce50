// Address hand-out and row publication, run on the user-interface thread one request at a time.
#include "scan/channel.h"

#include "devices/known_devices.h"
#include "platform/hand_over.h"
#include "platform/list_view.h"
#include "platform/window.h"
#include "runtime/tables.h"
#include "scan/cells.h"
#include "scan/makers.h"
#include "scan/outcome.h"
#include "scan/scan_state.h"
#include "ui/control_names.h"

std::optional<std::int32_t> 发送扫描请求(std::int32_t type, std::int32_t argument) {
    const platform::HWND label = platform::FindControl(控件::标签1);
    if (!label) return std::nullopt;
    const std::optional<platform::LRESULT> result =
        platform::SendMessageChecked(label, platform::kFeedbackMessage, static_cast<platform::WPARAM>(type),
                                     static_cast<platform::LPARAM>(argument));
    if (!result) return std::nullopt;
    return static_cast<std::int32_t>(*result);
}

std::optional<std::int32_t> 标签1_反馈事件(std::int32_t type, std::int32_t argument) {
    const bool from_current_worker = 扫描_本次工作线程.count(platform::MessageSenderThreadId()) != 0;
    if (type == 请求_下一地址) {
        if (!from_current_worker) return 0;
        const std::int32_t next = 分配下一地址();
        // The worker ends now, its last row listed: once every worker has, the sweep is whole.
        if (next == 0 && 扫描_本次工作线程.erase(platform::MessageSenderThreadId()) && 扫描_本次工作线程.empty())
            SweepWhole();
        return next;
    }
    if (type == 请求_发布结果 && from_current_worker) 发布结果行(argument);
    return std::nullopt;
}

// Hands out each address of the network once, in rising order, as the start told the ARP stand-in
// (platform/modules/iphlpapi/sweep_ahead.h).
std::int32_t 分配下一地址() {
    std::uint8_t& last = 字节集成员(扫描_当前地址, 4);
    const platform::HWND status = platform::FindControl(控件::显示_提示信息);
    if (last == 255) {
        platform::SetWindowTextA(status, "扫描完毕!");
        return 0;
    }
    last = static_cast<std::uint8_t>(last + 1);
    const Text text =
        连接文本("正在扫描(", 到文本(字节集成员(扫描_当前地址, 1)), ".", 到文本(字节集成员(扫描_当前地址, 2)), ".",
                 到文本(字节集成员(扫描_当前地址, 3)), ".", 到文本(字节集成员(扫描_当前地址, 4)), ")IP");
    platform::SetWindowTextA(status, text);
    return static_cast<std::int32_t>(取字节集整数(扫描_当前地址));
}

void 发布结果行(std::int32_t slot) {
    const platform::HWND list = platform::FindControl(控件::显示_扫描结果);
    const int row = platform::ListViewInsertItem(list, -1, (*扫描_IP表)[slot]);
    platform::ListViewSetItemText(list, row, ListColumn::Mac, (*扫描_MAC表)[slot]);
    DescribeMacCell(list, row, (*扫描_MAC表)[slot]);
    const std::string name = 填写名称与速度(list, row, slot);
    KnownDevicesRowListed(row, {(*扫描_IP表)[slot], (*扫描_MAC表)[slot], name, name.empty() ? "" : "DNS"});
}

void 列出唤醒的主机(const Text& address, const Text& mac) {
    if (!扫描_IP表 || !扫描_MAC表) return;  // no sweep yet: no list of this network
    const std::size_t dot = address.rfind('.');
    const Text network = 连接文本(到文本(字节集成员(扫描_当前地址, 1)), ".", 到文本(字节集成员(扫描_当前地址, 2)), ".",
                                  到文本(字节集成员(扫描_当前地址, 3)));
    if (dot == Text::npos || address.substr(0, dot) != network) return;
    const std::int32_t slot = 到整数(address.substr(dot + 1));
    if (slot < 1 || slot > 254 || !(*扫描_MAC表)[slot].empty()) return;
    (*扫描_IP表)[slot] = address;
    (*扫描_MAC表)[slot] = mac;
    发布结果行(slot);
}
