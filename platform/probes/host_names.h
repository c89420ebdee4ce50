// A host's own name, for a host that no DNS server names: asked of the host itself, by NetBIOS
// node status (UDP 137) and by a multicast-DNS reverse query sent to its own port 5353, both at
// once, each answered within a second or given up. Only a unicast host on a directly connected
// subnet is asked, by unicast; nothing goes to a multicast group.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/net/ipv4.h"

namespace platform::early {

enum class NameSource { Mdns, NetBios };

struct HostName {
    std::string name;  // UTF-8, printable, at most net::kMaxShownName bytes
    NameSource source = NameSource::Mdns;
};

// How long each of the two queries waits for its answer.
constexpr std::chrono::milliseconds kHostNameWait{1000};

// Asks the host at `address` both ways and waits up to `wait` for the answers.
// The multicast-DNS name wins when both come, as it is the host's full name; it ends the wait as
// soon as it is in. No value: no name came in time, or the host is not one that may be asked.
std::optional<HostName> AskHostName(net::Ipv4 address, std::chrono::milliseconds wait = kHostNameWait);

// AskHostName on a probe thread, so that the caller never waits: `deliver` hears its outcome there.
void AskHostNameLater(net::Ipv4 address, std::function<void(std::optional<HostName>)> deliver);

}  // namespace platform::early
