// The known devices' side of the user-interface thread: the memory started at the first sweep,
// the verdicts put on the rows, the commands.
#include "devices/known_devices.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "devices/memory.h"
#include "platform/gateway.h"
#include "platform/hand_over.h"
#include "platform/input_box.h"
#include "platform/list_view.h"
#include "platform/window.h"
#include "runtime/program_end.h"
#include "ui/control_names.h"

namespace {

// User-interface thread only.
struct KnownDevices {
    // Made at the first sweep and stopped at the program's end; never destroyed, so that the
    // end of a process that did not stop it (a test's) never waits for its thread.
    DeviceMemory* memory = nullptr;
    std::uint64_t sweep = 0;
    std::map<std::string, std::int64_t> first_seen;  // by MAC, this sweep's devices
    int new_devices = 0;                             // this sweep's rows marked new
    std::function<void(int)> marked;                 // waits for the ended sweep's last verdicts
};

KnownDevices& known_devices() {
    static KnownDevices state;
    return state;
}

platform::HWND result_list() { return platform::FindControl(控件::显示_扫描结果); }

std::string stamp(std::int64_t when, const char* format) {
    const auto seconds = static_cast<std::time_t>(when);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[40];
    std::strftime(text, sizeof text, format, &parts);
    return text;
}

// "2026-12-22T08:15:02+01:00".
std::string iso_8601(std::int64_t when) {
    const auto seconds = static_cast<std::time_t>(when);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    const long offset = parts.tm_gmtoff / 60;
    char zone[40];  // room for any long the format could be given
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                  std::labs(offset) % 60);
    return stamp(when, "%Y-%m-%dT%H:%M:%S") + zone;
}

// An address in network byte order as "a.b.c.d", or (`octets` 3) its /24 as "a.b.c".
std::string dotted(std::uint32_t address, int octets = 4) {
    unsigned char bytes[4];
    std::memcpy(bytes, &address, sizeof bytes);
    std::string text = std::to_string(bytes[0]);
    for (int i = 1; i < octets; ++i) text += "." + std::to_string(bytes[i]);
    return text;
}

// The first address (.1) of a /24 written "a.b.c", in network byte order.
std::uint32_t first_address_of(const std::string& prefix) {
    unsigned parts[3] = {};
    std::sscanf(prefix.c_str(), "%u.%u.%u", &parts[0], &parts[1], &parts[2]);
    const unsigned char bytes[4] = {static_cast<unsigned char>(parts[0]), static_cast<unsigned char>(parts[1]),
                                    static_cast<unsigned char>(parts[2]), 1};
    std::uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

// The gateway beside the /24 of `address`: route lookups, which send nothing.
std::optional<GatewayFound> gateway_beside(std::uint32_t address) {
    const std::optional<platform::Gateway> found = platform::DefaultGatewayBeside(address);
    if (!found) return std::nullopt;
    return GatewayFound{dotted(found->address), found->mac};
}

// The verdict's row, when it still shows the device: a start clears the list (and the verdicts of
// an earlier sweep are passed over by their number).
bool still_listed(platform::HWND list, const Verdict& verdict) {
    return verdict.row >= 0 && verdict.row < platform::ListViewRowCount(list) &&
           platform::ListViewGetItemText(list, verdict.row, ListColumn::Mac) == verdict.mac;
}

void put_on_rows(const std::vector<Verdict>& verdicts) {
    KnownDevices& state = known_devices();
    const platform::HWND list = result_list();
    for (const Verdict& verdict : verdicts) {
        if (verdict.sweep != state.sweep) continue;  // a list that a newer sweep cleared
        if (!still_listed(list, verdict)) continue;
        const int row = verdict.row;
        state.first_seen[verdict.mac] = verdict.first_seen;
        platform::ListViewSetItemDescription(list, row, ListColumn::Address,
                                             连接文本("首次发现 ", stamp(verdict.first_seen, "%Y-%m-%d %H:%M:%S")));
        if (verdict.kind == Verdict::Kind::New) {
            platform::ListViewMarkItem(list, row, ListColumn::Address, "新设备");
            ++state.new_devices;
        }
        if (!verdict.note.empty()) platform::ListViewSetItemNote(list, row, ListColumn::Name, verdict.note);
    }
}

// The memory has given every verdict of `sweep`, which has ended.
void sweep_marked(std::uint64_t sweep) {
    KnownDevices& state = known_devices();
    if (sweep != state.sweep || !state.marked) return;
    std::exchange(state.marked, {})(state.new_devices);
}

DeviceMemory& memory() {
    KnownDevices& state = known_devices();
    if (!state.memory) {
        state.memory = new DeviceMemory(
            DeviceStore::DefaultFolder(),
            [](std::vector<Verdict> verdicts) {
                platform::RunOnUserInterfaceThread([verdicts = std::move(verdicts)] { put_on_rows(verdicts); });
            },
            [](const std::string& prefix) { return gateway_beside(first_address_of(prefix)); },
            [](const std::string& line) { std::fprintf(stderr, "ostrevalen: %s\n", line.c_str()); },
            [] { return static_cast<std::int64_t>(std::time(nullptr)); }, nullptr,
            [](std::uint64_t sweep) { platform::RunOnUserInterfaceThread([sweep] { sweep_marked(sweep); }); });
        运行时_登记资源([] { known_devices().memory->Stop(); });
    }
    return *state.memory;
}

// The row's device as the list shows it now; its name and source whole, in UTF-8 (GBK may lack
// some of a name's letters).
Sighting sighting_of(platform::HWND list, int row, const Text& address, const Text& mac) {
    Sighting device{
        mac, address, platform::ListViewGetItemUnicode(list, row, ListColumn::Name).utf8, {}, std::time(nullptr)};
    if (platform::ListViewItemIsSecondary(list, row, ListColumn::Name))
        device.name_source = platform::ListViewGetItemDescriptionUnicode(list, row, ListColumn::Name).utf8;
    else if (!device.name.empty()) device.name_source = "DNS";
    return device;
}

Sighting sighting_of(platform::HWND list, int row) {
    return sighting_of(list, row, platform::ListViewGetItemText(list, row, ListColumn::Address),
                       platform::ListViewGetItemText(list, row, ListColumn::Mac));
}

bool listed_device(platform::HWND list, int row) {
    return row >= 0 && row < platform::ListViewRowCount(list) &&
           platform::ListViewGetItemText(list, row, ListColumn::Mac).size() == 17;
}

}  // namespace

