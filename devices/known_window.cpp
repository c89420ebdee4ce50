// The known devices' window on the user-interface thread: which network it shows, the memory asked
// for that network's devices, this run's sightings laid over them, and its commands.
#include <cstdio>
#include <ctime>

#include "devices/known_devices.h"
#include "devices/known_devices_state.h"
#include "platform/hand_over.h"
#include "platform/known_devices_window.h"
#include "platform/window.h"
#include "ui/control_names.h"

namespace {

// User-interface thread only.
struct KnownView {
    std::string prefix;  // the network shown: "a.b.c"
    bool answered = false;
    std::optional<std::map<std::string, KnownDevice>> stored;  // none: the memory is off
};

KnownView& view() {
    static KnownView state;
    return state;
}

// The /24 of the address in the box, "a.b.c"; empty when the box holds no address.
std::string prefix_of_box() {
    const Text typed = platform::GetWindowTextA(platform::FindControl(控件::编辑框1));
    unsigned a = 256, b = 256, c = 256, d = 256;
    char tail = 0;
    if (std::sscanf(typed.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4 || a > 255 || b > 255 || c > 255 ||
        d > 255)
        return {};
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

std::vector<KnownListing> listing() {
    static const std::map<std::string, KnownDevice> none;
    KnownDevices& state = known_devices();
    const KnownView& shown = view();
    return ListKnownDevices(shown.stored ? *shown.stored : none, state.seen[shown.prefix],
                            state.prefix == shown.prefix);
}

std::vector<platform::KnownDeviceRow> window_rows() {
    const std::vector<KnownListing> devices = listing();
    const auto& maker_of = known_devices().maker_of;
    std::vector<platform::KnownDeviceRow> rows;
    int online = 0;
    for (const KnownListing& device : devices) {
        online += device.online;
        rows.push_back({device.mac,
                        device.online ? "在线" : "离线",
                        static_cast<int>(rows.size()),
                        device.ip,
                        maker_of ? maker_of(device.mac) : platform::UnicodeText{},
                        {device.name},
                        device.source,
                        {device.note},
                        device.first_seen,
                        device.last_seen});
    }
    const KnownView& shown = view();
    Text notice = 连接文本("网络 ", shown.prefix, ".0/24：", 到文本(static_cast<int>(devices.size())), " 台设备，",
                           到文本(online), " 台在线");
    if (shown.answered && !shown.stored)
        notice = 连接文本(notice, "。已知设备的记忆本次运行已关闭（数据文件夹无法写入），只列出本次运行见到的设备");
    platform::SetKnownDevicesNotice(notice);
    return rows;
}

void show_rows() { platform::KnownDevicesRowsChanged(window_rows); }

// The memory's devices for the network shown; the answer comes back to this thread.
void ask_memory() {
    const std::string prefix = view().prefix;
    known_memory().List(prefix, [prefix](std::optional<std::map<std::string, KnownDevice>> devices) {
        platform::RunOnUserInterfaceThread([prefix, &devices] {
            if (prefix != view().prefix) return;
            view().answered = true;
            view().stored = std::move(devices);
            show_rows();
        });
    });
}

std::optional<KnownListing> device_of(const std::string& mac) {
    for (const KnownListing& device : listing())
        if (device.mac == mac) return device;
    return std::nullopt;
}

void note(const std::string& mac) {
    const std::optional<KnownListing> device = device_of(mac);
    if (!device) return;
    const Sighting sighting{device->mac, device->ip, device->name, device->source, std::time(nullptr)};
    std::string typed;
    if (!AskNote(sighting, device->note, typed)) return;
    KnownDevicesNoted(sighting, typed);
    ask_memory();
}

void forget(const std::string& mac) {
    KnownDevicesForgotten(mac);
    ask_memory();
}

}  // namespace

void OpenKnownDevices(int) {
    KnownView& shown = view();
    const std::string prefix = known_devices().prefix.empty() ? prefix_of_box() : known_devices().prefix;
    if (prefix.empty()) return;
    if (prefix != shown.prefix) shown = {prefix, false, std::nullopt};
    platform::ShowKnownDevicesWindow(result_list(), {note, forget, nullptr});
    ask_memory();
    platform::SetKnownDevicesRows(window_rows());
}

void KnownWindowRowsChanged() {
    if (platform::KnownDevicesWindowShown()) show_rows();
}

void KnownWindowSweepBegun() {
    if (!platform::KnownDevicesWindowShown()) return;
    view() = {known_devices().prefix, false, std::nullopt};
    ask_memory();
    show_rows();
}
