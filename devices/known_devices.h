// The known devices in the result list, on the user-interface thread: what a sweep tells the
// memory (memory.h), the marks and notes its verdicts put on the rows, and the list's commands
// 备注… and 忘记此设备. (English names: a feature beyond the window's original set.)
//
// New devices are marked in the IP cell (the list's marked colour, "新设备" and the time as tool
// tip and description); a known device's IP cell tells when it was first seen; a note covers the
// name cell (ListViewSetItemNote). The rows are told as values (ListedDevice), never read back
// from the list. None of it ever holds up a row: the verdicts come when the
// memory has them, and without a memory (a read-only home) the list is as it always was.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/net/ipv4.h"
#include "platform/types.h"
#include "runtime/text.h"

// A sweep of the /24 of `address` begins.
void KnownDevicesSweepBegun(platform::net::Ipv4 address);
// Every worker of the sweep has published its last row. `marked` runs on the user-interface thread
// once the memory's verdicts on the sweep's rows are all on them, with how many it marked new;
// never for a sweep that another has followed.
void KnownDevicesSweepEnded(std::function<void(int new_devices)> marked);
// A row as the sweep lists it: its address, MAC, and its name whole (UTF-8) with where it came from.
struct ListedDevice {
    Text address, mac;
    std::string name, source;
};
void KnownDevicesRowListed(int row, const ListedDevice& device);
// The row's name cell took the name the host gave itself (UTF-8) and its source.
void KnownDevicesNameFound(int row, const std::string& name, const std::string& source);
// The row's host was found to serve `services` (UTF-8, "HTTP, SSH").
void KnownDevicesServicesFound(int row, const std::string& services);

// The list's commands: a note for the row's device (an input box; an empty note clears it), and
// forgetting the device with its note.
void NoteDevice(int row);
void ForgetDevice(int row);
// The known devices' window (已知设备…, Ctrl+K), whatever the list holds: every device of the
// latest sweep's network (or the address box's, before one).
void OpenKnownDevices(int row);

// The MACs' makers for the window's MAC cells, as the result list describes them (empty: none known yet).
void KnownDevicesUseMakers(std::function<platform::UnicodeText(const Text& mac)> maker_of);

// A device woken from the known devices' window answered: `list_it` gives the result list its row
// as a sweep would (called only while no sweep is running, for the list's own network).
void KnownDevicesWhenWoken(std::function<void(const Text& address, const Text& mac)> list_it);

// How many of the network's known devices did not answer the latest sweep, once the memory has
// counted them (after the sweep's last address, and before the sweep's `marked`); none while it
// has not, or with the memory off.
std::optional<int> KnownDevicesNotAnswered();

// What the saved list adds of a row's device: its note (UTF-8) and when it was first seen
// (ISO 8601, local time with its offset); empty when not known.
struct DeviceFacts {
    std::string note, first_seen;
};
DeviceFacts KnownDeviceFacts(platform::HWND list, int row);
