// A host's own name, for a host that no DNS server names: what it says of itself by NetBIOS or
// multicast DNS. It stands beside the reverse lookup's name, never in its place. (English names: a
// feature beyond the window's original set.)
#pragma once

#include <functional>

#include "platform/net/ipv4.h"
#include "platform/types.h"
#include "runtime/text.h"

struct OwnName {
    platform::UnicodeText name;  // as the host wrote it (UTF-8, which GBK may not hold), printable, cut short
    Text source;                 // "mDNS" or "NetBIOS"
};

// Asks the host at `address` for its own name and returns at once; `deliver` hears the
// name on a probe thread within about a second, and not at all when none came.
void AskOwnName(platform::net::Ipv4 address, std::function<void(const OwnName&)> deliver);
