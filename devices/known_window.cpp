// The known devices' window on the user-interface thread: which network it shows, the memory asked
// for that network's devices, this run's sightings laid over them, and its commands.
#include <array>
#include <cmath>
#include <ctime>

#include "devices/known_devices.h"
#include "devices/known_devices_state.h"
#include "devices/wake_watch.h"
#include "platform/hand_over.h"
#include "platform/known_devices_window.h"
#include "platform/wake_on_lan.h"
#include "platform/window.h"
#include "runtime/program_end.h"
#include "ui/control_names.h"

namespace {

// User-interface thread only.
struct KnownView {
    std::string prefix;  // the network shown: "a.b.c"
    bool answered = false;
    std::optional<std::map<std::string, KnownDevice>> stored;            // none: the memory is off
    std::map<std::string, Text> woken;                                   // by MAC: a wake's state, over 在线/离线
    std::map<std::string, std::pair<std::string, std::string>> watched;  // by MAC: its /24 and address
};

KnownView& view() {
    static KnownView state;
    return state;
}

// The /24 of the address in the box, "a.b.c"; empty when the box holds no address.
std::string prefix_of_box() {
    const std::optional<platform::net::Ipv4> address =
        platform::net::Ipv4::Parse(platform::GetWindowTextA(platform::FindControl(控件::编辑框1)));
    return !address || address->IsZero() ? std::string() : address->Slash24Dotted();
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
        const auto woken = view().woken.find(device.mac);
        const Text state = woken != view().woken.end() ? woken->second : device.online ? "在线" : "离线";
        rows.push_back({device.mac,
                        state,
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

void note_device(const std::string& mac) {
    const std::optional<KnownListing> device = device_of(mac);
    if (!device) return;
    const Sighting sighting{device->mac, device->ip, device->name, device->source, std::time(nullptr)};
    std::string typed;
    if (!AskNote(sighting, device->note, typed)) return;
    KnownDevicesNoted(sighting, typed);
    ask_memory();
}

// The device answers at its address with its own MAC, asked as a sweep asks one address.
bool device_answers(platform::net::Ipv4 address, const std::string& mac) {
    const std::optional<platform::MacBytes> wanted = platform::ParseMac(mac);
    return wanted && platform::DeviceAnswers(address, *wanted);
}

// "2.4" for 2.37 seconds.
Text tenths(double seconds) {
    const long count = std::lround(seconds * 10);
    return 连接文本(std::to_string(count / 10), ".", std::to_string(count % 10));
}

// The device woke (or did not): its row says so, and the result list lists it as a sweep would.
void wake_outcome(const std::string& mac, std::optional<double> seconds, const std::string& prefix,
                  const std::string& ip) {
    KnownView& shown = view();
    if (shown.prefix == prefix)
        shown.woken[mac] = seconds ? 连接文本("在线（", tenths(*seconds), " 秒）") : Text("未响应");
    KnownDevices& state = known_devices();
    if (seconds && state.prefix == prefix && !state.sweeping && state.woken) state.woken(ip, mac);
    show_rows();
}

WakeWatches& watches() {
    static WakeWatches* watching = [] {
        auto* made = new WakeWatches(device_answers, [](const std::string& mac, std::optional<double> seconds) {
            platform::RunOnUserInterfaceThread([&] {
                const auto wanted = view().watched.find(mac);
                if (wanted == view().watched.end()) return;
                const auto [prefix, ip] = wanted->second;
                view().watched.erase(wanted);
                wake_outcome(mac, seconds, prefix, ip);
            });
        });
        运行时_登记资源([made] { made->Stop(); });  // never destroyed: see KnownDevices::memory
        return made;
    }();
    return *watching;
}

void wake(const std::vector<std::string>& macs) {
    KnownView& shown = view();
    for (const std::string& mac : macs) {
        const std::optional<KnownListing> device = device_of(mac);
        const std::optional<platform::MacBytes> bytes = platform::ParseMac(mac);
        const std::optional<platform::net::Ipv4> address =
            device ? platform::net::Ipv4::Parse(device->ip) : std::nullopt;
        if (!device || !bytes || !address || address->IsZero()) continue;
        const platform::WakeSent sent = platform::SendMagicPacket(*address, *bytes);
        if (!sent.sent) {
            shown.woken[mac] = 连接文本("未唤醒：", sent.why);
            continue;
        }
        shown.woken[mac] = "唤醒中…";
        shown.watched[mac] = {shown.prefix, device->ip};
        if (!watches().Watch(mac, *address)) shown.woken[mac] = "未唤醒：无法观察该设备";
    }
    show_rows();
}

void forget_device(const std::string& mac) {
    KnownDevicesForgotten(mac);
    ask_memory();
}

}  // namespace

void OpenKnownDevices(int) {
    KnownView& shown = view();
    const std::string prefix = known_devices().prefix.empty() ? prefix_of_box() : known_devices().prefix;
    if (prefix.empty()) return;
    if (prefix != shown.prefix) shown = {prefix, false, std::nullopt, {}, {}};
    KnownDevices& state = known_devices();
    if (!state.window_rows_changed) {
        state.window_rows_changed = [] {
            if (platform::KnownDevicesWindowShown()) show_rows();
        };
        state.window_sweep_begun = [] {
            if (!platform::KnownDevicesWindowShown()) return;
            view() = {known_devices().prefix, false, std::nullopt, {}, {}};
            ask_memory();
            show_rows();
        };
    }
    platform::ShowKnownDevicesWindow(result_list(), {note_device, forget_device, wake}, window_rows());
    ask_memory();
}
