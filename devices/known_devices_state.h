// The known devices' state on the user-interface thread, shared by what they put on the result
// list (known_devices.cpp) and their window (known_window.cpp). Private to devices/.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "devices/known_list.h"
#include "devices/memory.h"
#include "platform/types.h"
#include "runtime/text.h"

// A row of the result list as the sweep listed it: the values, never read back from the widget.
struct ListedRow {
    Sighting device;  // its name and source whole, in UTF-8
    std::string note;
};

struct KnownDevices {
    // Made at the first sweep (or the window's first opening) and stopped at the program's end;
    // never destroyed, so that the end of a process that did not stop it (a test's) never waits
    // for its thread.
    DeviceMemory* memory = nullptr;
    std::uint64_t sweep = 0;
    std::string prefix;                              // the latest sweep's /24, "a.b.c"
    std::vector<ListedRow> rows;                     // the result list's rows, by index
    std::map<std::string, std::int64_t> first_seen;  // by MAC, this sweep's devices
    // Every device this run has listed, by /24 and MAC.
    std::map<std::string, std::map<std::string, SeenThisRun>> seen;
    std::function<platform::UnicodeText(const Text& mac)> maker_of;
    bool sweeping = false;            // from a sweep's start until its last row is in
    int new_devices = 0;              // this sweep's rows marked new
    std::function<void(int)> marked;  // waits for the ended sweep's last verdicts
    std::optional<int> not_answered;  // the latest sweep's count of known devices that did not answer
    std::function<void(const Text& address, const Text& mac)> woken;
    // The window's side, set when it first opens (known_window.cpp): the listing shown again, at
    // once or with the next rows, and a new sweep's listing begun. Told through these, so that
    // what the result list does never calls into the window.
    std::function<void()> window_rows_changed;
    std::function<void()> window_sweep_begun;
};

KnownDevices& known_devices();
// The memory, made when there is none yet.
DeviceMemory& known_memory();
platform::HWND result_list();

// A note asked for in the input box (false: cancelled), and a note or a forget done, wherever the
// device is listed.
bool AskNote(const Sighting& device, const std::string& note_now, std::string& note);
void KnownDevicesNoted(const Sighting& device, const std::string& note);
void KnownDevicesForgotten(const std::string& mac);
