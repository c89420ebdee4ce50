// Raising the one capability the helper is given and dropping every capability from every set:
// the helper's start-up and the window's program (which should hold none) share these.
#pragma once

namespace platform::raw_helper {

// Raises CAP_NET_RAW from the permitted set (the file capability, or root's). False without it.
bool RaiseNetRaw();

// Clears every capability from the effective, permitted and inheritable sets and the ambient set.
// False when that failed.
bool DropCapabilities();

}  // namespace platform::raw_helper
