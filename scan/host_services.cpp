// The looks' outcomes by address (host_services.h), each tied to the row it was started for.
#include "scan/host_services.h"

#include <cstdlib>
#include <map>

#include "devices/known_devices.h"
#include "platform/hand_over.h"
#include "platform/list_view.h"
#include "platform/settings.h"
#include "platform/text/gbk.h"
#include "ui/control_names.h"

namespace {

constexpr const char* kLookSetting = "LookAtServices";

// User-interface thread only.
struct HostServices {
    struct Found {
        std::uint64_t look = 0;  // the look that the row of the address waits for
        std::optional<OpenPorts> open;
    };
    std::map<Text, Found> by_address;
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

}  // namespace

void LookAtRowServices(platform::HWND list, int row, const Text& address, platform::net::Ipv4 ip, const Text& speed) {
    HostServices& state = host_services();
    HostServices::Found& found = state.by_address[address];
    found = {++state.looks, std::nullopt};
    if (!ServiceLookOn()) return;
    const std::uint64_t look = found.look;
    LookAtHostServices(ip, round_trip_of(speed), [list, row, address, look](OpenPorts open) {
        platform::RunOnUserInterfaceThread([=] { take_outcome(list, row, address, look, open); });
    });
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
