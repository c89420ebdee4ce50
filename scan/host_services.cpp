// The looks' outcomes by address (host_services.h), each tied to the row it was started for.
#include "scan/host_services.h"

#include <cstdlib>
#include <map>
#include <vector>

#include "devices/known_devices.h"
#include "platform/hand_over.h"
#include "platform/list_view.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "scan/scan_state.h"
#include "ui/control_names.h"

namespace {

constexpr const char* kLookSetting = "LookAtServices";

// User-interface thread only.
struct HostServices {
    struct Found {
        std::uint64_t look = 0;  // the look that the row of the address waits for
        std::optional<OpenPorts> open;
    };
    // A look asked while the sweep still runs, started once it is whole.
    struct Held {
        platform::HWND list;
        int row;
        Text address;
        platform::net::Ipv4 ip;
        std::int32_t round_trip_ms;
        std::uint64_t look;
    };
    std::map<Text, Found> by_address;
    std::vector<Held> held;
    std::uint64_t looks = 0;
    std::optional<bool> on;  // the switch, read at its first use
};

HostServices& host_services() {
    static HostServices state;
    return state;
}

void take_outcome(platform::HWND list, int row, const Text& address, std::uint64_t look, OpenPorts open) {
    HostServices::Found& found = host_services().by_address[address];
    // A newer row of the address (a new sweep) waits for a look of its own.
    if (found.look != look || platform::ListViewGetItemText(list, row, ListColumn::Address) != address) return;
    found.open = open;
    const Text names = ServiceNames(open);
    if (!names.empty()) platform::ListViewSetItemFact(list, row, ListColumn::Speed, 连接文本("服务：", names));
    KnownDevicesServicesFound(row, platform::GbkToUtf8(names));
}

// The echo's round trip in milliseconds from the speed cell's figure (hundreds of milliseconds, "No"
// without a reply): negative for none.
std::int32_t round_trip_of(const Text& speed) {
    if (speed.empty() || speed == "No") return -1;
    return static_cast<std::int32_t>(std::strtod(speed.c_str(), nullptr) * 100.0);
}

void start_look(platform::HWND list, int row, const Text& address, platform::net::Ipv4 ip, std::int32_t round_trip_ms,
                std::uint64_t look) {
    LookAtHostServices(ip, round_trip_ms, [list, row, address, look](OpenPorts open) {
        platform::RunOnUserInterfaceThread([=] { take_outcome(list, row, address, look, open); });
    });
}

}  // namespace

void LookAtRowServices(platform::HWND list, int row, const Text& address, platform::net::Ipv4 ip, const Text& speed) {
    HostServices& state = host_services();
    HostServices::Found& found = state.by_address[address];
    found = {++state.looks, std::nullopt};
    if (!ServiceLookOn()) return;
    // A look's connections go the kernel's way, outside the pace of the sweep's own frames: while
    // the sweep's requests and echoes still go out, a link that carries no more than them (an access
    // point toward sleeping clients) would drop what the two send together, echoes of hosts that
    // answered among them. So the looks wait for the sweep's end, a fraction of a second on a busy
    // network, the rows meanwhile as they come.
    if (!扫描_本次工作线程.empty()) {
        state.held.push_back({list, row, address, ip, round_trip_of(speed), found.look});
        return;
    }
    start_look(list, row, address, ip, round_trip_of(speed), found.look);
}

void StartHeldServiceLooks() {
    std::vector<HostServices::Held> held;
    held.swap(host_services().held);
    if (!ServiceLookOn()) return;  // switched off meanwhile: no connection
    for (const HostServices::Held& look : held) {
        // A newer sweep's row of the address, or a list emptied since, has a look of its own or none.
        if (host_services().by_address[look.address].look != look.look ||
            platform::ListViewGetItemText(look.list, look.row, ListColumn::Address) != look.address)
            continue;
        start_look(look.list, look.row, look.address, look.ip, look.round_trip_ms, look.look);
    }
}

std::optional<OpenPorts> RowServices(platform::HWND list, int row) {
    const auto found = host_services().by_address.find(platform::ListViewGetItemText(list, row, ListColumn::Address));
    if (found == host_services().by_address.end()) return std::nullopt;
    return found->second.open;
}

bool ServiceLookOn() {
    std::optional<bool>& on = host_services().on;
    if (!on) on = platform::ReadSetting(kLookSetting, true);
    return *on;
}

void ToggleServiceLook(int) {
    const bool on = !ServiceLookOn();
    host_services().on = on;
    platform::WriteSetting(kLookSetting, on);
}
