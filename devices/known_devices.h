// The known devices in the result list, on the user-interface thread: what a sweep tells the
// memory (memory.h), the marks and notes its verdicts put on the rows, and the list's commands
// 备注… and 忘记此设备. (English names: a feature beyond the window's original set.)
//
// New devices are marked in the IP cell (the list's marked colour, "新设备" and the time as tool
// tip and description); a known device's IP cell tells when it was first seen; a note covers the
// name cell (ListViewSetItemNote). None of it ever holds up a row: the verdicts come when the
// memory has them, and without a memory (a read-only home) the list is as it always was.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"
#include "runtime/text.h"

// A sweep of the /24 of `address` (network byte order) begins.
void KnownDevicesSweepBegun(std::uint32_t address);
// Every worker of the sweep has published its last row. `marked` runs on the user-interface thread
// once the memory's verdicts on the sweep's rows are all on them, with how many it marked new;
// never for a sweep that another has followed.
void KnownDevicesSweepEnded(std::function<void(int new_devices)> marked);
// The row is listed with its address, MAC and (DNS) name.
void KnownDevicesRowListed(platform::HWND list, int row, const Text& address, const Text& mac);
// The row's name cell took the name the host gave itself.
void KnownDevicesNameFound(platform::HWND list, int row);

// The list's commands: a note for the row's device (an input box; an empty note clears it), and
// forgetting the device with its note.
void NoteDevice(int row);
void ForgetDevice(int row);

// What the saved list adds of a row's device: its note (UTF-8) and when it was first seen
// (ISO 8601, local time with its offset); empty when not known.
struct DeviceFacts {
    std::string note, first_seen;
};
DeviceFacts KnownDeviceFacts(platform::HWND list, int row);