void KnownDevicesSweepBegun(std::uint32_t address) {
    KnownDevices& state = known_devices();
    state.sweep = memory().SweepBegun(dotted(address, 3));
    state.first_seen.clear();
    state.new_devices = 0;
    state.marked = nullptr;
}

void KnownDevicesSweepEnded(std::function<void(int new_devices)> marked) {
    KnownDevices& state = known_devices();
    if (!state.memory) return marked(0);
    state.marked = std::move(marked);
    state.memory->SweepEnded();
}

void KnownDevicesRowListed(platform::HWND list, int row, const Text& address, const Text& mac) {
    if (!known_devices().memory || mac.size() != 17) return;
    known_devices().memory->Seen(sighting_of(list, row, address, mac), row);
}

void KnownDevicesNameFound(platform::HWND list, int row) {
    if (!known_devices().memory || !listed_device(list, row)) return;
    const Sighting device = sighting_of(list, row);
    known_devices().memory->Named(device.mac, device.name, device.name_source);
}

void NoteDevice(int row) {
    const platform::HWND list = result_list();
    if (!known_devices().memory || !listed_device(list, row)) return;
    const Sighting device = sighting_of(list, row);
    const Text prompt = 连接文本(device.ip, "（", device.mac, "）的备注，留空则清除：");
    const std::optional<std::string> typed = platform::InputBox(
        "备注", prompt, platform::ListViewGetItemNote(list, row, ListColumn::Name), kMostNoteCharacters);
    // The box waited for the user while sweeps may have gone on: the row must still be the device's.
    if (!typed || platform::ListViewGetItemText(list, row, ListColumn::Mac) != device.mac) return;
    const std::string note = NoteAsKept(*typed);
    platform::ListViewSetItemNote(list, row, ListColumn::Name, note);
    known_devices().memory->SetNote(device, note);
}

void ForgetDevice(int row) {
    const platform::HWND list = result_list();
    if (!known_devices().memory || !listed_device(list, row)) return;
    const Text mac = platform::ListViewGetItemText(list, row, ListColumn::Mac);
    known_devices().memory->Forget(mac);
    known_devices().first_seen.erase(mac);
    platform::ListViewSetItemNote(list, row, ListColumn::Name, "");
    platform::ListViewMarkItem(list, row, ListColumn::Address, "");
    platform::ListViewSetItemDescription(list, row, ListColumn::Address, "");
}

DeviceFacts KnownDeviceFacts(platform::HWND list, int row) {
    DeviceFacts facts;
    facts.note = platform::ListViewGetItemNote(list, row, ListColumn::Name);
    const auto first = known_devices().first_seen.find(platform::ListViewGetItemText(list, row, ListColumn::Mac));
    if (first != known_devices().first_seen.end()) facts.first_seen = iso_8601(first->second);
    return facts;
}
