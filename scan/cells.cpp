// The name and speed cells, made on the user-interface thread while the publishing worker waits.
// The name is looked up first, so that the lookup and the echo never overlap.
#include "scan/cells.h"

#include "net/echo.h"
#include "net/lookup.h"
#include "platform/list_view.h"
#include "platform/window.h"
#include "scan/scan_state.h"

void 填写名称与速度(platform::HWND list, int row, int slot) {
    const Text name = 取机器名称((*扫描_IP表)[slot]);
    platform::ListViewSetItemText(list, row, 2, name);
    const Text speed = 取连接速度((*扫描_IP表)[slot]);
    platform::ListViewSetItemText(list, row, 3, speed);
}

Text 速度文本(std::int32_t round_trip_ms) {
    if (round_trip_ms < 0) return "No";
    const double hundreds = static_cast<double>(round_trip_ms) / 100.0;
    return 取文本左边(到文本(hundreds), 4);
}

Text 取连接速度(const Text& ip_text) { return 速度文本(取回显时间(ip_text, 3000)); }
