// The maker of each listed MAC address, from the IEEE registry: the MAC cell's tool tip and its
// description for screen readers.
#pragma once

#include "platform/types.h"
#include "runtime/text.h"

// Describes the MAC cell of `row` (user-interface thread). The first call starts reading the
// registry on a thread of its own and describes nothing; once the registry is read, every row then
// listed gets its description, and each later row as it is listed.
void DescribeMacCell(platform::HWND list, int row, const Text& mac);
// The MAC's maker as the MAC cells describe it; empty until the registry is read (DescribeMacCell
// starts the reading).
platform::UnicodeText MakerOf(const Text& mac);
