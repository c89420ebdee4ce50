// The known devices' side of the user-interface thread: the memory started at the first sweep,
// the verdicts put on the rows, the commands.
#include "devices/known_devices.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "devices/known_devices_state.h"
#include "platform/error_line.h"
#include "platform/gateway.h"
#include "platform/hand_over.h"
#include "platform/input_box.h"
#include "platform/list_view.h"
#include "platform/window.h"
#include "runtime/program_end.h"
#include "ui/control_names.h"

KnownDevices& known_devices() {
    static KnownDevices state;
    return state;
}

platform::HWND result_list() { return platform::FindControl(控件::显示_扫描结果); }

namespace {

void tell_window_rows_changed() {
    if (const auto& changed = known_devices().window_rows_changed) changed();
}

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
    const long minutes = std::labs(parts.tm_gmtoff / 60);
    const auto two_digits = [](long n) { return (n < 10 ? "0" : "") + std::to_string(n); };
    return stamp(when, "%Y-%m-%dT%H:%M:%S") + (parts.tm_gmtoff < 0 ? "-" : "+") + two_digits(minutes / 60) + ":" +
           two_digits(minutes % 60);
}

// The gateway beside the /24 written "a.b.c" (its first address's): route lookups, which send nothing.
std::optional<GatewayFound> gateway_beside(const std::string& prefix) {
    const std::optional<platform::net::Ipv4> first = platform::net::Ipv4::Parse(prefix + ".1");
    const std::optional<platform::Gateway> found = first ? platform::DefaultGatewayBeside(*first) : std::nullopt;
    if (!found) return std::nullopt;
    return GatewayFound{found->address.Dotted(), found->mac};
}

// The verdict's row, when it still shows the device: a start clears the list (and the verdicts of
// an earlier sweep are passed over by their number).
bool still_listed(const Verdict& verdict) {
    const std::vector<ListedRow>& rows = known_devices().rows;
    return verdict.row >= 0 && verdict.row < static_cast<int>(rows.size()) &&
           rows[static_cast<std::size_t>(verdict.row)].device.mac == verdict.mac;
}

void put_on_rows(const std::vector<Verdict>& verdicts) {
    KnownDevices& state = known_devices();
    const platform::HWND list = result_list();
    for (const Verdict& verdict : verdicts) {
        if (verdict.sweep != state.sweep) continue;  // a list that a newer sweep cleared
        if (!still_listed(verdict)) continue;
        const int row = verdict.row;
        state.first_seen[verdict.mac] = verdict.first_seen;
        state.rows[static_cast<std::size_t>(row)].note = verdict.note;
        platform::ListViewSetItemDescription(list, row, ListColumn::Address,
                                             连接文本("首次发现 ", stamp(verdict.first_seen, "%Y-%m-%d %H:%M:%S")));
        if (verdict.kind == Verdict::Kind::New) {
            platform::ListViewMarkItem(list, row, ListColumn::Address, "新设备");
            ++state.new_devices;
        }
        if (!verdict.note.empty()) platform::ListViewSetItemNote(list, row, ListColumn::Name, verdict.note);
    }
}

bool listed_device(int row) { return row >= 0 && row < static_cast<int>(known_devices().rows.size()); }

ListedRow& row_of(int row) { return known_devices().rows[static_cast<std::size_t>(row)]; }

// The memory has given every verdict of `sweep`, which has ended.
void sweep_marked(std::uint64_t sweep) {
    KnownDevices& state = known_devices();
    if (sweep != state.sweep || !state.marked) return;
    std::exchange(state.marked, {})(state.new_devices);
}

}  // namespace

DeviceMemory& known_memory() {
    KnownDevices& state = known_devices();
    if (!state.memory) {
        state.memory = new DeviceMemory(
            DeviceStore::DefaultFolder(),
            [](std::vector<Verdict> verdicts) {
                platform::RunOnUserInterfaceThread([verdicts = std::move(verdicts)] { put_on_rows(verdicts); });
            },
            [](const std::string& prefix) { return gateway_beside(prefix); },
            [](const std::string& line) { platform::ErrorLine(line); },
            [] { return static_cast<std::int64_t>(std::time(nullptr)); }, nullptr,
            [](std::uint64_t sweep, int not_answered) {
                platform::RunOnUserInterfaceThread([sweep, not_answered] {
                    if (sweep == known_devices().sweep) known_devices().not_answered = not_answered;
                });
            },
            // After the tally, on the same way to the window's thread: a summary that waits for the
            // sweep's last verdicts has its count of those that did not answer too.
            [](std::uint64_t sweep) { platform::RunOnUserInterfaceThread([sweep] { sweep_marked(sweep); }); });
        运行时_登记资源([] { known_devices().memory->Stop(); });
    }
    return *state.memory;
}

