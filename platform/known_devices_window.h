// The known devices' window (已知设备): a network's devices, online or not, in a table of the main
// list's looks, with the commands 唤醒, 备注… and 忘记此设备. A real window of its own (resizable, no
// modality), kept open while the program runs sweeps; its table is named 已知设备 for screen readers
// and each row starts with its state. The rows are the caller's data, given whole each time; the
// window keeps only the user's sort and selection. (English names: beyond the window's original set.)
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

struct KnownDeviceRow {
    std::string mac;    // "AA-BB-CC-DD-EE-FF": the row's key
    std::string state;  // GBK: 在线, 离线, 唤醒中…, ...
    int rank = 0;       // the caller's order (the 状态 column sorts by it)
    std::string ip;     // the last address
    UnicodeText maker;  // the MAC cell's description; empty: none
    UnicodeText name;   // the last name, and where it came from ("DNS", "mDNS", ...)
    std::string source;
    UnicodeText note;                            // shown in the name's place when there is one
    std::int64_t first_seen = 0, last_seen = 0;  // seconds since the epoch, shown in local time
};

struct KnownDevicesEvents {
    std::function<void(const std::string&mac)> note, forget;
    std::function<void(const std::vector<std::string>& macs)> wake;
};

// Opens the window over the main window (or raises it when open) with `rows`, taking its looks from
// the list `looks_of`; the table takes the focus on its current row, which a screen reader reads
// out. The events run on the user-interface thread, with the rows selected then.
void ShowKnownDevicesWindow(HWND looks_of, KnownDevicesEvents events, const std::vector<KnownDeviceRow>& rows);
bool KnownDevicesWindowShown();
// The rows, in the caller's order unless the user sorted by a column; the selection stays on its MACs.
void SetKnownDevicesRows(const std::vector<KnownDeviceRow>& rows);
// The rows changed: `rows` is asked for them within a tenth of a second, once however many changes
// came meanwhile (a sweep lists a row every few milliseconds), and not at all while the window is closed.
void KnownDevicesRowsChanged(std::function<std::vector<KnownDeviceRow>()> rows);
// A line above the table (GBK), such as why the memory is off; empty: none.
void SetKnownDevicesNotice(const std::string& notice);

}  // namespace platform
