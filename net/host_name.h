// A host's own name, for a host that no DNS server names: what it says of itself by NetBIOS or
// multicast DNS. It stands beside the reverse lookup's name, never in its place.
#pragma once

#include <functional>

#include "runtime/text.h"

struct 自报名称 {
    Text 名称;  // GBK, printable, cut short
    Text 来源;  // "mDNS" or "NetBIOS"
};

// Asks the host at `address` (dotted) for its own name and returns at once; `deliver` hears the
// name on a probe thread within about a second, and not at all when none came.
void 询问自报名称(const Text& address, std::function<void(const 自报名称&)> deliver);