void KnownDevicesSweepBegun(platform::net::Ipv4 address) {
    KnownDevices& state = known_devices();
    state.prefix = address.Slash24Dotted();
    state.sweep = known_memory().SweepBegun(state.prefix);
    state.first_seen.clear();
    state.rows.clear();
    state.not_answered.reset();
    state.new_devices = 0;
    state.marked = nullptr;
    state.sweeping = true;
    for (auto& [mac, seen] : state.seen[state.prefix]) seen.in_latest_sweep = false;
    if (state.window_sweep_begun) state.window_sweep_begun();
}

void KnownDevicesSweepEnded(std::function<void(int new_devices)> marked) {
    KnownDevices& state = known_devices();
    state.sweeping = false;
    if (!state.memory) return marked(0);
    state.marked = std::move(marked);
    state.memory->SweepEnded();
}

void KnownDevicesRowListed(int row, const ListedDevice& listed) {
    KnownDevices& state = known_devices();
    if (!state.memory || listed.mac.size() != 17) return;
    Sighting device{listed.mac, listed.address, listed.name, listed.source, std::time(nullptr)};
    if (row >= static_cast<int>(state.rows.size())) state.rows.resize(static_cast<std::size_t>(row) + 1);
    row_of(row) = {device, {}};
    SeenThisRun& seen = state.seen[state.prefix][device.mac];
    if (seen.first_seen == 0) seen.first_seen = device.seen;
    seen.device = device;
    seen.in_latest_sweep = true;
    state.memory->Seen(device, row);
    tell_window_rows_changed();
}

void KnownDevicesNameFound(int row, const std::string& name, const std::string& source) {
    KnownDevices& state = known_devices();
    if (!state.memory || !listed_device(row)) return;
    Sighting& device = row_of(row).device;
    device.name = name;
    device.name_source = source;
    state.seen[state.prefix][device.mac].device = device;
    state.memory->Named(device.mac, name, source);
    tell_window_rows_changed();
}

bool AskNote(const Sighting& device, const std::string& note_now, std::string& note) {
    const Text prompt = 连接文本(device.ip, "（", device.mac, "）的备注，留空则清除：");
    const std::optional<std::string> typed = platform::InputBox("备注", prompt, note_now, kMostNoteCharacters);
    if (!typed) return false;
    note = NoteAsKept(*typed);
    return true;
}

void KnownDevicesServicesFound(int row, const std::string& services) {
    KnownDevices& state = known_devices();
    if (!state.memory || !listed_device(row) || services.empty()) return;
    Sighting& device = row_of(row).device;
    device.services = services;
    state.seen[state.prefix][device.mac].device = device;
    state.memory->Served(device.mac, services);
    tell_window_rows_changed();
}

void NoteDevice(int row) {
    if (!known_devices().memory || !listed_device(row)) return;
    const ListedRow listed = row_of(row);
    std::string note;
    // The box waited for the user while sweeps may have gone on: the row must still be the device's.
    if (!AskNote(listed.device, listed.note, note) || !listed_device(row) ||
        row_of(row).device.mac != listed.device.mac)
        return;
    KnownDevicesNoted(listed.device, note);
}

void KnownDevicesNoted(const Sighting& device, const std::string& note) {
    KnownDevices& state = known_devices();
    for (std::size_t row = 0; row < state.rows.size(); ++row)
        if (state.rows[row].device.mac == device.mac) {
            state.rows[row].note = note;
            platform::ListViewSetItemNote(result_list(), static_cast<int>(row), ListColumn::Name, note);
        }
    known_memory().SetNote(device, note);
    tell_window_rows_changed();
}

void ForgetDevice(int row) {
    if (!known_devices().memory || !listed_device(row)) return;
    KnownDevicesForgotten(row_of(row).device.mac);
}

void KnownDevicesForgotten(const std::string& mac) {
    KnownDevices& state = known_devices();
    known_memory().Forget(mac);
    state.first_seen.erase(mac);
    state.seen[state.prefix].erase(mac);
    for (std::size_t row = 0; row < state.rows.size(); ++row)
        if (state.rows[row].device.mac == mac) {
            state.rows[row].note.clear();
            platform::ListViewSetItemNote(result_list(), static_cast<int>(row), ListColumn::Name, "");
            platform::ListViewMarkItem(result_list(), static_cast<int>(row), ListColumn::Address, "");
            platform::ListViewSetItemDescription(result_list(), static_cast<int>(row), ListColumn::Address, "");
        }
    tell_window_rows_changed();
}

DeviceFacts KnownDeviceFacts(platform::HWND, int row) {
    DeviceFacts facts;
    if (!listed_device(row)) return facts;
    facts.note = row_of(row).note;
    const auto first = known_devices().first_seen.find(row_of(row).device.mac);
    if (first != known_devices().first_seen.end()) facts.first_seen = iso_8601(first->second);
    return facts;
}

void KnownDevicesUseMakers(std::function<platform::UnicodeText(const Text& mac)> maker_of) {
    known_devices().maker_of = std::move(maker_of);
}

std::optional<int> KnownDevicesNotAnswered() { return known_devices().not_answered; }


void KnownDevicesWhenWoken(std::function<void(const Text& address, const Text& mac)> list_it) {
    known_devices().woken = std::move(list_it);
}
