// The sweep's summary and the reasons a start sweeps nothing, as the status line shows them.
#include "scan/outcome.h"

#include "devices/known_devices.h"
#include "platform/list_view.h"
#include "platform/window.h"
#include "scan/host_services.h"
#include "scan/scan_state.h"
#include "ui/control_names.h"

namespace {

// The status line is 198 pixels wide at the window's size: every text here fits it in its longest
// form (255 hosts, all new, or 9999 known devices that did not answer; 192.168.100.x), else it
// would lose both its ends; with both of the last two, while either is two digits at most.
// What a reason shows of the text typed: enough to recognise it, never a double-byte character cut
// in two (a paste may be any length, and any bytes).
constexpr int kMostShownBytes = 12;

Text shown_part(const Text& typed) {
    if (文本长度(typed) <= kMostShownBytes) return typed;
    int end = 0;
    while (end < kMostShownBytes) {
        const int width = static_cast<unsigned char>(typed[static_cast<std::size_t>(end)]) >= 0x81 ? 2 : 1;
        if (end + width > kMostShownBytes) break;
        end += width;
    }
    return 连接文本(取文本左边(typed, end), "…");
}

}  // namespace

Text SweepSummary(int hosts, int new_devices, int not_answered) {
    const Text missing = 连接文本("离线", 到文本(not_answered));
    if (hosts == 0)
        return not_answered > 0 ? 连接文本("扫描完毕! 无主机，", missing, "台") : Text("扫描完毕! 未找到主机");
    const Text found = 连接文本("扫描完毕! 共", 到文本(hosts), "台");
    // All three counts fit the line only in their shortest words.
    if (new_devices > 0 && not_answered > 0) return 连接文本(found, "，新", 到文本(new_devices), "，", missing);
    if (new_devices > 0) return 连接文本(found, "，新设备", 到文本(new_devices), "台");
    if (not_answered > 0) return 连接文本(found, "，", missing, "台");
    return 连接文本(found, "主机");
}

Text InvalidAddressText(const Text& typed) {
    if (typed.empty()) return "未填写IP地址";
    return 连接文本("“", shown_part(typed), "”不是IP地址");
}

Text NotAttachedText(platform::net::Ipv4 address) {
    return 连接文本("与 ", address.Slash24Dotted(), ".x 无连接，未发送");
}

void SweepWhole() {
    StartHeldServiceLooks();
    // A start that handed nothing out (no worker) has nothing to sum up.
    const bool handed_out_all = 扫描_当前地址.size() == 4 && 扫描_当前地址[3] == 255;
    KnownDevicesSweepEnded([handed_out_all](int new_devices) {
        const platform::HWND status = platform::FindControl(控件::显示_提示信息);
        // The summary completes the 扫描完毕! the line shows; anything since (a start refused) is newer.
        if (!handed_out_all || platform::GetWindowTextA(status) != "扫描完毕!") return;
        const int hosts = platform::ListViewRowCount(platform::FindControl(控件::显示_扫描结果));
        platform::SetWindowTextA(status, SweepSummary(hosts, new_devices, KnownDevicesNotAnswered().value_or(0)));
    });
}
