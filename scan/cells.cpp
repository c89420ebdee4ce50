// The name and speed cells, made on the user-interface thread while the publishing worker waits:
// the name, then the speed, one row at a time. Both are the host's early probes' results, whose
// lookup and echo ran side by side on the probe threads before the worker handed the host over
// (early_probes.h); only a host without them is looked up, then echoed, here. A host that DNS does
// not name is asked for its own name, which fills the empty cell later, as a name of its own kind;
// every host is looked at for what it serves (host_services.h), which comes later too.
#include "scan/cells.h"

#include "devices/known_devices.h"
#include "net/echo.h"
#include "net/host_name.h"
#include "net/lookup.h"
#include "platform/hand_over.h"
#include "platform/list_view.h"
#include "platform/net/ipv4.h"
#include "platform/sockets/winsock.h"
#include "platform/text/gbk.h"
#include "platform/window.h"
#include "runtime/tables.h"
#include "scan/host_services.h"
#include "scan/scan_state.h"
#include "ui/control_names.h"

namespace {

// The row of `address` takes the name the host gave, unless the row is gone (a new sweep cleared
// the list) or its name cell holds a name already.
void fill_own_name(platform::HWND list, int row, const Text& address, const OwnName& found) {
    platform::RunOnUserInterfaceThread([=] {
        if (platform::ListViewGetItemText(list, row, ListColumn::Address) != address ||
            !platform::ListViewGetItemText(list, row, ListColumn::Name).empty())
            return;
        platform::ListViewSetItemSecondaryText(list, row, ListColumn::Name, found.name, found.source);
        KnownDevicesNameFound(row, found.name.utf8, platform::GbkToUtf8(found.source));
    });
}

// The row's address as a value: the host `slot` of the sweep's network, whose text the worker wrote
// into the slot. What follows the row's own lookup and echo (which read that text, as they always
// have) takes it so, and reads the text no more.
platform::net::Ipv4 row_address(int slot) {
    return {字节集成员(扫描_当前地址, 1), 字节集成员(扫描_当前地址, 2), 字节集成员(扫描_当前地址, 3),
            static_cast<std::uint8_t>(slot)};
}

}  // namespace

std::string 填写名称与速度(platform::HWND list, int row, int slot) {
    const Text address = (*扫描_IP表)[slot];
    const platform::net::Ipv4 ip = row_address(slot);
    const Text name = 取机器名称(address);
    platform::ListViewSetItemText(list, row, ListColumn::Name, name);
    // The lookup's whole name, while it is still this thread's latest (the cell took the same).
    const std::string whole = winsock::UnicodeHostName(name).value_or(platform::GbkToUtf8(name));
    if (name.empty())
        AskOwnName(ip, [list, row, address](const OwnName& found) { fill_own_name(list, row, address, found); });
    const Text speed = 取连接速度(address);
    platform::ListViewSetItemText(list, row, ListColumn::Speed, speed);
    LookAtRowServices(list, row, address, ip, speed);
    return whole;
}

Text 速度文本(std::int32_t round_trip_ms) {
    if (round_trip_ms < 0) return "No";
    const double hundreds = static_cast<double>(round_trip_ms) / 100.0;
    return 取文本左边(到文本(hundreds), 4);
}

Text 取连接速度(const Text& ip_text) { return 速度文本(取回显时间(ip_text, 3000)); }
