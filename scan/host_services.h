// What each listed host offers, on the user-interface thread: the look at its ports started once
// its row is in and the sweep whole (no row waits for it), what it found told in the row's speed cell as a fact of the
// host ("服务：HTTP, SSH", its tool tip and description, copied with the row) and kept for the
// list's commands, the saved list and the known devices. The look can be switched off (检测服务),
// and is remembered so between runs; off, no connection is made. (English names: a feature beyond
// the window's original set.)
#pragma once

#include <cstdint>
#include <optional>

#include "net/services.h"
#include "platform/net/ipv4.h"
#include "platform/types.h"
#include "runtime/text.h"

// The row of `address` (its text as the row shows it, and `ip`, the same address as a value) is
// filled, its speed cell with `speed` (取连接速度's figure, which gives each connection its time on
// a slow link). While the sweep runs, the look waits for its end.
void LookAtRowServices(platform::HWND list, int row, const Text& address, platform::net::Ipv4 ip, const Text& speed);
// The sweep is whole: the looks its rows asked for start, those of rows still listed.
void StartHeldServiceLooks();

// What the row's host was found to offer; nothing when it was not looked at, or not yet.
std::optional<OpenPorts> RowServices(platform::HWND list, int row);

// The switch: whether hosts are looked at, and the command 检测服务 that turns it over.
bool ServiceLookOn();
void ToggleServiceLook(int row);
